// The marks of an annotations editor as widgets over the displayed picture: each mark is a
// child of the surface (the view's image child), so it scrolls with the picture, and is placed
// at its rectangle scaled by the zoom. A mark in edit mode carries a move/resize frame.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include "annotations/annotations_editor.h"
#include "ui/dialogs/control_resizer.h"

#include <QMenu>

namespace tessarin {

class TMarkLayer;

class TMarkWidget : public QWidget {
    Q_OBJECT

public:
    TMarkWidget(TMarkLayer& Layer, TGenericMark& Mark, QWidget* Surface);
    ~TMarkWidget() override;

    TGenericMark& Mark() const { return FMark; }
    TControlResizer* Resizer() const { return FResizer; }
    // Takes over place, visibility, look and frame from the mark.
    void Sync();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    void UpdateResizer();
    void FrameChanged(bool Moved);
    // False once the mark was deleted (the widget goes a little later).
    bool Alive() const;

    TMarkLayer& FLayer;
    TGenericMark& FMark;
    QImage FImage;  // the mark's bitmap as the screen shows it; rebuilt on change
    QPointer<TControlResizer> FResizer;
    bool FPressed = false;
    bool FForwarding = false;  // a press on an unframed mark goes on as a drag of its new frame
};

class TMarkLayer : public QObject {
    Q_OBJECT

public:
    // Surface: the widget the marks are laid over (the view's image child).
    explicit TMarkLayer(QWidget* Surface);
    ~TMarkLayer() override;

    TAnnotationsEditor& Editor() { return FEditor; }
    const TAnnotationsEditor& Editor() const { return FEditor; }
    QWidget* Surface() const { return FSurface; }
    TMarkWidget* WidgetOf(const TGenericMark& Mark) const;
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* Menu) { FPopupMenu = Menu; }

    // Every visible mark drawn onto the picture at its mark rectangle.
    void BurnIn(TDibGraphic& Picture) const;

    // Raised from the marks' own mouse events.
    std::function<void(TGenericMark& Mark)> OnAnnotationClick;
    std::function<void(TGenericMark& Mark)> OnAnnotationDblClick;
    std::function<void(TGenericMark& Mark, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>
        OnAnnotationMouseDown;
    std::function<void(TGenericMark& Mark, Qt::KeyboardModifiers Shift, int X, int Y)> OnAnnotationMouseMove;
    std::function<void(TGenericMark& Mark, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>
        OnAnnotationMouseUp;

private:
    friend class TMarkWidget;

    TAnnotationsEditor FEditor;
    QPointer<QWidget> FSurface;
    std::map<const TGenericMark*, QPointer<TMarkWidget>> FWidgets;
    QPointer<QMenu> FPopupMenu;
};

}  // namespace tessarin
