// TImageScrollBox: the scrolling, zooming picture view. It shows a picture zoomed (the displayed
// picture) in a child widget: a snapshot of the main window's document's picture, or one given
// to it alone (the simulation window). It never changes the picture it shows; edits are made on
// a copy that comes back as the next snapshot. Of a picture with pages it shows one page of its
// choosing (the document's page, or the animation's), so animating touches no picture. Of the displayed picture only what is
// visible is made, in tiles kept until the next redraw, so scrolling copies what was made and a
// zoom change costs one visible area, whatever the picture's size. Mouse work over the picture
// goes to one exchangeable mouse handler. Files are read and written by the document, not here.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/geometry.h"
#include "image/progress.h"
#include "ui/mouse/mouse_handler.h"
#include "ui/mouse/mouse_view.h"
#include "ui/view/picture_view.h"

class QPainter;
class QTimer;

namespace tessarin {

class TDibGraphic;
class TImageScrollBox;
class TImageChild;
class TRubberbandMouseHandler;
class TAnnotationMouseHandler;
class TMarkLayer;
class TStickNoteMark;
class TTextMark;
class TRectangleMark;
class TLineMark;
class TImageMark;

enum TZoomMode : uint8_t { zmOriginalSize, zmFullPage, zmFitWidth, zmFitHeight, zmPercent, zmFitToPage };
enum TMouseMode : uint8_t { mmDrag, mmQuickSelect, mmSelect, mmAnnotate, mmUser };

using TZoomChangeEvent = std::function<void(TImageScrollBox& Sender, float Zoom)>;
using TRedrawEvent = std::function<void(const TDibGraphic& Graphic)>;
using TRubberbandChangeEvent = std::function<void(const TRect& Rect)>;
using TQuickSelectEvent = std::function<void(TImageScrollBox& Sender, const TDibGraphic& Graphic, const TRect& Rect)>;
using TNotifyEvent = std::function<void(TImageScrollBox& Sender)>;
using TImageMouseEvent = std::function<void(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
using TImageMouseMoveEvent =
    std::function<void(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y)>;

class TImageScrollBox : public QAbstractScrollArea, public IPictureView, public IMouseView {
    Q_OBJECT

public:
    explicit TImageScrollBox(QWidget* Parent = nullptr);
    ~TImageScrollBox() override;

    // Picture and display. Graphic: the picture shown (for a picture with pages, the page the
    // document works on; the animation may show another).
    const TDibGraphic& Graphic() const override { return *FPicture; }
    const std::shared_ptr<const TDibGraphic>& Snapshot() const { return FPicture; }
    // Shows a copy of Value, forgets the annotations, redraws (a view used alone).
    void SetGraphic(const TDibGraphic& Value);
    // Shows Value (null: nothing); the marks are cleared for the caller to set.
    void ShowPicture(std::shared_ptr<const TDibGraphic> Value) override;
    // Shows a picture just read from a file, with the marks it carries.
    void ShowOpened(std::shared_ptr<const TDibGraphic> Value) override;
    // The whole displayed picture, made on request (painting never needs it).
    const TDibGraphic& DisplayedGraphic() const;
    // Pixels of the displayed picture made for painting since the view was created.
    int64_t RenderedPixels() const { return FRenderedPixels; }
    // Paints the part Area of the displayed picture (its own pixel coordinates) at Area's place.
    void PaintDisplayed(QPainter& Painter, const QRect& Area);
    void Clear();
    void Redraw(bool GraphicChanged);

    TZoomMode ZoomMode() const { return FZoomMode; }
    void SetZoomMode(TZoomMode Value);
    float ZoomPercent() const override { return FZoomPercent; }
    void SetZoomPercent(float Value);
    double MaxZoomPercent() const { return FMaxZoomPercent; }
    void SetMaxZoomPercent(double Value);
    bool Centered() const override { return FCentered; }
    void SetCentered(bool Value);
    bool AntiAliased() const { return FAntiAliased; }
    void SetAntiAliased(bool Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    QColor BackgroundColor() const;
    void SetBackgroundColor(const QColor& Value);
    // Bounds of the image child in view client coordinates after the last redraw.
    TRect ImageRect() const { return FImageRect; }
    bool ScrollInProgress() const { return FScrollInProgress; }
    QWidget* ImageChild() const override;
    QWidget& ViewWidget() override { return *this; }
    // Scroll positions (content pixels).
    int HorzScrollPosition() const override;
    int VertScrollPosition() const override;
    void SetHorzScrollPosition(int Value) override;
    void SetVertScrollPosition(int Value) override;
    bool HorzScrollBarVisible() const override;
    bool VertScrollBarVisible() const override;
    // The drawing area without scroll bars.
    int ClientWidth() const;
    int ClientHeight() const;

    // Frames (numbered from 1). The frame shown is the view's own: 0 shows the picture itself.
    int32_t FrameCount() const;
    const TDibGraphic& Frames(int32_t FrameNo) const;
    int32_t CurrentFrame() const;
    void SetCurrentFrame(int32_t Value);
    bool Animated() const { return FAnimated; }
    void SetAnimated(bool Value);
    int32_t AnimationDelayMS() const { return FAnimationDelayMS; }
    void SetAnimationDelayMS(int32_t Value) { FAnimationDelayMS = Value; }

    // Mouse.
    TMouseMode MouseMode() const { return FMouseMode; }
    void SetMouseMode(TMouseMode Value);
    TMouseHandler* MouseHandler() const { return FMouseHandler; }
    // Installs a handler: the view frees it later when MouseHandlerOwnership is on.
    void SetMouseHandler(std::unique_ptr<TMouseHandler> Handler);
    bool MouseHandlerOwnership() const { return FMouseHandlerOwnership; }
    void SetMouseHandlerOwnership(bool Value) { FMouseHandlerOwnership = Value; }
    // Raises "Rubberband mouse handler not active" unless the rubber-band handler is installed.
    TRubberbandMouseHandler& RubberbandHandler() const;

    // Selection operations; each needs the rubber-band handler.
    // The selected source pixels to the clipboard.
    void CopySelectionToClipboard();
    // The selected part of the picture into Target; the selection is cleared.
    void CropToSelection(TDibGraphic& Target);
    // The selected part of the source picture into Dest.
    void ExtractSelection(TDibGraphic* Dest);
    // Graphic stretched into the selection on Target (a copy of the picture shown).
    void CopyGraphicIntoSelection(const TDibGraphic& Graphic, TDibGraphic& Target);
    // Zooms so that the selection fills the view and scrolls to its top-left corner.
    void ZoomToSelection();

    // For the mouse handlers: size of the displayed picture (0 x 0 while empty), the cursor
    // over the picture, repainting displayed-picture pixels and the handler's overlay.
    int32_t DisplayedWidth() const override { return FDisplayedWidth; }
    int32_t DisplayedHeight() const override { return FDisplayedHeight; }
    QCursor ImageCursor() const override;
    void SetImageCursor(const QCursor& Cursor) override;
    // Schedules a repaint of Rect, given in displayed-picture pixels.
    void UpdateDisplayedArea(const QRect& Rect) override;
    // Repaints the visible picture at once (panning).
    void RepaintNow() override;
    // The pixels of Rect (right and bottom exclusive) of the displayed picture into Dest.
    void CopyDisplayedRect(const TRect& Rect, TDibGraphic& Dest) const override;
    // The handlers' events, passed on to OnRubberbandChange, OnQuickSelect, OnAnnotationsEdited.
    void RubberbandChanged(const TRect& Rect) override;
    void QuickSelected(const TDibGraphic& Graphic, const TRect& Rect) override;
    void AnnotationsEdited() override;
    TNewGraphicEvent& NewGraphicEvent() override { return OnNewGraphic; }
    // Lets the mouse handler draw over the freshly painted picture (displayed-picture pixels).
    void PaintOverlay(QPainter& Painter);

    // Annotations: the annotation string of the picture's marks. Reading takes the annotate
    // handler's marks first; writing loads them there when it is active.
    std::string Annotations() const override;
    void SetAnnotations(const std::string& Value) override;
    // Shows the marks read-only over the picture outside the annotate mode.
    bool AlwaysShowAnnotations() const { return FAlwaysShowAnnotations; }
    void SetAlwaysShowAnnotations(bool Value);
    // The annotate handler while it is the current one.
    TAnnotationMouseHandler* AnnotateHandler() const;
    // New marks; none unless the annotate handler is active and the picture is not empty.
    TStickNoteMark* AddNote();
    TTextMark* AddText();
    TRectangleMark* AddRectangle();
    TLineMark* AddLine();
    TImageMark* AddImage();
    // Target (a copy of the picture shown) made true colour with the marks drawn into it; the
    // marks go (annotate handler only).
    void BurnAnnotations(TDibGraphic& Target);
    // The read-only overlay of the marks.
    TMarkLayer& AnnotationsOverlay() const { return *FDisplayEditor; }
    // A file's annotation string that cannot be read: the picture opens without its marks.
    std::function<void(const std::string& Message)> OnAnnotationsError;
    // Marks were added, deleted or changed in the annotate mode.
    std::function<void()> OnAnnotationsEdited;

    // Draws over the picture's part Area (displayed-picture pixels) after the picture is painted.
    std::function<void(QPainter& Painter, const QRect& Area)> OnPaintLayer;

    // Events.
    TZoomChangeEvent OnZoomChange;
    TRedrawEvent OnRedraw;
    TNewGraphicEvent OnNewGraphic;
    TQuickSelectEvent OnQuickSelect;
    TRubberbandChangeEvent OnRubberbandChange;
    TNotifyEvent OnBeginScroll;
    TNotifyEvent OnEndScroll;
    TImageMouseEvent OnImageMouseDown;
    TImageMouseEvent OnImageMouseUp;
    TImageMouseMoveEvent OnImageMouseMove;
    TNotifyEvent OnImageDblClick;
    TNotifyEvent OnImageClick;

    // Entry points of the mouse routing (image child and the view itself).
    void ImageMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void ImageMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void ImageMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);
    void ImageClick();
    void ImageDblClick();

protected:
    virtual void DoNewGraphic();
    void resizeEvent(QResizeEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;
    bool viewportEvent(QEvent* Event) override;
    // A point of the view's client area in displayed-picture pixels.
    QPoint DisplayedPoint(const QPointF& ClientPos) const;

private:
    void UpdateZoomForMode();
    void RenderDisplayedGraphic();
    // The single place where the displayed picture is made: its part Area.
    void MakeDisplayedPart(const TRect& Area, TDibGraphic& Dest) const;
    // The smallest halved copy of a big picture that is still at least as large as the displayed
    // picture, made when first needed; the picture itself when there is none.
    const TDibGraphic& ShrinkSource() const;
    // The tile at Column, Row of the displayed picture, made when missing.
    const QImage& Tile(int Column, int Row);
    void DropTiles();
    void CenterImage(int32_t W, int32_t H);
    void PlaceImageChild();
    void ShowAnnotationsOverlay();
    void HideAnnotationsOverlay();
    // Takes the annotation string a file brought; returns the error text when it is unreadable.
    std::string TakeAnnotations(const TDibGraphic& Graphic);
    void AnnotationsLoaded(const std::string& Error);
    void SetHorzBarVisible(bool Visible);
    void SetVertBarVisible(bool Visible);
    void HandlerBeforeResize();
    void HandlerAfterResize();
    void ClearRubberband();
    void ReplaceSource(std::shared_ptr<const TDibGraphic> Value);
    // What is painted: the picture, or the frame the view shows of it.
    const TDibGraphic& Source() const;
    void AnimationTimerTick();
    void ScrollAction(int Action);
    void ScrollEnd();

    TImageChild* FImage = nullptr;
    std::shared_ptr<const TDibGraphic> FPicture;
    int32_t FFrame = 0;
    struct TTile {
        QImage Image;
        uint64_t LastUse = 0;
    };
    std::unordered_map<uint64_t, TTile> FTiles;
    // Halved, quartered, ... copies of the picture for small zooms, and the pixel block they were
    // made of; dropped when the picture changes.
    mutable std::vector<std::unique_ptr<TDibGraphic>> FReduced;
    mutable const uint8_t* FReducedOf = nullptr;
    uint64_t FTileClock = 0;
    int64_t FRenderedPixels = 0;
    mutable std::unique_ptr<TDibGraphic> FDisplayedGraphic;
    TMouseHandler* FMouseHandler = nullptr;
    std::unique_ptr<TMouseHandler> FOwnedMouseHandler;
    TMouseMode FMouseMode = mmUser;
    TZoomMode FZoomMode = zmOriginalSize;
    float FZoomPercent = 100.0f;
    float FLastZoomPercent = 100.0f;
    bool FAntiAliased = false;
    bool FAnimated = false;
    QTimer* FAnimationTimer = nullptr;
    int32_t FAnimationDelayMS = 300;
    bool FCentered = false;
    bool FRedrawInProgress = false;
    bool FScrollInProgress = false;
    TRect FImageRect;
    int32_t FDisplayedWidth = 0;
    int32_t FDisplayedHeight = 0;
    TPoint FImagePos;
    bool FMouseHandlerOwnership = true;
    std::string FAnnotationsStr;
    bool FAlwaysShowAnnotations = false;
    std::unique_ptr<TMarkLayer> FDisplayEditor;
    double FMaxZoomPercent = 1000.0;
    bool FTransparent = false;
    uint32_t FBackgroundColor = 0xFFFFFFFFu;
};

}  // namespace tessarin
