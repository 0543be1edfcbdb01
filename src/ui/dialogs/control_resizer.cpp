/*
 * Implements the resize frame: a sibling widget laid over the target, one box size larger on every
 * side, that paints a dotted outline and eight filled handle squares. A press picks a handle with
 * HandleAt (or -1 for the inside), BeginDrag records the press point and the target's geometry,
 * DragTo rebuilds the target's geometry from that start on each move, and EndDrag reports a move
 * or a resize only when the geometry really changed. UpdateBounds must run after any change of the
 * target's geometry or the box size so the frame follows.
 */
#include "ui/dialogs/control_resizer.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tessarin {

// Parented to the target's parent so both share one coordinate space; show and raise put the frame
// above the target, so the frame gets the mouse first.
TControlResizer::TControlResizer(QWidget* Target) : QWidget(Target->parentWidget()), FTarget(Target) {
    setObjectName(QStringLiteral("ControlResizer"));
    // Qt does not fill this widget's background, so the target stays visible under the frame.
    setAttribute(Qt::WA_NoSystemBackground);
    // Mouse tracking delivers moves with no button pressed, which the cursor shapes over the
    // handles need.
    setMouseTracking(true);
    UpdateBounds();
    show();
    raise();
}

void TControlResizer::SetBoxSize(int Value) {
    // A box size below 1 is raised to 1, so the handles never vanish or turn negative.
    FBoxSize = std::max(1, Value);
    UpdateBounds();
}

void TControlResizer::SetBoxColor(const QColor& Value) {
    FBoxColor = Value;
    update();
}

void TControlResizer::UpdateBounds() {
    if (!FTarget) return;
    // The frame grows by the box size on each side: a target at (10,10) of 100x50 with box size 5
    // gives a frame at (5,5) of 110x60.
    setGeometry(FTarget->geometry().adjusted(-FBoxSize, -FBoxSize, FBoxSize, FBoxSize));
    raise();
    update();
}

QRect TControlResizer::HandleRect(int Handle) const {
    const int b = FBoxSize, w = width(), h = height();
    // cx and cy centre a handle along a side; width 110 with box 5 gives cx = 52.
    const int cx = (w - b) / 2, cy = (h - b) / 2;
    // Index i takes column xs[i] and row ys[i], so handle 3 is right-middle and 7 is left-middle.
    static const int xs[8] = {0, 1, 2, 2, 2, 1, 0, 0};  // 0 left, 1 middle, 2 right
    static const int ys[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    const int x = xs[Handle] == 0 ? 0 : xs[Handle] == 1 ? cx : w - b;
    const int y = ys[Handle] == 0 ? 0 : ys[Handle] == 1 ? cy : h - b;
    return QRect(x, y, b, b);
}

int TControlResizer::HandleAt(const QPoint& Pos) const {
    // Handles are hit-tested only when resizing is allowed; otherwise every point counts as the
    // inside.
    if (FResizable)
        for (int i = 0; i < 8; ++i)
            if (HandleRect(i).contains(Pos)) return i;
    return -1;
}

void TControlResizer::SetCursorFor(int Handle) {
    static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                              Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    if (Handle >= 0) setCursor(shapes[Handle]);
    else if (FMovable) setCursor(Qt::SizeAllCursor);
    else unsetCursor();
}

void TControlResizer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPen pen(FBoxColor);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    // Insets the outline by half a box so it runs through the handles' middles; the extra -1 on
    // the right and bottom keeps the outline, which a one-pixel pen draws one pixel past the
    // rectangle's width and height, inside the widget.
    p.drawRect(rect().adjusted(FBoxSize / 2, FBoxSize / 2, -(FBoxSize + 1) / 2 - 1, -(FBoxSize + 1) / 2 - 1));
    for (int i = 0; i < 8; ++i) p.fillRect(HandleRect(i), FBoxColor);
}

void TControlResizer::BeginDrag(const QPoint& GlobalPos, int Handle) {
    // A refused drag leaves FDragging false, so later moves only update the cursor.
    if (!FTarget || (Handle < 0 && !FMovable) || (Handle >= 0 && !FResizable)) return;
    FHandle = Handle;
    FDragging = true;
    FStartPos = parentWidget()->mapFromGlobal(GlobalPos);
    // Both start values are in the parent's coordinates, the same space as the target's geometry,
    // so the mouse offset can be added to it directly.
    FStartGeometry = FTarget->geometry();
}

void TControlResizer::DragTo(const QPoint& GlobalPos) {
    if (!FDragging || !FTarget) return;
    // Each move applies the whole offset from the press to the start geometry, so no rounding
    // builds up over many moves.
    const QPoint d = parentWidget()->mapFromGlobal(GlobalPos) - FStartPos;
    QRect g = FStartGeometry;
    if (FHandle < 0) {
        g.translate(d);
    } else {
        // right and bottom are exclusive edges (left plus width), unlike QRect::right(), which is
        // left + width - 1, so right - left gives the width again.
        int left = g.left(), top = g.top(), right = g.left() + g.width(), bottom = g.top() + g.height();
        const bool l = FHandle == 0 || FHandle == 6 || FHandle == 7;
        const bool r = FHandle == 2 || FHandle == 3 || FHandle == 4;
        const bool t = FHandle == 0 || FHandle == 1 || FHandle == 2;
        const bool b = FHandle == 4 || FHandle == 5 || FHandle == 6;
        // Clamping against the opposite edge keeps at least FMinWidth or FMinHeight: with left 10,
        // right 110 and min 8, dragging the left edge by +200 gives left = min(210, 102) = 102.
        if (l) left = std::min(left + d.x(), right - FMinWidth);
        if (r) right = std::max(right + d.x(), left + FMinWidth);
        if (t) top = std::min(top + d.y(), bottom - FMinHeight);
        if (b) bottom = std::max(bottom + d.y(), top + FMinHeight);
        g = QRect(left, top, right - left, bottom - top);
    }
    FTarget->setGeometry(g);
    UpdateBounds();
}

void TControlResizer::EndDrag() {
    if (!FDragging) return;
    FDragging = false;
    // A press and release without any change of geometry ends here without a callback.
    if (!FTarget || FTarget->geometry() == FStartGeometry) return;
    if (FHandle < 0) {
        if (OnMoved) OnMoved(*this);
    } else if (OnResized) {
        OnResized(*this);
    }
}

void TControlResizer::mousePressEvent(QMouseEvent* Event) {
    // Other buttons stay here too: the picture below must not take them as a press on itself.
    if (Event->button() != Qt::LeftButton) return;
    BeginDrag(Event->globalPosition().toPoint(), HandleAt(Event->position().toPoint()));
}

void TControlResizer::mouseMoveEvent(QMouseEvent* Event) {
    if (!FDragging) SetCursorFor(HandleAt(Event->position().toPoint()));
    else DragTo(Event->globalPosition().toPoint());
}

void TControlResizer::mouseReleaseEvent(QMouseEvent*) { EndDrag(); }

void TControlResizer::contextMenuEvent(QContextMenuEvent* Event) {
    if (OnContextMenu) OnContextMenu(Event->globalPos());
}

void TControlResizer::mouseDoubleClickEvent(QMouseEvent* Event) {
    // Clears any drag in progress without reporting it, then hands a left double click to
    // OnDblClick.
    FDragging = false;
    if (Event->button() == Qt::LeftButton && OnDblClick) OnDblClick(*this);
}

}  // namespace tessarin
