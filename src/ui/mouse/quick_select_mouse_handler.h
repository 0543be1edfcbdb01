// TQuickSelectMouseHandler: the user drags a dotted frame over the picture; on release the
// framed part of the displayed picture is cut out and reported through the view's
// OnQuickSelect (the main window zooms into it and puts it on the clipboard).
#pragma once

#include <cstdint>

#include "ui/mouse/mouse_handler.h"

class QRect;

namespace tessarin {

class TQuickSelectMouseHandler : public TMouseHandler {
public:
    explicit TQuickSelectMouseHandler(IMouseView& ImageScrollBox);
    ~TQuickSelectMouseHandler() override;

    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void Paint(QPainter& Painter) override;

    // The frame being dragged, in displayed-picture pixels; only while the button is down.
    bool FrameVisible() const { return FMouseIsDown; }
    int32_t X1() const { return FX1; }
    int32_t Y1() const { return FY1; }
    int32_t X2() const { return FX2; }
    int32_t Y2() const { return FY2; }

private:
    // Asks the view to repaint the pixels under the frame's four lines.
    void InvalidateFrame() const;

    int32_t FX1 = 0, FY1 = 0, FX2 = 0, FY2 = 0;
};

}  // namespace tessarin
