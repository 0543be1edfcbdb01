// What a mouse handler needs of the view it works in: the displayed picture's size and pixels,
// scrolling, the cursor, repainting, and the view's events that a handler raises. The view
// implements it; the handlers know no more of it, so they build below the view.
#pragma once

#include <QCursor>
#include <QRect>

#include <cstdint>
#include <functional>

class QWidget;

namespace tessarin {

class TDibGraphic;
struct TRect;

using TNewGraphicEvent = std::function<void(const TDibGraphic& Graphic)>;

class IMouseView {
public:
    virtual ~IMouseView() = default;

    // The view as a widget (parent of a handler's menus), and the child that shows the picture.
    virtual QWidget& ViewWidget() = 0;
    virtual QWidget* ImageChild() const = 0;
    // The picture shown, the displayed picture's size (0 x 0 while empty), its zoom and place.
    virtual const TDibGraphic& Graphic() const = 0;
    virtual int32_t DisplayedWidth() const = 0;
    virtual int32_t DisplayedHeight() const = 0;
    virtual float ZoomPercent() const = 0;
    virtual bool Centered() const = 0;
    // Scroll positions (content pixels).
    virtual int HorzScrollPosition() const = 0;
    virtual int VertScrollPosition() const = 0;
    virtual void SetHorzScrollPosition(int Value) = 0;
    virtual void SetVertScrollPosition(int Value) = 0;
    virtual bool HorzScrollBarVisible() const = 0;
    virtual bool VertScrollBarVisible() const = 0;
    virtual QCursor ImageCursor() const = 0;
    virtual void SetImageCursor(const QCursor& Cursor) = 0;
    // Schedules a repaint of Rect, given in displayed-picture pixels.
    virtual void UpdateDisplayedArea(const QRect& Rect) = 0;
    // Repaints the visible picture at once (panning).
    virtual void RepaintNow() = 0;
    // The pixels of Rect (right and bottom exclusive) of the displayed picture into Dest.
    virtual void CopyDisplayedRect(const TRect& Rect, TDibGraphic& Dest) const = 0;

    // The view's events, raised by the handlers: the band changed (displayed-picture pixels), a
    // part was framed by the quick selection (Graphic: its pixels), marks were edited.
    virtual void RubberbandChanged(const TRect& Rect) = 0;
    virtual void QuickSelected(const TDibGraphic& Graphic, const TRect& Rect) = 0;
    virtual void AnnotationsEdited() = 0;
    // What the view calls when it shows a new picture; a handler chains itself in front of it.
    virtual TNewGraphicEvent& NewGraphicEvent() = 0;
};

}  // namespace tessarin
