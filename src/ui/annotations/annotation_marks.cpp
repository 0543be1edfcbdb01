/*
 * Mirrors each mark of an annotations editor as a child widget of the picture surface, and burns
 * marks into a picture. TMarkLayer hooks the editor's add, delete, change and visibility callbacks
 * to create, retire and resync one TMarkWidget per mark, kept in a map keyed by the mark's
 * address. Each widget copies its mark's bounds, visibility and screen bitmap in Sync. In edit
 * mode it carries a TControlResizer whose moves and resizes go back into the mark and then through
 * Sync again. Mouse events are raised to the layer's callbacks, which may delete the mark
 * mid-event, so the handlers recheck the widget before going on.
 */
#include "ui/annotations/annotation_marks.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "qimage/qimage_bridge.h"
#include "ui/annotations/mark_painter.h"
#include "ui/dialogs/control_resizer.h"

namespace tessarin {

// ---------------------------------------------------------------- TMarkWidget

TMarkWidget::TMarkWidget(TMarkLayer& Layer, TGenericMark& Mark, QWidget* Surface)
    : QWidget(Surface), FLayer(Layer), FMark(Mark) {
    setObjectName(QStringLiteral("Mark"));
    // Qt paints no background behind the widget, so paintEvent alone decides what shows: the
    // bitmap or a dashed outline.
    setAttribute(Qt::WA_NoSystemBackground);
    Sync();
}

TMarkWidget::~TMarkWidget() { delete FResizer.data(); }

void TMarkWidget::Sync() {
    const TRect b = FMark.ControlBounds();
    // The widget never collapses to nothing: a mark 0 pixels wide still gets a 1x1 widget.
    setGeometry(b.Left, b.Top, std::max(1, b.Width()), std::max(1, b.Height()));
    // A hidden mark stays reachable (as an outline) while the marks can be edited.
    setVisible(FLayer.FEditor.Visible() && (FMark.Visible() || FMark.Enabled()));
    // The read-only overlay lets every press through to the picture's own mouse handler.
    setAttribute(Qt::WA_TransparentForMouseEvents, !FMark.Enabled());
    // A hidden mark keeps a null image, which paintEvent shows as a dashed outline.
    FImage = FMark.Visible() ? MarkScreenImage(FMark) : QImage();
    // Must run after setVisible, because UpdateResizer reads isVisible().
    UpdateResizer();
    update();
}

void TMarkWidget::UpdateResizer() {
    // The frame exists only while the mark is in edit mode, enabled and shown; otherwise it is
    // deleted and the QPointer FResizer turns null.
    const bool wanted = FMark.EditMode() && FMark.Enabled() && isVisible();
    if (!wanted) {
        delete FResizer.data();
        return;
    }
    // Created once and kept across Syncs; each later Sync only refits it to the widget.
    if (!FResizer) {
        FResizer = new TControlResizer(this);
        FResizer->SetBoxSize(kResizerBoxSize);
        FResizer->SetBoxColor(Qt::blue);
        // The resizer moves this widget itself; FrameChanged then copies the new geometry into the
        // mark.
        FResizer->OnMoved = [this](TControlResizer&) { FrameChanged(true); };
        FResizer->OnResized = [this](TControlResizer&) { FrameChanged(false); };
        FResizer->OnDblClick = [this](TControlResizer&) {
            if (FLayer.OnAnnotationDblClick) FLayer.OnAnnotationDblClick(FMark);
        };
        FResizer->OnContextMenu = [this](const QPoint& pos) {
            if (FLayer.FPopupMenu) FLayer.FPopupMenu->popup(pos);
        };
    }
    FResizer->UpdateBounds();
}

void TMarkWidget::FrameChanged(bool Moved) {
    const QRect g = geometry();
    // Qt's width and height become exclusive right and bottom edges, e.g. geometry (10,20) sized
    // 30x40 gives the rect 10,20,40,60; Moved tells the mark whether only the position changed.
    FMark.SetControlBounds(TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}, Moved);
    Sync();  // the mark may have been pushed back inside the picture
}

// The layer erases the map entry before the widget is destroyed, so this turns false at once.
bool TMarkWidget::Alive() const { return FLayer.WidgetOf(FMark) == this; }

void TMarkWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A null image, from a hidden mark or one without area, is drawn as a dashed grey outline
    // inset by one pixel so its right and bottom edges stay inside the widget.
    if (FImage.isNull()) {
        QPen pen(Qt::darkGray);
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    // The highlighter keeps dark picture parts dark: its colour is ANDed with what lies below.
    if (FMark.AndCombine()) p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.drawImage(rect(), FImage);
}

void TMarkWidget::mousePressEvent(QMouseEvent* Event) {
    FPressed = true;
    TGenericMark& mark = FMark;
    // The mark reference and a guard are taken before the callback, which may delete the mark or
    // this widget.
    QPointer<TMarkWidget> self(this);
    const QPoint global = Event->globalPosition().toPoint();
    if (FLayer.OnAnnotationMouseDown)
        FLayer.OnAnnotationMouseDown(mark, Event->button(), Event->modifiers(), int(Event->position().x()),
                                     int(Event->position().y()));
    // If the callback removed the widget or retired its mark, nothing more is done.
    if (!self || !Alive()) return;
    // A press that gave the mark its frame goes on as a drag of that frame.
    if (Event->button() == Qt::LeftButton && FResizer) {
        FResizer->BeginDrag(global, -1);
        // Stays false when BeginDrag starts no drag, so later moves and the release go only to the
        // callbacks.
        FForwarding = FResizer->Dragging();
    }
}

void TMarkWidget::mouseMoveEvent(QMouseEvent* Event) {
    if (!Alive()) return;
    if (FForwarding && FResizer) FResizer->DragTo(Event->globalPosition().toPoint());
    if (FLayer.OnAnnotationMouseMove)
        FLayer.OnAnnotationMouseMove(FMark, Event->modifiers(), int(Event->position().x()), int(Event->position().y()));
}

void TMarkWidget::mouseReleaseEvent(QMouseEvent* Event) {
    QPointer<TMarkWidget> self(this);
    TGenericMark& mark = FMark;
    TMarkLayer& layer = FLayer;
    // A double click clears FPressed, so the release that follows it raises no click.
    const bool clicked = FPressed;
    FPressed = false;
    if (FForwarding) {
        FForwarding = false;
        // Ending the drag can change or delete the mark, so the widget is rechecked before the up
        // event.
        if (FResizer) FResizer->EndDrag();
        if (!self || !Alive()) return;
    }
    if (layer.OnAnnotationMouseUp)
        layer.OnAnnotationMouseUp(mark, Event->button(), Event->modifiers(), int(Event->position().x()),
                                  int(Event->position().y()));
    // The up callback may itself delete the mark; a click is raised only if the widget survived
    // and a press on it started this release.
    if (self && Alive() && clicked && layer.OnAnnotationClick) layer.OnAnnotationClick(mark);
}

void TMarkWidget::mouseDoubleClickEvent(QMouseEvent* Event) {
    FPressed = false;
    if (Event->button() == Qt::LeftButton && FLayer.OnAnnotationDblClick) FLayer.OnAnnotationDblClick(FMark);
}

void TMarkWidget::contextMenuEvent(QContextMenuEvent* Event) {
    if (FLayer.FPopupMenu) FLayer.FPopupMenu->popup(Event->globalPos());
}

// ---------------------------------------------------------------- TMarkLayer

TMarkLayer::TMarkLayer(QWidget* Surface) : FSurface(Surface) {
    FEditor.OnMarkAdded = [this](TGenericMark& mark) {
        if (!FSurface) return;
        // The widget is created only while the surface exists, becomes its child and places itself
        // through Sync in its constructor.
        auto* w = new TMarkWidget(*this, mark, FSurface);
        FWidgets[&mark] = w;
    };
    FEditor.OnMarkDeleting = [this](TGenericMark& mark) {
        auto it = FWidgets.find(&mark);
        if (it == FWidgets.end()) return;
        QPointer<TMarkWidget> w = it->second;
        // The entry goes first, so the widget's Alive() turns false immediately.
        FWidgets.erase(it);
        if (!w) return;
        // Deleting a mark is often asked for from one of its own events: let those end first.
        if (w->Resizer()) w->Resizer()->hide();
        // Both are hidden now so neither takes more input before the deferred deletion.
        w->hide();
        w->deleteLater();
    };
    FEditor.OnMarkChanged = [this](TGenericMark& mark) {
        if (TMarkWidget* w = WidgetOf(mark)) w->Sync();
    };
    FEditor.OnVisibleChanged = [this] {
        for (auto& [mark, w] : FWidgets)
            if (w) w->Sync();
    };
}

TMarkLayer::~TMarkLayer() {
    // The callbacks are unhooked first so nothing the editor raises while it is destroyed after
    // this body reaches the layer.
    FEditor.OnMarkAdded = nullptr;
    FEditor.OnMarkDeleting = nullptr;
    FEditor.OnMarkChanged = nullptr;
    FEditor.OnVisibleChanged = nullptr;
    // Here the widgets go at once, not by deleteLater.
    for (auto& [mark, w] : FWidgets) delete w.data();
    FWidgets.clear();
}

TMarkWidget* TMarkLayer::WidgetOf(const TGenericMark& Mark) const {
    auto it = FWidgets.find(&Mark);
    // Null both for an unknown mark and for a widget already destroyed.
    return it == FWidgets.end() ? nullptr : it->second.data();
}

void TMarkLayer::BurnIn(TDibGraphic& Picture) const {
    // Each mark handed over is painted by PaintMarkBitmap, the same bitmap the screen starts from,
    // and copied into a DIB graphic.
    tessarin::BurnIn(FEditor, Picture, [](const TGenericMark& mark, TDibGraphic& bitmap) {
        AssignFromQImage(bitmap, PaintMarkBitmap(mark));
    });
}

}  // namespace tessarin
