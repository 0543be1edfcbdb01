/*
 * Implements the annotate mode's mouse handler, which keeps a mark layer over the view's picture
 * and at most one selected mark in edit mode. The layer's press, click and double-click callbacks
 * lead into Select, and the pop-up menu's two actions work on that selection. The handler chains
 * itself onto the view's new-graphic event, so each new picture clears the marks and sets display
 * rect, resolution, zoom and visibility again. New marks are placed at the visible top-left
 * corner, turned from displayed into picture pixels.
 */
#include "ui/annotations/annotate_handler.h"

#include <QAction>
#include <QMenu>

#include <cmath>

#include "image/dib_graphic.h"
#include "image/host_hooks.h"
#include "ui/annotations/annotation_marks.h"
#include "ui/annotations/annotation_properties.h"
#include "ui/annotations/mark_painter.h"
#include "ui/mouse/mouse_view.h"

namespace tessarin {

TAnnotationMouseHandler::TAnnotationMouseHandler(IMouseView& ImageScrollBox)
    : TMouseHandler(ImageScrollBox), FLayer(std::make_unique<TMarkLayer>(ImageScrollBox.ImageChild())) {
    ImageScrollBox.SetImageCursor(QCursor(Qt::ArrowCursor));
    FPopupMenu = new QMenu(&ImageScrollBox.ViewWidget());
    FPopupMenu->setObjectName(QStringLiteral("AnnotationPopupMenu"));
    FPropertiesAction = FPopupMenu->addAction(QStringLiteral("Eigenschaften..."));
    FDeleteAction = FPopupMenu->addAction(QStringLiteral("Löschen"));
    // With the menu as context object, these connections end when the menu is deleted.
    QObject::connect(FPropertiesAction, &QAction::triggered, FPopupMenu, [this] { PropertiesDialog(); });
    QObject::connect(FDeleteAction, &QAction::triggered, FPopupMenu, [this] { DeleteAnnotation(); });
    FLayer->SetPopupMenu(FPopupMenu);
    FLayer->Editor().OnEdited = [this] {
        FImageScrollBox->AnnotationsEdited();
    };

    // A press on a mark selects it (and may go on as a drag of its frame); the right button
    // selects it for the pop-up menu.
    FLayer->OnAnnotationMouseDown = [this](TGenericMark& mark, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        Select(&mark);
    };
    FLayer->OnAnnotationClick = [this](TGenericMark& mark) { Select(&mark); };
    FLayer->OnAnnotationDblClick = [this](TGenericMark& mark) {
        Select(&mark);
        PropertiesDialog();
    };

    // The view's earlier handler is kept and called first, so other listeners still see each new
    // picture.
    FPreviousOnNewGraphic = ImageScrollBox.NewGraphicEvent();
    ImageScrollBox.NewGraphicEvent() = [this](const TDibGraphic& Graphic) {
        if (FPreviousOnNewGraphic) FPreviousOnNewGraphic(Graphic);
        NewGraphic();
    };
    // Sets the editor up for the picture already shown.
    NewGraphic();
}

TAnnotationMouseHandler::~TAnnotationMouseHandler() {
    // Restores the earlier event first, so a new picture no longer reaches this handler while it
    // is being torn down.
    FImageScrollBox->NewGraphicEvent() = FPreviousOnNewGraphic;
    FLayer->Editor().OnEdited = nullptr;
    FLayer.reset();
    // FPopupMenu is a QPointer, so data() is null if the menu was already deleted with the view
    // widget, and deleting null does nothing.
    delete FPopupMenu.data();
}

TAnnotationsEditor& TAnnotationMouseHandler::Editor() { return FLayer->Editor(); }

void TAnnotationMouseHandler::NewGraphic() {
    TAnnotationsEditor& editor = Editor();
    // Cleared before the editor empties, so no pointer to a removed mark is left.
    FSelected = nullptr;
    editor.Clear();
    editor.ResetChanged();
    const TDibGraphic& graphic = FImageScrollBox->Graphic();
    editor.SetDisplayRect(TRect{0, 0, graphic.Width(), graphic.Height()});
    editor.SetDisplayResolution(ScreenDotsPerInch());
    editor.SetZoomFactor(FImageScrollBox->ZoomPercent());
    // Marks are hidden for an empty picture and while the view shows the picture centred.
    editor.SetVisible(!graphic.IsEmpty() && !FImageScrollBox->Centered());
}

void TAnnotationMouseHandler::AfterResize() {
    // A picture command may have changed the picture's size: the marks stay inside it.
    const TDibGraphic& graphic = FImageScrollBox->Graphic();
    const TRect area{0, 0, graphic.Width(), graphic.Height()};
    TAnnotationsEditor& editor = Editor();
    if (!graphic.IsEmpty() && editor.DisplayRect() != area) {
        editor.SetDisplayRect(area);
        // Each mark's own rectangle is set again so that it is checked against the new area.
        for (int i = 0; i < editor.Count(); ++i) editor.VisualMark(i).SetMarkRect(editor.VisualMark(i).MarkRect());
    }
    Editor().SetZoomFactor(FImageScrollBox->ZoomPercent());
    Editor().SetVisible(!FImageScrollBox->Graphic().IsEmpty() && !FImageScrollBox->Centered());
}

void TAnnotationMouseHandler::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    TMouseHandler::MouseDown(Button, Shift, X, Y);
    // Any press that reaches the handler clears the selection, except while the picture is shown
    // centred.
    if (!FImageScrollBox->Centered()) Select(nullptr);
}

void TAnnotationMouseHandler::Select(TGenericMark* Mark) {
    TAnnotationsEditor& editor = Editor();
    for (int i = 0; i < editor.Count(); ++i) {
        TGenericMark& m = editor.VisualMark(i);
        // Every mark but the chosen one leaves edit mode, so at most one frame is shown.
        if (&m != Mark && m.EditMode()) m.SetEditMode(false);
    }
    // A null mark, or one the editor does not hold, leaves nothing selected.
    FSelected = Mark && editor.FindIndex(Mark) >= 0 ? Mark : nullptr;
    if (FSelected && !FSelected->EditMode()) FSelected->SetEditMode(true);
}

TRect TAnnotationMouseHandler::PlaceAtScroll(int Offset, int Width, int Height) const {
    // The scroll positions count displayed pixels; the marks live in picture pixels.
    const double zoom = FImageScrollBox->ZoomPercent() > 0 ? FImageScrollBox->ZoomPercent() : 100.0;
    // Example: scroll position 300 at zoom 150 gives 300 * 100 / 150 = 200 picture pixels.
    const int h = int(std::nearbyint(FImageScrollBox->HorzScrollPosition() * 100.0 / zoom));
    const int v = int(std::nearbyint(FImageScrollBox->VertScrollPosition() * 100.0 / zoom));
    // Width and Height are measured from the corner, not from the offset point, so Offset 5 with
    // 200 gives a mark 195 pixels wide and high.
    return TRect{h + Offset, v + Offset, h + Width, v + Height};
}

template <class T>
T* TAnnotationMouseHandler::Place(T& Mark, int Offset, int Width, int Height) {
    Mark.SetMarkRect(PlaceAtScroll(Offset, Width, Height));
    Select(&Mark);
    return &Mark;
}

TStickNoteMark* TAnnotationMouseHandler::AddNote() {
    TStickNoteMark& mark = Editor().AddStickNote();
    // The window speaks German; the marks' own default text is the file format's.
    mark.SetText("Notiz");
    return Place(mark, 5, 200, 200);
}

TRectangleMark* TAnnotationMouseHandler::AddRectangle() { return Place(Editor().AddRectangle(), 5, 200, 200); }

TTextMark* TAnnotationMouseHandler::AddText() {
    TTextMark& mark = Editor().AddText();
    TMarkFont font = mark.Font();
    font.Color = clRed;
    mark.SetFont(font);
    return Place(mark, 5, 400, 100);
}

TLineMark* TAnnotationMouseHandler::AddLine() { return Place(Editor().AddLine(), 10, 200, 200); }

TImageMark* TAnnotationMouseHandler::AddImage() { return Place(Editor().AddImage(), 10, 200, 200); }

void TAnnotationMouseHandler::Burn(TDibGraphic& Target) {
    Select(nullptr);
    // At zoom 100 the marks are drawn at their picture pixel size into Target.
    Editor().SetZoomFactor(100);
    FLayer->BurnIn(Target);
    // The marks are removed once burnt in, so they are not drawn on top of the picture again.
    Editor().Clear();
}

std::string TAnnotationMouseHandler::SaveToString() const { return FLayer->Editor().SaveToString(); }

void TAnnotationMouseHandler::LoadFromString(const std::string& Str) {
    // The selection is dropped even when loading raises and the marks stay.
    FSelected = nullptr;
    Editor().LoadFromString(Str);
}

void TAnnotationMouseHandler::PropertiesDialog() {
    if (!FSelected) return;
    TAnnotationsPropertyDialog dialog(*FSelected, FImageScrollBox->ViewWidget().window());
    dialog.exec();
}

void TAnnotationMouseHandler::DeleteAnnotation() {
    // A selected mark that the editor no longer holds gives -1, and nothing is deleted.
    const int index = FSelected ? Editor().FindIndex(FSelected) : -1;
    FSelected = nullptr;
    if (index >= 0) Editor().Delete(index);
}

}  // namespace tessarin
