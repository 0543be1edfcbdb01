// TDragMouseHandler: pans a picture larger than the view by dragging it with the left or
// middle button; an open hand over the picture, a closed hand while dragging.
#pragma once

#include <QCursor>

#include "image/geometry.h"
#include "ui/mouse/mouse_handler.h"

namespace tessarin {

class TDragMouseHandler : public TMouseHandler {
public:
    explicit TDragMouseHandler(IMouseView& ImageScrollBox);

    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y) override;

private:
    QCursor FScreenCursor;
    TPoint FStartMousePos;
};

}  // namespace tessarin
