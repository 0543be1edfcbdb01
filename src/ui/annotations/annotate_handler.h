// TAnnotationMouseHandler: the mouse handler of the view's annotate mode. It lays an editable
// set of marks over the picture, selects a mark by a click (its move/resize frame appears),
// offers "Properties..." and "Delete" on the marks' pop-up menu, and burns the marks in.
#pragma once

#include <QMenu>
#include <QPointer>

#include <memory>
#include <string>

#include "annotations/marks.h"
#include "ui/mouse/mouse_handler.h"
#include "ui/mouse/mouse_view.h"

class QAction;

namespace tessarin {

class TMarkLayer;
class TAnnotationsEditor;

class TAnnotationMouseHandler : public TMouseHandler {
public:
    explicit TAnnotationMouseHandler(IMouseView& ImageScrollBox);
    ~TAnnotationMouseHandler() override;

    void AfterResize() override;
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;

    // New marks near the top-left corner of the visible part of the picture.
    TStickNoteMark* AddNote();
    TRectangleMark* AddRectangle();
    TTextMark* AddText();
    TLineMark* AddLine();
    TImageMark* AddImage();
    // Draws every mark into Target (a true colour copy of the picture shown) and removes the
    // marks.
    void Burn(TDibGraphic& Target);
    std::string SaveToString() const;
    // A broken string raises and leaves the marks as they were.
    void LoadFromString(const std::string& Str);

    // The pop-up menu's actions on the selected mark.
    void PropertiesDialog();
    void DeleteAnnotation();

    TAnnotationsEditor& Editor();
    TMarkLayer& Layer() { return *FLayer; }
    TGenericMark* Selected() const { return FSelected; }
    void Select(TGenericMark* Mark);
    QMenu* PopupMenu() const { return FPopupMenu; }
    QAction* PropertiesAction() const { return FPropertiesAction; }
    QAction* DeleteAction() const { return FDeleteAction; }

private:
    void NewGraphic();
    // The top-left corner of the visible part in picture pixels, moved in by Offset.
    TRect PlaceAtScroll(int Offset, int Width, int Height) const;
    template <class T>
    T* Place(T& Mark, int Offset, int Width, int Height);

    std::unique_ptr<TMarkLayer> FLayer;
    QPointer<QMenu> FPopupMenu;
    QAction* FPropertiesAction = nullptr;
    QAction* FDeleteAction = nullptr;
    TGenericMark* FSelected = nullptr;
    TNewGraphicEvent FPreviousOnNewGraphic;
};

}  // namespace tessarin
