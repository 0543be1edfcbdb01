#include "ui/mouse/drag_mouse_handler.h"

#include <QWidget>

#include "ui/mouse/mouse_view.h"

namespace tessarin {

TDragMouseHandler::TDragMouseHandler(IMouseView& ImageScrollBox) : TMouseHandler(ImageScrollBox) {
    ImageScrollBox.SetImageCursor(QCursor(Qt::OpenHandCursor));
}

void TDragMouseHandler::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
    IMouseView& box = *FImageScrollBox;
    if (!box.HorzScrollBarVisible() && !box.VertScrollBarVisible()) return;
    if (Button != Qt::LeftButton && Button != Qt::MiddleButton) return;
    FMouseIsDown = true;
    FStartMousePos = TPoint{X, Y};
    FScreenCursor = box.ImageCursor();
    box.SetImageCursor(QCursor(Qt::ClosedHandCursor));
}

void TDragMouseHandler::MouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, int X, int Y) {
    if (!FMouseIsDown) return;
    IMouseView& box = *FImageScrollBox;
    // The start point stays: the picture moves with the scroll, so the grabbed pixel stays
    // under the mouse and the next event arrives at the start point again.
    box.SetHorzScrollPosition(box.HorzScrollPosition() + FStartMousePos.X - X);
    box.SetVertScrollPosition(box.VertScrollPosition() + FStartMousePos.Y - Y);
    box.RepaintNow();
}

void TDragMouseHandler::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (!FMouseIsDown) return;
    IMouseView& box = *FImageScrollBox;
    if (box.ImageCursor().shape() == Qt::ClosedHandCursor) box.SetImageCursor(FScreenCursor);
    FMouseIsDown = false;
}

}  // namespace tessarin
