// TControlResizer: a transparent frame around a target widget with eight square handles.
// Dragging inside moves the target, dragging a handle resizes it from that side or corner.
// The target follows the mouse while dragging; OnMoved or OnResized fire once at the release.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace tessarin {

class TControlResizer : public QWidget {
    Q_OBJECT

public:
    // Placed on the target's parent, above the target.
    explicit TControlResizer(QWidget* Target);

    QWidget* Target() const { return FTarget; }
    int BoxSize() const { return FBoxSize; }
    void SetBoxSize(int Value);
    QColor BoxColor() const { return FBoxColor; }
    void SetBoxColor(const QColor& Value);
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int Value) { FMinWidth = Value; }
    int MinHeight() const { return FMinHeight; }
    void SetMinHeight(int Value) { FMinHeight = Value; }
    bool Movable() const { return FMovable; }
    void SetMovable(bool Value) { FMovable = Value; }
    bool Resizable() const { return FResizable; }
    void SetResizable(bool Value) { FResizable = Value; }

    // Lays the frame around the target again (after the target was placed from outside).
    void UpdateBounds();

    // A drag by the mouse at a screen position: of a handle (0 top-left, then clockwise to 7
    // left) or, with -1, of the whole target. Also used to go on with a press on the target.
    void BeginDrag(const QPoint& GlobalPos, int Handle);
    void DragTo(const QPoint& GlobalPos);
    void EndDrag();
    bool Dragging() const { return FDragging; }

    std::function<void(TControlResizer& Sender)> OnMoved;
    std::function<void(TControlResizer& Sender)> OnResized;
    // A double click inside the frame (the marks open their properties with it).
    std::function<void(TControlResizer& Sender)> OnDblClick;
    std::function<void(const QPoint& GlobalPos)> OnContextMenu;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    // Handles in the order top-left, top, top-right, right, bottom-right, bottom, bottom-left,
    // left; -1 for the inside.
    int HandleAt(const QPoint& Pos) const;
    QRect HandleRect(int Handle) const;
    void SetCursorFor(int Handle);

    QPointer<QWidget> FTarget;
    int FBoxSize = 5;
    QColor FBoxColor = Qt::blue;
    int FMinWidth = 8;
    int FMinHeight = 8;
    bool FMovable = true;
    bool FResizable = true;
    bool FDragging = false;
    int FHandle = -1;
    QPoint FStartPos;  // in parent coordinates
    QRect FStartGeometry;
};

}  // namespace tessarin
