/*
 * Keeps a selection rectangle over the displayed picture as two corners, (FX1, FY1) and (FX2,
 * FY2), in displayed pixels, and shows it by asking the view to repaint the pixels under its edges
 * and grips; Paint then draws it while FBandVisible is set. MouseDown either grabs a part of a
 * shown band, found by HitTest, or starts a new one-pixel band. MouseMove drags a corner, an edge
 * or the whole band and reports each step to the view. MouseUp puts the corners in order and
 * stores them as fractions of the displayed size, which AfterResize uses to put the band back
 * after zooming. A timer swaps the two band colours for animation, and the selection is mapped to
 * source pixels for copying, cropping and extracting.
 */
#include "ui/mouse/rubberband_mouse_handler.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/rounding.h"
#include "qimage/qimage_bridge.h"
#include "transforms/geometric_transforms.h"
#include "ui/mouse/mouse_view.h"

namespace tessarin {

TBandMovement GrabHandleToBandMovement(TGrabHandle GrabHandle) {
    switch (GrabHandle) {
        case ghTopLeft:
        case ghBottomRight:
        case ghTopRight:
        case ghBottomLeft: return bmAllDirections;
        // Edge handles change one coordinate only: MouseMove holds x at FX2 for bmTopBottom and y
        // at FY2 for bmLeftRight.
        case ghTop:
        case ghBottom: return bmTopBottom;
        case ghRight:
        case ghLeft: return bmLeftRight;
        case ghInside: return bmInside;
    }
    throw std::invalid_argument("Invalid GrabHandle, GrabHandleToBandMovement");
}

Qt::CursorShape GrabHandleToCursor(TGrabHandle GrabHandle) {
    switch (GrabHandle) {
        case ghTopLeft:
        case ghBottomRight: return Qt::SizeFDiagCursor;
        case ghTopRight:
        case ghBottomLeft: return Qt::SizeBDiagCursor;
        case ghTop:
        case ghBottom: return Qt::SizeVerCursor;
        case ghRight:
        case ghLeft: return Qt::SizeHorCursor;
        case ghInside: return Qt::OpenHandCursor;
    }
    throw std::invalid_argument("Invalid GrabHandle, GrabHandleToCursor");
}

namespace {

// Within 3 pixels either way, so Near(10, 13) holds and Near(10, 14) does not; the difference is
// taken in 64 bits so extreme int32 values cannot overflow it.
bool Near(int32_t A, int32_t B) { return std::abs(int64_t(A) - int64_t(B)) <= 3; }

Qt::PenStyle QtPenStyle(TPenStyle Style) {
    switch (Style) {
        case psSolid: return Qt::SolidLine;
        case psDash: return Qt::DashLine;
        case psDot: return Qt::DotLine;
        case psDashDot: return Qt::DashDotLine;
        case psDashDotDot: return Qt::DashDotDotLine;
    }
    // A value outside the enumeration is drawn dotted, like psDot.
    return Qt::DotLine;
}

}  // namespace

TRubberbandMouseHandler::TRubberbandMouseHandler(IMouseView& ImageScrollBox)
    : TMouseHandler(ImageScrollBox), FAnimationTimer(std::make_unique<QTimer>()) {
    ImageScrollBox.SetImageCursor(QCursor(Qt::ArrowCursor));
    FAnimationTimer->setInterval(400);
    // The timer is also the connection's context object, so the connection goes away with the
    // timer, which the handler owns; each timeout is one colour swap.
    QObject::connect(FAnimationTimer.get(), &QTimer::timeout, FAnimationTimer.get(), [this] { DrawBandTimerEvent(); });
    FGripColor = FBackgroundColor;
}

TRubberbandMouseHandler::~TRubberbandMouseHandler() {
    // A shown band gets one last repaint of its pixels so the view is left without it.
    if (FBandVisible) EraseBand();
    FAnimationTimer->stop();
}

// ---------------------------------------------------------------- band geometry and drawing

void TRubberbandMouseHandler::InvalidateBand() const {
    IMouseView& box = *FImageScrollBox;
    // While dragging, the corners can be in either order, so min and max give the edges. Four
    // one-pixel strips are invalidated and the inside is not: for corners (10, 5) and (4, 20)
    // these are rows 5 and 20 from x 4 to 10, and columns 4 and 10 from y 5 to 20.
    const int32_t l = std::min(FX1, FX2), r = std::max(FX1, FX2);
    const int32_t t = std::min(FY1, FY2), b = std::max(FY1, FY2);
    box.UpdateDisplayedArea(QRect(l, t, r - l + 1, 1));
    box.UpdateDisplayedArea(QRect(l, b, r - l + 1, 1));
    box.UpdateDisplayedArea(QRect(l, t, 1, b - t + 1));
    box.UpdateDisplayedArea(QRect(r, t, 1, b - t + 1));
    if (FShowGrips) {
        const int32_t g = FGripSize / 2;
        // The square from two points includes both, so with FGripSize 6 it spans c - 3 to c + 3, 7
        // pixels, one more than Paint fills.
        for (const QPoint& c : {QPoint(FX1, FY1), QPoint(FX2, FY1), QPoint(FX2, FY2), QPoint(FX1, FY2)})
            box.UpdateDisplayedArea(QRect(QPoint(c.x() - g, c.y() - g), QPoint(c.x() + g, c.y() + g)));
    }
}

void TRubberbandMouseHandler::DrawBand() {
    const int32_t w = FImageScrollBox->DisplayedWidth(), h = FImageScrollBox->DisplayedHeight();
    auto inside = [w, h](int32_t X, int32_t Y) { return X >= 0 && Y >= 0 && X < w && Y < h; };
    // Otherwise FBandVisible keeps its old value; AfterResize clears it beforehand so that an
    // off-picture band stays hidden.
    if (!inside(FX1, FY1) || !inside(FX2, FY2)) return;
    FBandVisible = true;
    InvalidateBand();
}

void TRubberbandMouseHandler::EraseBand() {
    // The band is never part of a picture: repainting the pixels under it removes it.
    InvalidateBand();
    FBandVisible = false;
}

void TRubberbandMouseHandler::Paint(QPainter& Painter) {
    if (!FBandVisible) return;
    Painter.save();
    Painter.setCompositionMode(FLineMode);
    Painter.setPen(QPen(FForegroundColor, 0, QtPenStyle(FLineStyle)));
    // An opaque background fills the gaps of a dashed pen with the background colour, so both
    // colours show, and the timer's swap makes the dashes seem to move.
    Painter.setBackgroundMode(Qt::OpaqueMode);
    Painter.setBackground(QBrush(FBackgroundColor));
    Painter.setBrush(Qt::NoBrush);
    // The fifth point repeats the first and closes the outline; a pen width of 0 draws one pixel
    // wide.
    const QPoint points[] = {{FX1, FY1}, {FX2, FY1}, {FX2, FY2}, {FX1, FY2}, {FX1, FY1}};
    Painter.drawPolyline(points, 5);
    if (FShowGrips) {
        const int32_t g = FGripSize / 2;
        const QRect picture(0, 0, FImageScrollBox->DisplayedWidth(), FImageScrollBox->DisplayedHeight());
        for (const QPoint& c : {QPoint(FX1, FY1), QPoint(FX2, FY1), QPoint(FX2, FY2), QPoint(FX1, FY2)}) {
            // Right and bottom exclusive, as the square from (c - g) to (c + g).
            const QRect grip = QRect(c.x() - g, c.y() - g, 2 * g, 2 * g) & picture;
            Painter.fillRect(grip, FGripColor);
        }
    }
    Painter.restore();
}

void TRubberbandMouseHandler::DoChange(const TRect& Rect) const {
    FImageScrollBox->RubberbandChanged(Rect);
}

void TRubberbandMouseHandler::DoChange() const {
    // The view always gets the corners in order (left <= right, top <= bottom), whichever corner
    // the mouse holds.
    DoChange(TRect{std::min(FX1, FX2), std::min(FY1, FY2), std::max(FX1, FX2), std::max(FY1, FY2)});
}

void TRubberbandMouseHandler::StoreRelativeCorners() {
    const double w = FImageScrollBox->DisplayedWidth(), h = FImageScrollBox->DisplayedHeight();
    // With no displayed picture the previous fractions are kept. Example: FX1 50 on a 200-pixel
    // width stores 0.25, and at 400 pixels AfterResize gives 100.
    if (w <= 0 || h <= 0) return;
    FX1Relative = FX1 / w;
    FX2Relative = FX2 / w;
    FY1Relative = FY1 / h;
    FY2Relative = FY2 / h;
}

std::optional<TGrabHandle> TRubberbandMouseHandler::HitTest(int32_t X, int32_t Y) const {
    // Corners are tested before edges, so a point near a corner is a corner. Bottom-right comes
    // first, so a band collapsed to a point is grabbed by its following corner. The edge tests
    // match only when FX1 <= FX2 and FY1 <= FY2, the order MouseUp leaves.
    if (Near(X, FX2) && Near(Y, FY2)) return ghBottomRight;
    if (Near(X, FX1) && Near(Y, FY1)) return ghTopLeft;
    if (Near(X, FX2) && Near(Y, FY1)) return ghTopRight;
    if (Near(X, FX1) && Near(Y, FY2)) return ghBottomLeft;
    if (Near(Y, FY1) && FX1 <= X && X <= FX2) return ghTop;
    if (Near(Y, FY2) && FX1 <= X && X <= FX2) return ghBottom;
    if (Near(X, FX1) && FY1 <= Y && Y <= FY2) return ghLeft;
    if (Near(X, FX2) && FY1 <= Y && Y <= FY2) return ghRight;
    if (FX1 + 4 <= X && X < FX2 - 4 && FY1 - 4 <= Y && Y < FY2 + 4) return ghInside;
    return std::nullopt;
}

// ---------------------------------------------------------------- mouse

void TRubberbandMouseHandler::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    IMouseView& box = *FImageScrollBox;
    if (box.Centered()) return;
    std::optional<TGrabHandle> handle;
    // Handles are looked up only on a shown band; otherwise every press starts a new band.
    if (FBandVisible) handle = HitTest(X, Y);
    FMouseIsDown = true;
    FMouseX = X;
    FMouseY = Y;
    if (handle) {
        FGrabHandle = *handle;
        FBandMovement = GrabHandleToBandMovement(FGrabHandle);
        // The held corner becomes (X2, Y2), the one that follows the mouse.
        switch (FGrabHandle) {
            case ghTopLeft:
                // Example: grabbing the top left of (10, 10)-(50, 40) gives X1, Y1 = 50, 40 and
                // X2, Y2 = 10, 10, so (50, 40) stays put while (10, 10) follows the mouse.
                std::swap(FX1, FX2);
                std::swap(FY1, FY2);
                break;
            case ghTop:
            case ghTopRight: std::swap(FY1, FY2); break;
            case ghBottomLeft:
            case ghLeft: std::swap(FX1, FX2); break;
            // Bottom-right, bottom, right and inside already hold the following corner in (X2,
            // Y2).
            default: break;
        }
        return;
    }
    if (FBandVisible) {
        // A press off the band drops the old selection and reports the empty rectangle, as
        // ClearSelection does.
        EraseBand();
        DoChange(TRect{0, 0, 0, 0});
    }
    FBandMovement = bmAllDirections;
    // The new band is not shown yet: the first drag step's DrawBand shows it.
    FGrabHandle = ghBottomRight;
    // A press beside the picture starts the band at the picture's nearest pixel.
    FX1 = FX2 = std::clamp(X, 0, std::max(0, box.DisplayedWidth() - 1));
    FY1 = FY2 = std::clamp(Y, 0, std::max(0, box.DisplayedHeight() - 1));
}

void TRubberbandMouseHandler::MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers, int X, int Y) {
    IMouseView& box = *FImageScrollBox;
    if (!FMouseIsDown) {
        if (FBandVisible) {
            const std::optional<TGrabHandle> handle = HitTest(X, Y);
            // Without a press, moving only changes the cursor to match the part of the band under
            // it.
            box.SetImageCursor(QCursor(handle ? GrabHandleToCursor(*handle) : Qt::ArrowCursor));
        }
        return;
    }
    if (!(Buttons & Qt::LeftButton)) return;
    const int32_t w = box.DisplayedWidth(), h = box.DisplayedHeight();
    // The following corner is clamped to the picture, so dragging beside it stops the band at its
    // border.
    int32_t x = std::clamp(X, 0, std::max(0, w - 1));
    int32_t y = std::clamp(Y, 0, std::max(0, h - 1));
    if (FBandMovement == bmInside) {
        EraseBand();
        const int32_t dx = X - FMouseX, dy = Y - FMouseY;
        // The last mouse position is updated even when the move is refused, so the band stays
        // where it stopped and later follows the mouse's relative motion from there.
        FMouseX = X;
        FMouseY = Y;
        // A move that would push the band off the picture leaves it where it is.
        if (FX1 + dx >= 0 && FY1 + dy >= 0 && FX2 + dx < w && FY2 + dy < h) {
            FX1 = std::clamp(FX1 + dx, 0, w - 1);
            FX2 = std::clamp(FX2 + dx, 0, w - 1);
            FY1 = std::clamp(FY1 + dy, 0, h - 1);
            FY2 = std::clamp(FY2 + dy, 0, h - 1);
        }
    } else {
        // An edge handle moves only its own edge.
        if (FBandMovement == bmTopBottom) x = FX2;
        if (FBandMovement == bmLeftRight) y = FY2;
        // Erasing before the corners change invalidates the old position; DrawBand then
        // invalidates the new one.
        EraseBand();
        FX2 = x;
        FY2 = y;
    }
    DrawBand();
    DoChange();
}

void TRubberbandMouseHandler::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    IMouseView& box = *FImageScrollBox;
    // Nothing is done without a displayed picture or a press seen by MouseDown.
    if (box.DisplayedWidth() == 0 || !FMouseIsDown) return;
    if (FBandVisible) {
        // Putting the corners in order here lets HitTest's edge tests and the stored fractions
        // work on left <= right and top <= bottom.
        if (FX1 > FX2) std::swap(FX1, FX2);
        if (FY1 > FY2) std::swap(FY1, FY2);
        // A band without area is no selection.
        if (FX1 == FX2 || FY1 == FY2) EraseBand();
    }
    FMouseIsDown = false;
    // Fractions are stored even when the band was just erased.
    StoreRelativeCorners();
}

// ---------------------------------------------------------------- zoom and layout

void TRubberbandMouseHandler::BeforeResize() {
    if (!FBandVisible) return;
    EraseBand();
    // The old position is invalidated, but the flag is set back so AfterResize knows to restore
    // the band; in a centred view it stays hidden.
    if (!FImageScrollBox->Centered()) FBandVisible = true;
}

void TRubberbandMouseHandler::AfterResize() {
    if (!FBandVisible) return;
    const double w = FImageScrollBox->DisplayedWidth(), h = FImageScrollBox->DisplayedHeight();
    // Truncated: a fraction of 0.25 on a 301-pixel width gives 75.
    FX1 = int32_t(std::trunc(w * FX1Relative));
    FX2 = int32_t(std::trunc(w * FX2Relative));
    FY1 = int32_t(std::trunc(h * FY1Relative));
    FY2 = int32_t(std::trunc(h * FY2Relative));
    // Cleared so that DrawBand decides afresh whether the band fits the new size.
    FBandVisible = false;
    DrawBand();
    DoChange();
}

// ---------------------------------------------------------------- selection

TRect TRubberbandMouseHandler::GetSelection() const {
    if (!FBandVisible) throw ERubberbandError("A region is not selected");
    return TRect{std::min(FX1, FX2), std::min(FY1, FY2), std::max(FX1, FX2), std::max(FY1, FY2)};
}

void TRubberbandMouseHandler::SetSelection(const TRect& Rect) {
    if (FBandVisible) EraseBand();
    FX1 = std::min(Rect.Left, Rect.Right);
    FX2 = std::max(Rect.Left, Rect.Right);
    FY1 = std::min(Rect.Top, Rect.Bottom);
    // Unlike a drag, setting the selection reports no change to the view.
    FY2 = std::max(Rect.Top, Rect.Bottom);
    // A selection set from code keeps its place on the picture across zooming, too.
    StoreRelativeCorners();
    DrawBand();
}

double TRubberbandMouseHandler::GetXFactor() const {
    // Source pixels per displayed pixel: a 1000-pixel source shown 250 wide gives 4.0.
    return double(FImageScrollBox->Graphic().Width()) / double(FImageScrollBox->DisplayedWidth());
}

double TRubberbandMouseHandler::GetYFactor() const {
    return double(FImageScrollBox->Graphic().Height()) / double(FImageScrollBox->DisplayedHeight());
}

TRect TRubberbandMouseHandler::GetSourceSelection() const {
    const TRect r = GetSelection();
    const double fx = GetXFactor(), fy = GetYFactor();
    // Example: with factor 2.5, a left edge of 10 gives 25 and a right edge of 30 gives 75.
    return TRect{int32_t(RoundHalfEven(r.Left * fx)), int32_t(RoundHalfEven(r.Top * fy)),
                 int32_t(RoundHalfEven(r.Right * fx)), int32_t(RoundHalfEven(r.Bottom * fy))};
}

void TRubberbandMouseHandler::ClearSelection() {
    if (!FBandVisible) return;
    EraseBand();
    DoChange(TRect{0, 0, 0, 0});
}

void TRubberbandMouseHandler::CopySelectionToClipBoard() {
    if (!FBandVisible) throw ERubberbandError("A region is not selected");
    const TDibGraphic& source = FImageScrollBox->Graphic();
    const int64_t sw = source.Width(), sh = source.Height();
    const int64_t dw = FImageScrollBox->DisplayedWidth(), dh = FImageScrollBox->DisplayedHeight();
    // Integer mapping, truncated.
    int64_t left = sw * FX1 / dw, right = sw * FX2 / dw;
    int64_t top = sh * FY1 / dh, bottom = sh * FY2 / dh;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Less than one source pixel across or down copies nothing.
    if (right - left < 1 || bottom - top < 1) return;
    TDibGraphic part;
    TCropTransform crop;
    crop.SetTop(int32_t(top));
    crop.SetLeft(int32_t(left));
    // Bottom and right are given as distances from the picture's far edges: a source height of 800
    // with bottom 600 gives 200.
    crop.SetBottom(int32_t(sh - bottom));
    crop.SetRight(int32_t(sw - right));
    crop.ApplyOnDest(source, part);
    CopyToClipboard(part);
}

void TRubberbandMouseHandler::CropToSelection(TDibGraphic& Target) {
    if (!FBandVisible) throw ERubberbandError("A region is not selected");
    const TRect r = GetSourceSelection();
    if (r.Right - r.Left < 1 || r.Bottom - r.Top < 1) return;
    TDibGraphic part;
    ExtractSelection(&part);
    // Target keeps its class, so the picture keeps its file name and annotations.
    Target.Assign(&part);
}

void TRubberbandMouseHandler::ExtractSelection(TDibGraphic* Dest) {
    if (!Dest) throw ERubberbandError("Graphic not assigned!");
    if (!FBandVisible) throw ERubberbandError("A region is not selected");
    const TRect r = GetSourceSelection();
    if (r.Right - r.Left < 1 || r.Bottom - r.Top < 1) return;
    TCropTransform crop;
    // Here the setters get the selection's own edges in source pixels, not distances from the far
    // edges as in CopySelectionToClipBoard.
    crop.SetCropMode(cmExtractRect);
    crop.SetLeft(r.Left);
    crop.SetTop(r.Top);
    crop.SetRight(r.Right);
    crop.SetBottom(r.Bottom);
    crop.ApplyOnDest(FImageScrollBox->Graphic(), *Dest);
}

// ---------------------------------------------------------------- appearance

void TRubberbandMouseHandler::DrawBandTimerEvent() {
    if (!FBandVisible) return;
    // The fields themselves swap, so ForegroundColor() and BackgroundColor() report the swapped
    // colours between ticks.
    std::swap(FForegroundColor, FBackgroundColor);
    InvalidateBand();
}

void TRubberbandMouseHandler::SetForegroundColor(const QColor& Value) {
    FForegroundColor = Value;
    if (FBandVisible) InvalidateBand();
}

void TRubberbandMouseHandler::SetBackgroundColor(const QColor& Value) {
    FBackgroundColor = Value;
    if (FBandVisible) InvalidateBand();
}

void TRubberbandMouseHandler::SetLineStyle(int Value) {
    // Negative values are rejected too.
    if (Value < 0 || Value > psDashDotDot) throw EVadareduError("Invalid rubberband line style");
    FLineStyle = TPenStyle(Value);
    if (FBandVisible) InvalidateBand();
}

void TRubberbandMouseHandler::SetLineMode(QPainter::CompositionMode Value) {
    FLineMode = Value;
    if (FBandVisible) InvalidateBand();
}

bool TRubberbandMouseHandler::Animated() const { return FAnimationTimer->isActive(); }

void TRubberbandMouseHandler::SetAnimated(bool Value) {
    // The timer runs whether or not a band is shown; each tick without one does nothing.
    if (Value) FAnimationTimer->start();
    else FAnimationTimer->stop();
}

int32_t TRubberbandMouseHandler::AnimationInterval() const { return FAnimationTimer->interval(); }

void TRubberbandMouseHandler::SetAnimationInterval(int32_t Value) { FAnimationTimer->setInterval(Value); }

void TRubberbandMouseHandler::SetShowGrips(bool Value) {
    // Invalidating before and after the change repaints away the old grips and shows the new ones,
    // so turning grips off leaves no trace.
    if (FBandVisible) InvalidateBand();
    FShowGrips = Value;
    if (FBandVisible) InvalidateBand();
}

void TRubberbandMouseHandler::SetGripSize(int32_t Value) {
    // As for SetShowGrips: the old size's squares are invalidated first, then the new size's.
    if (FBandVisible) InvalidateBand();
    FGripSize = Value;
    if (FBandVisible) InvalidateBand();
}

void TRubberbandMouseHandler::SetGripColor(const QColor& Value) {
    FGripColor = Value;
    if (FBandVisible) InvalidateBand();
}

}  // namespace tessarin
