#include "ui/mouse/quick_select_mouse_handler.h"

#include <QPainter>
#include <QRect>

#include <algorithm>

#include "image/dib_graphic.h"
#include "ui/mouse/mouse_view.h"

namespace tessarin {

namespace {

// The four one-pixel lines of the frame through the two corners.
QRect EdgeRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    return QRect(QPoint(std::min(X1, X2), std::min(Y1, Y2)), QPoint(std::max(X1, X2), std::max(Y1, Y2)));
}

}  // namespace

TQuickSelectMouseHandler::TQuickSelectMouseHandler(IMouseView& ImageScrollBox) : TMouseHandler(ImageScrollBox) {
    ImageScrollBox.SetImageCursor(QCursor(Qt::ArrowCursor));
}

TQuickSelectMouseHandler::~TQuickSelectMouseHandler() {
    if (FMouseIsDown) InvalidateFrame();
}

void TQuickSelectMouseHandler::InvalidateFrame() const {
    const QRect r = EdgeRect(FX1, FY1, FX2, FY2);
    IMouseView& box = *FImageScrollBox;
    box.UpdateDisplayedArea(QRect(r.left(), r.top(), r.width(), 1));
    box.UpdateDisplayedArea(QRect(r.left(), r.bottom(), r.width(), 1));
    box.UpdateDisplayedArea(QRect(r.left(), r.top(), 1, r.height()));
    box.UpdateDisplayedArea(QRect(r.right(), r.top(), 1, r.height()));
}

void TQuickSelectMouseHandler::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    if (FImageScrollBox->Centered()) return;
    FMouseIsDown = true;
    // A press beside the picture starts the frame at its nearest pixel.
    FX1 = FX2 = std::clamp(X, 0, std::max(0, FImageScrollBox->DisplayedWidth() - 1));
    FY1 = FY2 = std::clamp(Y, 0, std::max(0, FImageScrollBox->DisplayedHeight() - 1));
    InvalidateFrame();
}

void TQuickSelectMouseHandler::MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers, int X, int Y) {
    if (!FMouseIsDown || !(Buttons & Qt::LeftButton)) return;
    IMouseView& box = *FImageScrollBox;
    InvalidateFrame();
    FX2 = std::clamp(X, 0, std::max(0, box.DisplayedWidth() - 1));
    FY2 = std::clamp(Y, 0, std::max(0, box.DisplayedHeight() - 1));
    InvalidateFrame();
}

void TQuickSelectMouseHandler::Paint(QPainter& Painter) {
    if (!FMouseIsDown) return;
    // Inverted dots: the frame shows on every colour and disappears with the next repaint.
    Painter.save();
    Painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    Painter.setPen(QPen(Qt::white, 0, Qt::DotLine));
    Painter.setBrush(Qt::NoBrush);
    const QPoint points[] = {{FX1, FY1}, {FX2, FY1}, {FX2, FY2}, {FX1, FY2}, {FX1, FY1}};
    Painter.drawPolyline(points, 5);
    Painter.restore();
}

void TQuickSelectMouseHandler::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    if (!FMouseIsDown) return;
    IMouseView& box = *FImageScrollBox;
    InvalidateFrame();
    FMouseIsDown = false;
    const int32_t w = box.DisplayedWidth(), h = box.DisplayedHeight();
    // Displayed-picture pixels, right and bottom exclusive: the same rectangle is cropped here
    // and used by the receiver to zoom and scroll.
    TRect r{FX1, FY1, std::clamp(X, 0, w), std::clamp(Y, 0, h)};
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    if (r.Right - r.Left < 1 || r.Bottom - r.Top < 1) return;
    TDibGraphic part;
    box.CopyDisplayedRect(r, part);
    box.QuickSelected(part, r);
}

}  // namespace tessarin
