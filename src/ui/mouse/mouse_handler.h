// TMouseHandler: the base of the view's exchangeable mouse handlers. The view hands every
// mouse event over the picture to exactly one handler, chosen by its mouse mode. Coordinates
// are displayed-picture pixels (the zoomed copy), whichever widget received the event.
#pragma once

#include <Qt>

#include <stdexcept>

class QPainter;

namespace tessarin {

class IMouseView;

// Error of the rubber-band selection.
class ERubberbandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMouseHandler {
public:
    explicit TMouseHandler(IMouseView& ImageScrollBox) : FImageScrollBox(&ImageScrollBox) {}
    virtual ~TMouseHandler() = default;
    TMouseHandler(const TMouseHandler&) = delete;
    TMouseHandler& operator=(const TMouseHandler&) = delete;

    // Around every change that moves or rescales the displayed picture.
    virtual void BeforeResize() {}
    virtual void AfterResize() {}
    virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void DblClick() {}
    virtual void Click() {}
    // Draws over the displayed picture right after it was painted. The painter works in
    // displayed-picture pixels and is clipped to the area being repainted.
    virtual void Paint(QPainter& Painter);

    IMouseView& ImageScrollBox() const { return *FImageScrollBox; }
    bool MouseIsDown() const { return FMouseIsDown; }

protected:
    IMouseView* FImageScrollBox;
    bool FMouseIsDown = false;
};

}  // namespace tessarin
