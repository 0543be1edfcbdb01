/*
 * Shows a picture in a scroll area at a chosen zoom and passes mouse input to the active mouse
 * handler. A picture set through ShowPicture, ShowOpened or SetGraphic goes through ReplaceSource
 * to Redraw. Redraw works out the zoom, the displayed size and the scroll ranges, and drops every
 * tile. The child widget then paints by asking for 256-pixel tiles, each made on demand from the
 * source or from a cached half-size copy, and kept in a bounded cache. Annotations travel as a
 * string between the annotate handler and a read-only overlay editor.
 */
#include "ui/view/image_scroll_box.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "annotations/annotations_editor.h"
#include "image/canvas.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/host_hooks.h"
#include "qimage/qimage_bridge.h"
#include "transforms/convolution_filters.h"
#include "transforms/format_conversion.h"
#include "transforms/geometric_transforms.h"
#include "ui/annotations/annotate_handler.h"
#include "ui/annotations/annotation_marks.h"
#include "ui/mouse/drag_mouse_handler.h"
#include "ui/mouse/quick_select_mouse_handler.h"
#include "ui/mouse/rubberband_mouse_handler.h"

namespace tessarin {

// The child widget that shows the displayed picture. Painting copies the tiles the view made
// since the last redraw; nothing is scaled here.
class TImageChild : public QWidget {
public:
    // The widget is a child of the viewport, so scrolling just moves it. Mouse tracking sends
    // moves to ImageMouseMove even with no button held.
    explicit TImageChild(TImageScrollBox* Box) : QWidget(Box->viewport()), FBox(Box) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent* Event) override {
        QPainter painter(this);
        FBox->PaintDisplayed(painter, Event->rect());
        // A layer drawn over the picture (the live pattern), under the handler's overlay.
        if (FBox->OnPaintLayer) FBox->OnPaintLayer(painter, Event->rect());
        // Child pixels are displayed-picture pixels.
        FBox->PaintOverlay(painter);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Remembered so that a release makes a click only after a press on this widget.
        FPressed = true;
        FBox->ImageMouseDown(e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        FBox->ImageMouseUp(e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
        if (FPressed && rect().contains(e->position().toPoint())) FBox->ImageClick();
        FPressed = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        FBox->ImageMouseMove(e->buttons(), e->modifiers(), int(e->position().x()), int(e->position().y()));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // Qt sends a release after the double-click. Clearing the flag keeps that release from
        // also counting as a click.
        FPressed = false;
        FBox->ImageDblClick();
    }

private:
    TImageScrollBox* FBox;
    bool FPressed = false;
};

namespace {

// Sets a flag for the life of a scope and clears it on every way out, exceptions included.
struct TFlagGuard {
    bool& Flag;
    explicit TFlagGuard(bool& f) : Flag(f) { Flag = true; }
    ~TFlagGuard() { Flag = false; }
};

}  // namespace

TImageScrollBox::TImageScrollBox(QWidget* Parent)
    : QAbstractScrollArea(Parent),
      FPicture(std::make_shared<const TDibGraphic>()) {
    resize(100, 100);
    setFrameShape(QFrame::NoFrame);
    // The scroll bars show only through SetHorzBarVisible and SetVertBarVisible, which switch the
    // policy between always on and always off.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    FImage = new TImageChild(this);
    // Stays hidden until Redraw has a non-empty picture to show.
    FImage->hide();
    // The overlay editor shows marks over the child, read-only, and starts hidden.
    FDisplayEditor = std::make_unique<TMarkLayer>(FImage);
    FDisplayEditor->Editor().SetAllowEdit(false);
    FDisplayEditor->Editor().SetVisible(false);
    FImage->move(0, 0);
    FAnimationTimer = new QTimer(this);
    FAnimationTimer->setSingleShot(false);
    // Repeats; AnimationTimerTick stops it and starts it again around each page change.
    connect(FAnimationTimer, &QTimer::timeout, this, [this] { AnimationTimerTick(); });
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        // Every scroll bar action starts a scroll. A thumb drag ends on release, and any other
        // action ends right after it.
        connect(bar, &QAbstractSlider::actionTriggered, this, [this](int a) { ScrollAction(a); });
        connect(bar, &QAbstractSlider::sliderReleased, this, [this] { ScrollEnd(); });
    }
    SetMouseMode(mmDrag);
}

// The timer stops first, so no tick runs during teardown. The raw handler pointer is cleared
// before the owned handler goes, and the overlay editor goes last.
TImageScrollBox::~TImageScrollBox() {
    FAnimationTimer->stop();
    FMouseHandler = nullptr;
    FOwnedMouseHandler.reset();
    FDisplayEditor.reset();
}

// ---------------------------------------------------------------- picture and display

void TImageScrollBox::SetGraphic(const TDibGraphic& Value) {
    // Makes a new graphic of Value's own class and assigns Value to it, so the view holds its own
    // object.
    std::unique_ptr<TDibGraphic> copy = Value.ClassType()->Create();
    copy->Assign(&Value);
    ShowPicture(std::move(copy));
}

void TImageScrollBox::ShowPicture(std::shared_ptr<const TDibGraphic> Value) {
    // The stored marks belong to the old picture and are dropped.
    FAnnotationsStr.clear();
    // An edit that keeps the size (pasting into the selection) keeps the selection too.
    if (!Value || Value->Width() != FPicture->Width() || Value->Height() != FPicture->Height()) ClearRubberband();
    ReplaceSource(std::move(Value));
}

void TImageScrollBox::ShowOpened(std::shared_ptr<const TDibGraphic> Value) {
    // A newly opened file always starts with no selection.
    ClearRubberband();
    // A picture without marks of its own (every file the fallback decoder reads) clears them.
    const std::string error = Value ? TakeAnnotations(*Value) : std::string();
    ReplaceSource(std::move(Value));
    AnnotationsLoaded(error);
}

void TImageScrollBox::ReplaceSource(std::shared_ptr<const TDibGraphic> Value) {
    // The picture shown until now goes only once the new one is in place.
    const std::shared_ptr<const TDibGraphic> old =
        std::exchange(FPicture, Value ? std::move(Value) : std::make_shared<const TDibGraphic>());
    // An animation goes on over the new picture's pages; otherwise the picture itself shows.
    if (!FAnimated || FFrame > FPicture->FrameCount()) FFrame = 0;
    if (FAnimated && FPicture->FrameCount() < 2) SetAnimated(false);
    DoNewGraphic();
    Redraw(true);
}

const TDibGraphic& TImageScrollBox::Source() const {
    // Pages count from 1. FFrame 0, or one out of range, shows the whole picture.
    return FFrame > 0 && FFrame <= FPicture->FrameCount() ? FPicture->Frames(FFrame) : *FPicture;
}

void TImageScrollBox::Clear() {
    ShowPicture(nullptr);
}

void TImageScrollBox::DoNewGraphic() {
    if (OnNewGraphic) OnNewGraphic(*FPicture);
    // The read-only overlay shows only when asked for and while the annotate handler is not the
    // one editing the marks.
    if (FAlwaysShowAnnotations && FMouseMode != mmAnnotate) ShowAnnotationsOverlay();
    else HideAnnotationsOverlay();
}

void TImageScrollBox::Redraw(bool GraphicChanged) {
    // The shrunk copies go even when no drawing follows, so they never outlive the picture they
    // were made from.
    if (GraphicChanged) {
        FReduced.clear();
        FReducedOf = nullptr;
    }
    // Nothing is drawn without a parent or while hidden. The guard blocks re-entry, for example
    // from resizeEvent when scroll bars appear or vanish during this call.
    if (!parentWidget() || !isVisible() || FRedrawInProgress) return;
    TFlagGuard guard(FRedrawInProgress);

    // An empty picture hides the child and both scroll bars, and forgets every tile and the image
    // rectangle.
    if (Source().IsEmpty() || Source().Width() < 1 || Source().Height() < 1) {
        FDisplayedWidth = FDisplayedHeight = 0;
        DropTiles();
        FImageRect = TRect{};
        SetHorzBarVisible(false);
        SetVertBarVisible(false);
        FImage->hide();
        return;
    }
    UpdateZoomForMode();
    // FLastZoomPercent holds the zoom of the last drawing, so the callback fires only when the
    // zoom really moved.
    const bool zoomChanged = FLastZoomPercent != FZoomPercent;
    if (zoomChanged && OnZoomChange) OnZoomChange(*this, FZoomPercent);
    FLastZoomPercent = FZoomPercent;
    // The handler is told before and after only when its coordinates may shift, that is, for a new
    // picture or a new zoom.
    const bool notify = FMouseHandler && (GraphicChanged || zoomChanged);
    if (notify) FMouseHandler->BeforeResize();
    // With transparency on, the viewport's background around the picture takes BackgroundColor.
    if (FTransparent) {
        QPalette pal = viewport()->palette();
        pal.setColor(QPalette::Window, BackgroundColor());
        viewport()->setPalette(pal);
    }
    RenderDisplayedGraphic();
    if (OnRedraw) OnRedraw(*FPicture);
    if (FImage->isHidden()) FImage->show();
    // The handler is checked again, since the callbacks above may have changed it.
    if (notify && FMouseHandler) FMouseHandler->AfterResize();
    FDisplayEditor->Editor().SetZoomFactor(FZoomPercent);
}

void TImageScrollBox::UpdateZoomForMode() {
    // Redraw calls this only for a picture of at least 1 x 1, so the ratios below never divide by
    // zero.
    const float pw = float(Source().Width());
    const float ph = float(Source().Height());
    switch (FZoomMode) {
        case zmOriginalSize:
            FZoomPercent = 100.0f;
            break;
        case zmFullPage:
        case zmFitToPage: {
            // The bars are hidden before measuring, so the ratios use the whole viewport. For a
            // client of 800 x 600 and a picture of 1600 x 900 the ratios are 0.5 and 0.667, so the
            // zoom is 50%. zmFitToPage also caps the zoom at 100%, so small pictures are not
            // enlarged.
            SetVertBarVisible(false);
            const float widthRatio = float(ClientWidth()) / pw;
            SetHorzBarVisible(false);
            const float heightRatio = float(ClientHeight()) / ph;
            FZoomPercent = 100.0f * (widthRatio >= heightRatio ? heightRatio : widthRatio);
            if (FZoomMode == zmFitToPage && FZoomPercent > 100.0f) FZoomPercent = 100.0f;
            break;
        }
        case zmFitWidth:
            // Measured with whatever bars are showing at the time.
            FZoomPercent = 100.0f * (float(ClientWidth()) / pw);
            break;
        case zmFitHeight:
            SetHorzBarVisible(false);
            SetVertBarVisible(false);
            FZoomPercent = 100.0f * (float(ClientHeight()) / ph);
            break;
        // zmPercent keeps the FZoomPercent that SetZoomPercent set.
        case zmPercent:
            break;
    }
}

void TImageScrollBox::RenderDisplayedGraphic() {
    const double z = double(FZoomPercent);
    // Each side is truncated and kept within 1..1e9. A 1000-pixel side at 33.3% gives 333, and at
    // 0.05% gives 1. A NaN product fails v >= 1.0 and gives 1 as well.
    auto side = [z](int32_t n) {
        double v = std::trunc(double(n) * z / 100.0);
        if (!(v >= 1.0)) return int32_t(1);
        return v > 1e9 ? int32_t(1000000000) : int32_t(v);
    };
    const int32_t w = side(Source().Width());
    const int32_t h = side(Source().Height());
    // A bar appears only where the displayed picture is larger than the viewport.
    SetHorzBarVisible(ClientWidth() < w);
    SetVertBarVisible(ClientHeight() < h);

    // The tiles of the previous picture or zoom go; the visible ones are made when painted.
    FDisplayedWidth = w;
    FDisplayedHeight = h;
    DropTiles();

    // The child is resized to the displayed size, and its paint events ask only for the tiles they
    // touch.
    FImage->resize(w, h);
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    // The ranges let the far edge of the picture reach the viewport's edge, and a line step is a
    // twentieth of the viewport. Every new drawing starts scrolled to the top left.
    hb->setRange(0, std::max(0, w - ClientWidth()));
    hb->setPageStep(std::max(1, ClientWidth()));
    hb->setSingleStep(std::max(1, ClientWidth() / 20));
    vb->setRange(0, std::max(0, h - ClientHeight()));
    vb->setPageStep(std::max(1, ClientHeight()));
    vb->setSingleStep(std::max(1, ClientHeight() / 20));
    hb->setValue(0);
    vb->setValue(0);
    // When centred, a picture smaller than the box sits in its middle; otherwise it sits at the
    // origin.
    if (FCentered) CenterImage(w, h);
    else FImagePos = TPoint{0, 0};
    PlaceImageChild();
    // FImageRect is the picture's place before any scroll offset is applied.
    FImageRect = TRect{FImagePos.X, FImagePos.Y, FImagePos.X + w, FImagePos.Y + h};
    FImage->update();
}

namespace {
// Below this many pixels a picture is made from all of them fast enough at any zoom.
constexpr int64_t kReduceFrom = int64_t(4) << 20;
}  // namespace

// Returns the smallest cached half-size copy that is still at least the displayed size, or else
// the source itself. The cache is mutable state of a const method. It is thrown away when the
// source's pixel buffer changes, or when the first copy no longer matches half the source's size
// or its format.
const TDibGraphic& TImageScrollBox::ShrinkSource() const {
    const TDibGraphic& src = Source();
    const bool stale = !FReduced.empty() && (FReduced[0]->ImageFormat() != src.ImageFormat() ||
                                             FReduced[0]->Width() != (src.Width() + 1) / 2 ||
                                             FReduced[0]->Height() != (src.Height() + 1) / 2);
    if (FReducedOf != src.Bits() || stale) {
        FReduced.clear();
        FReducedOf = src.Bits();
    }
    const bool averaged = src.ImageFormat() == ifTrueColor || src.ImageFormat() == ifGray256;
    // Only true colour and 256 greys are shrunk this way. Other formats, and pictures under
    // kReduceFrom pixels (2048 x 2048 is exactly at it), are drawn from the source.
    if (!averaged || int64_t(src.Width()) * src.Height() < kReduceFrom) return src;
    // Each copy is the 2 x 2 box average of the one before; the view's own shrinking averages
    // as well, so drawing from a copy shows the same and reads far fewer pixels.
    const TDibGraphic* best = &src;
    // Halving stops before a copy would be smaller than the display in either direction, or under
    // 2 pixels. An 8000 x 6000 source shown at 1000 x 750 walks through 4000 x 3000, 2000 x 1500
    // and 1000 x 750, stops at 500 x 375, and uses 1000 x 750. Each level is made only the first
    // time it is needed.
    for (size_t level = 0;; ++level) {
        const TDibGraphic& larger = level == 0 ? src : *FReduced[level - 1];
        const int32_t w = (larger.Width() + 1) / 2, h = (larger.Height() + 1) / 2;
        if (w < FDisplayedWidth || h < FDisplayedHeight || w < 2 || h < 2) break;
        if (level == FReduced.size()) {
            auto half = std::make_unique<TDibGraphic>();
            HalveByBoxAverage(larger, *half);
            FReduced.push_back(std::move(half));
        }
        best = FReduced[level].get();
    }
    return *best;
}

// Area is in displayed coordinates. Both transforms scale the whole picture to the displayed size
// but compute only the Area window of it into Dest.
void TImageScrollBox::MakeDisplayedPart(const TRect& Area, TDibGraphic& Dest) const {
    const TDibGraphic& src = ShrinkSource();
    // One-bit pictures shown smaller as shades of grey by pixel counting; at their own size or
    // larger each pixel stays black or white (the counting blocks overlap and would smear it).
    const bool reduced = FDisplayedWidth < src.Width() || FDisplayedHeight < src.Height();
    // Anti-aliasing is used only when the picture actually shrinks. Otherwise the picture is
    // resized to the nearest pixel, without interpolation, in the source's own format.
    if (src.ImageFormat() == ifBlackWhite && FAntiAliased && reduced) {
        TAntiAliasTransform antiAlias;
        antiAlias.SetWidth(FDisplayedWidth);
        antiAlias.SetHeight(FDisplayedHeight);
        antiAlias.SetWindow(Area);
        antiAlias.ApplyOnDest(src, Dest);
    } else {
        TResizeTransform resize;
        resize.SetWidth(FDisplayedWidth);
        resize.SetHeight(FDisplayedHeight);
        resize.SetInterpolated(false);
        resize.SetOverrideDestFormat(false);
        resize.SetWindow(Area);
        resize.ApplyOnDest(src, Dest);
    }
}

namespace {
constexpr int kTileSize = 256;
// About 64 MB of tiles: more than a large screen shows at once.
constexpr size_t kMaxTiles = 256;
}  // namespace

const QImage& TImageScrollBox::Tile(int Column, int Row) {
    // Row and column are packed into one 64-bit key, with the row in the upper 32 bits.
    const uint64_t key = (uint64_t(uint32_t(Row)) << 32) | uint32_t(Column);
    auto it = FTiles.find(key);
    if (it == FTiles.end()) {
        // When the cache is full, every tile last used before the median goes. The use stamps are
        // all distinct, so of 256 tiles the 128 least recently painted are dropped and the one at
        // the median stays.
        if (FTiles.size() >= kMaxTiles) {
            // The least recently painted half goes.
            std::vector<uint64_t> uses;
            uses.reserve(FTiles.size());
            for (const auto& entry : FTiles) uses.push_back(entry.second.LastUse);
            std::nth_element(uses.begin(), uses.begin() + ptrdiff_t(uses.size() / 2), uses.end());
            const uint64_t median = uses[uses.size() / 2];
            std::erase_if(FTiles, [median](const auto& Entry) { return Entry.second.LastUse < median; });
        }
        // The last column and row are cut at the displayed size. For a width of 600, column 2
        // covers 512 to 600, which is 88 pixels.
        const TRect area{Column * kTileSize, Row * kTileSize, std::min((Column + 1) * kTileSize, FDisplayedWidth),
                         std::min((Row + 1) * kTileSize, FDisplayedHeight)};
        TDibGraphic part;
        MakeDisplayedPart(area, part);
        TTile tile;
        DibGraphicToDisplayImage(part, tile.Image);
        // Adds up every pixel rendered into tiles.
        FRenderedPixels += int64_t(area.Width()) * area.Height();
        it = FTiles.emplace(key, std::move(tile)).first;
    }
    // Every lookup, hit or miss, takes a fresh stamp from the clock.
    it->second.LastUse = ++FTileClock;
    return it->second.Image;
}

void TImageScrollBox::DropTiles() {
    FTiles.clear();
    // The whole-display copy goes with the tiles, so DisplayedGraphic rebuilds it at the new size.
    FDisplayedGraphic.reset();
}

void TImageScrollBox::PaintDisplayed(QPainter& Painter, const QRect& Area) {
    // The area is clipped to the displayed size. QRect's right and bottom are inclusive, so an
    // area from 0 to 255 touches only tile column 0.
    const QRect r = Area & QRect(0, 0, FDisplayedWidth, FDisplayedHeight);
    if (r.isEmpty()) return;
    for (int row = r.top() / kTileSize; row <= r.bottom() / kTileSize; ++row)
        for (int column = r.left() / kTileSize; column <= r.right() / kTileSize; ++column) {
            const QImage& tile = Tile(column, row);
            const QRect place(column * kTileSize, row * kTileSize, tile.width(), tile.height());
            const QRect part = r & place;
            // Only the part of each tile that overlaps the area is drawn, at the tile's own place.
            Painter.drawImage(part.topLeft(), tile, part.translated(-place.topLeft()));
        }
}

const TDibGraphic& TImageScrollBox::DisplayedGraphic() const {
    // Built lazily at the full displayed size and kept until DropTiles. A display with no size
    // gives an empty graphic.
    if (!FDisplayedGraphic) {
        FDisplayedGraphic = std::make_unique<TDibGraphic>();
        if (FDisplayedWidth > 0 && FDisplayedHeight > 0)
            MakeDisplayedPart(TRect{0, 0, FDisplayedWidth, FDisplayedHeight}, *FDisplayedGraphic);
    }
    return *FDisplayedGraphic;
}

void TImageScrollBox::CenterImage(int32_t W, int32_t H) {
    // The handler is told before and after, because its coordinates depend on FImagePos. Centring
    // uses the box's own size, and a picture at least as large as the box starts at 0.
    HandlerBeforeResize();
    FImagePos.Y = H < height() ? int32_t((height() - H) / 2) : 0;
    FImagePos.X = W < width() ? int32_t((width() - W) / 2) : 0;
    HandlerAfterResize();
}

void TImageScrollBox::PlaceImageChild() {
    // The child's place is the image position minus the scroll offset: scrolled to 100, an image
    // at x 0 sits at -100.
    FImage->move(FImagePos.X - horizontalScrollBar()->value(), FImagePos.Y - verticalScrollBar()->value());
}

void TImageScrollBox::SetHorzBarVisible(bool Visible) {
    setHorizontalScrollBarPolicy(Visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TImageScrollBox::SetVertBarVisible(bool Visible) {
    setVerticalScrollBarPolicy(Visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

bool TImageScrollBox::HorzScrollBarVisible() const {
    return horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

bool TImageScrollBox::VertScrollBarVisible() const { return verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn; }

int TImageScrollBox::ClientWidth() const { return viewport()->width(); }
int TImageScrollBox::ClientHeight() const { return viewport()->height(); }

QWidget* TImageScrollBox::ImageChild() const { return FImage; }

int TImageScrollBox::HorzScrollPosition() const { return horizontalScrollBar()->value(); }
int TImageScrollBox::VertScrollPosition() const { return verticalScrollBar()->value(); }
void TImageScrollBox::SetHorzScrollPosition(int Value) { horizontalScrollBar()->setValue(Value); }
void TImageScrollBox::SetVertScrollPosition(int Value) { verticalScrollBar()->setValue(Value); }

void TImageScrollBox::SetZoomMode(TZoomMode Value) {
    if (Value == FZoomMode) return;
    FZoomMode = Value;
    Redraw(false);
}

void TImageScrollBox::SetZoomPercent(float Value) {
    // Does nothing when no change would result, when there is no picture, or for 0.1% and below.
    // Larger values are capped at FMaxZoomPercent, and the mode becomes zmPercent.
    if ((FZoomMode == zmPercent && Value == FZoomPercent) || Source().IsEmpty() || double(Value) <= 0.1)
        return;
    FLastZoomPercent = FZoomPercent;
    FZoomPercent = double(Value) > FMaxZoomPercent ? float(FMaxZoomPercent) : Value;
    FZoomMode = zmPercent;
    HandlerBeforeResize();
    Redraw(false);
    HandlerAfterResize();
    if (OnZoomChange) OnZoomChange(*this, FZoomPercent);
    FDisplayEditor->Editor().SetZoomFactor(FZoomPercent);
}

// Kept between 100% and 10000%, so a smaller limit becomes 100.
void TImageScrollBox::SetMaxZoomPercent(double Value) { FMaxZoomPercent = std::clamp(Value, 100.0, 10000.0); }

void TImageScrollBox::SetCentered(bool Value) {
    // Acts only in drag mode. A change also turns off the permanent annotations overlay.
    if (Value == FCentered || FMouseMode != mmDrag) return;
    SetAlwaysShowAnnotations(false);
    FCentered = Value;
    HandlerBeforeResize();
    Redraw(false);
    HandlerAfterResize();
}

void TImageScrollBox::SetAntiAliased(bool Value) {
    if (Value == FAntiAliased) return;
    FAntiAliased = Value;
    // Only one-bit pictures are drawn differently, so only they are redrawn.
    if (!Source().IsEmpty() && Source().ImageFormat() == ifBlackWhite) Redraw(false);
}

// Takes effect at the next Redraw.
void TImageScrollBox::SetTransparent(bool Value) { FTransparent = Value; }

QColor TImageScrollBox::BackgroundColor() const { return QColor::fromRgba(FBackgroundColor); }

void TImageScrollBox::SetBackgroundColor(const QColor& Value) { FBackgroundColor = Value.rgba(); }

void TImageScrollBox::HandlerBeforeResize() {
    if (FMouseHandler) FMouseHandler->BeforeResize();
}

void TImageScrollBox::HandlerAfterResize() {
    if (FMouseHandler) FMouseHandler->AfterResize();
}

void TImageScrollBox::ClearRubberband() {
    // Does nothing unless the rubberband handler is active.
    if (auto* band = dynamic_cast<TRubberbandMouseHandler*>(FMouseHandler)) band->ClearSelection();
}

void TImageScrollBox::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    // Skipped while Redraw runs, because Redraw changes the scroll bars and with them the
    // viewport's size.
    if (!FRedrawInProgress) Redraw(false);
}

void TImageScrollBox::scrollContentsBy(int, int) {
    // The offsets passed in are not used; the child's place is worked out from the scroll bars'
    // values.
    PlaceImageChild();
    // Tracking repaints at once so that dragging the thumb shows the picture moving.
    if (FScrollInProgress) FImage->repaint();
}

void TImageScrollBox::ScrollAction(int Action) {
    if (!FScrollInProgress) {
        FScrollInProgress = true;
        if (OnBeginScroll) OnBeginScroll(*this);
    }
    // Steps and pages end at once; a thumb drag ends when the thumb is released.
    if (Action != QAbstractSlider::SliderMove) QTimer::singleShot(0, this, [this] { ScrollEnd(); });
}

void TImageScrollBox::ScrollEnd() {
    // A second end, such as the timer firing after a release, reports nothing.
    if (!FScrollInProgress) return;
    FScrollInProgress = false;
    if (OnEndScroll) OnEndScroll(*this);
}

QPoint TImageScrollBox::DisplayedPoint(const QPointF& ClientPos) const {
    // Viewport coordinates minus the child's position: a press at viewport x 50 with the child at
    // x 100 gives -50, left of the picture.
    return QPoint(int(ClientPos.x()), int(ClientPos.y())) - FImage->pos();
}

bool TImageScrollBox::viewportEvent(QEvent* Event) {
    // Presses beside the picture reach the handler in the same coordinates as those on it.
    switch (Event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(Event);
            const QPoint p = DisplayedPoint(e->position());
            ImageMouseDown(e->button(), e->modifiers(), p.x(), p.y());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(Event);
            const QPoint p = DisplayedPoint(e->position());
            ImageMouseUp(e->button(), e->modifiers(), p.x(), p.y());
            // Unlike a release on the child, a release on the viewport always counts as a click.
            ImageClick();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(Event);
            const QPoint p = DisplayedPoint(e->position());
            ImageMouseMove(e->buttons(), e->modifiers(), p.x(), p.y());
            return true;
        }
        case QEvent::MouseButtonDblClick:
            ImageDblClick();
            return true;
        default:
            return QAbstractScrollArea::viewportEvent(Event);
    }
}

// ---------------------------------------------------------------- mouse

void TImageScrollBox::ImageMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    // The handler sees each event before the callbacks do.
    if (FMouseHandler) FMouseHandler->MouseDown(Button, Shift, X, Y);
    if (OnImageMouseDown) OnImageMouseDown(Button, Shift, X, Y);
}

void TImageScrollBox::ImageMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    if (FMouseHandler) FMouseHandler->MouseUp(Button, Shift, X, Y);
    if (OnImageMouseUp) OnImageMouseUp(Button, Shift, X, Y);
}

void TImageScrollBox::ImageMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y) {
    if (FMouseHandler) FMouseHandler->MouseMove(Buttons, Shift, X, Y);
    if (OnImageMouseMove) OnImageMouseMove(Buttons, Shift, X, Y);
}

void TImageScrollBox::ImageClick() {
    if (FMouseHandler) FMouseHandler->Click();
    if (OnImageClick) OnImageClick(*this);
}

void TImageScrollBox::ImageDblClick() {
    if (FMouseHandler) FMouseHandler->DblClick();
    if (OnImageDblClick) OnImageDblClick(*this);
}

void TImageScrollBox::SetMouseMode(TMouseMode Value) {
    if (Value == FMouseMode) return;
    // Centring goes off first for selecting and annotating. SetCentered acts only while the box is
    // still in drag mode.
    if (Value == mmQuickSelect || Value == mmSelect || Value == mmAnnotate) SetCentered(false);
    // A selection goes with its handler; whoever follows it learns that it is gone.
    ClearRubberband();
    // On leaving annotate mode its marks are kept as a string, for the overlay and for the next
    // annotate handler.
    if (TAnnotationMouseHandler* annotate = AnnotateHandler()) FAnnotationsStr = annotate->SaveToString();
    switch (Value) {
        case mmDrag: SetMouseHandler(std::make_unique<TDragMouseHandler>(*this)); break;
        case mmQuickSelect: SetMouseHandler(std::make_unique<TQuickSelectMouseHandler>(*this)); break;
        case mmSelect: SetMouseHandler(std::make_unique<TRubberbandMouseHandler>(*this)); break;
        // The annotate handler comes with the annotation editor; until then the mode does nothing.
        case mmAnnotate: {
            // A reference is kept because the pointer is moved into SetMouseHandler.
            auto handler = std::make_unique<TAnnotationMouseHandler>(*this);
            TAnnotationMouseHandler& annotate = *handler;
            SetMouseHandler(std::move(handler));
            try {
                // Marks that cannot be read are dropped and reported, and the handler stays in
                // place with no marks.
                annotate.LoadFromString(FAnnotationsStr);
            } catch (const std::exception& e) {
                FAnnotationsStr.clear();
                if (OnAnnotationsError) OnAnnotationsError(e.what());
            }
            break;
        }
        case mmUser:
            // In mmUser no handler is installed, so only the callbacks see the mouse, and the
            // cursor is reset.
            FMouseHandler = nullptr;
            FOwnedMouseHandler.reset();
            FImage->unsetCursor();
            break;
    }
    FMouseMode = Value;
    if (FAlwaysShowAnnotations && Value != mmAnnotate) ShowAnnotationsOverlay();
    else HideAnnotationsOverlay();
}

void TImageScrollBox::SetMouseHandler(std::unique_ptr<TMouseHandler> Handler) {
    // The raw pointer is cleared before the old handler is destroyed, so nothing reaches it while
    // it goes.
    FMouseHandler = nullptr;
    FOwnedMouseHandler = std::move(Handler);
    FMouseHandler = FOwnedMouseHandler.get();
    FMouseHandlerOwnership = true;
}

QCursor TImageScrollBox::ImageCursor() const { return FImage->cursor(); }

void TImageScrollBox::SetImageCursor(const QCursor& Cursor) { FImage->setCursor(Cursor); }

void TImageScrollBox::UpdateDisplayedArea(const QRect& Rect) { FImage->update(Rect); }

void TImageScrollBox::RepaintNow() { viewport()->repaint(); }

void TImageScrollBox::CopyDisplayedRect(const TRect& Rect, TDibGraphic& Dest) const {
    // Only the framed part is made, never the whole display copy.
    MakeDisplayedPart(Rect, Dest);
}

void TImageScrollBox::RubberbandChanged(const TRect& Rect) {
    if (OnRubberbandChange) OnRubberbandChange(Rect);
}

void TImageScrollBox::QuickSelected(const TDibGraphic& Graphic, const TRect& Rect) {
    if (OnQuickSelect) OnQuickSelect(*this, Graphic, Rect);
}

void TImageScrollBox::AnnotationsEdited() {
    if (OnAnnotationsEdited) OnAnnotationsEdited();
}

void TImageScrollBox::PaintOverlay(QPainter& Painter) {
    if (FMouseHandler) FMouseHandler->Paint(Painter);
}

TRubberbandMouseHandler& TImageScrollBox::RubberbandHandler() const {
    auto* band = dynamic_cast<TRubberbandMouseHandler*>(FMouseHandler);
    // Throws unless the rubberband handler is active; every selection command below goes through
    // this check.
    if (!band) throw EVadareduError("Rubberband mouse handler not active");
    return *band;
}

void TImageScrollBox::CopySelectionToClipboard() { RubberbandHandler().CopySelectionToClipBoard(); }

void TImageScrollBox::CropToSelection(TDibGraphic& Target) {
    TRubberbandMouseHandler& band = RubberbandHandler();
    band.CropToSelection(Target);
    band.ClearSelection();
}

void TImageScrollBox::ExtractSelection(TDibGraphic* Dest) { RubberbandHandler().ExtractSelection(Dest); }

void TImageScrollBox::CopyGraphicIntoSelection(const TDibGraphic& Graphic, TDibGraphic& Target) {
    // The selection is taken in source coordinates, and Graphic is stretched to fill it.
    const TRect r = RubberbandHandler().GetSourceSelection();
    Target.Canvas().StretchDraw(r, Graphic);
}

void TImageScrollBox::ZoomToSelection() {
    TRubberbandMouseHandler& band = RubberbandHandler();
    if (!band.SelectionActive()) throw ERubberbandError("A region is not selected");
    const TRect r = band.GetSelection();
    band.ClearSelection();
    const float z = FZoomPercent;
    // A selection spans Left..Right inclusive, hence the +1. At 100% in a box 800 wide, a
    // selection from 0 to 199 gives 400%. The smaller factor keeps the whole selection in view.
    // The scroll positions then scale the selection's corner by the new zoom, read back in case
    // SetZoomPercent capped it, over the old one.
    const float zx = float(width()) / float(r.Right - r.Left + 1) * z;
    const float zy = float(height()) / float(r.Bottom - r.Top + 1) * z;
    SetZoomPercent(std::min(zx, zy));
    SetHorzScrollPosition(int(std::trunc(double(r.Left) * double(FZoomPercent) / double(z))));
    SetVertScrollPosition(int(std::trunc(double(r.Top) * double(FZoomPercent) / double(z))));
}

// ---------------------------------------------------------------- frames and animation

int32_t TImageScrollBox::FrameCount() const { return FPicture->FrameCount(); }

const TDibGraphic& TImageScrollBox::Frames(int32_t FrameNo) const { return FPicture->Frames(FrameNo); }

// 0 means no page was chosen here, so the picture's own current page is reported instead.
int32_t TImageScrollBox::CurrentFrame() const { return FFrame > 0 ? FFrame : FPicture->CurrentFrame(); }

void TImageScrollBox::SetCurrentFrame(int32_t Value) {
    // A value outside 1..FrameCount shows the whole picture again. The shrunk copies are dropped
    // in either case.
    FFrame = Value >= 1 && Value <= FrameCount() ? Value : 0;
    Redraw(true);
}

void TImageScrollBox::SetAnimated(bool Value) {
    if (Value == FAnimated) return;
    // Turning off, or a picture with one page, stops the timer and goes back to the picture
    // itself.
    if (!Value || FrameCount() <= 1) {
        FAnimationTimer->stop();
        FAnimated = false;
        // Back to the page the document works on.
        if (FFrame != 0) {
            FFrame = 0;
            Redraw(true);
        }
        return;
    }
    // The child grows to the largest page, so pages of different sizes all fit.
    int w = FImage->width(), h = FImage->height();
    for (int32_t n = 1; n <= FrameCount(); ++n) {
        w = std::max(w, int(Frames(n).Width()));
        h = std::max(h, int(Frames(n).Height()));
    }
    FImage->resize(w, h);
    FAnimationTimer->setInterval(FAnimationDelayMS);
    FAnimationTimer->start();
    FAnimated = true;
}

void TImageScrollBox::AnimationTimerTick() {
    // With fewer than two pages the tick does nothing, and the timer keeps running.
    if (FrameCount() < 2) return;
    FAnimationTimer->stop();
    // Starts the timer again when the tick ends, even if SetCurrentFrame throws, using the delay
    // set at that moment.
    struct TRestart {
        TImageScrollBox* Box;
        ~TRestart() {
            Box->FAnimationTimer->setInterval(Box->FAnimationDelayMS);
            Box->FAnimationTimer->start();
        }
    } restart{this};
    // After the last page comes page 1 again, and so it does after a current page of 0 or less.
    int32_t next = CurrentFrame() + 1;
    if (next > FrameCount() || next < 1) next = 1;
    SetCurrentFrame(next);
}

// ---------------------------------------------------------------- annotations

TAnnotationMouseHandler* TImageScrollBox::AnnotateHandler() const {
    // Returns the handler only in annotate mode, and only when the installed handler really is the
    // annotate one.
    return FMouseMode == mmAnnotate ? dynamic_cast<TAnnotationMouseHandler*>(FMouseHandler) : nullptr;
}

std::string TImageScrollBox::Annotations() const {
    // While annotating, the handler holds the live marks; otherwise the stored string does.
    if (TAnnotationMouseHandler* annotate = AnnotateHandler()) return annotate->SaveToString();
    return FAnnotationsStr;
}

void TImageScrollBox::SetAnnotations(const std::string& Value) {
    // A string the marks cannot be read from raises before anything is replaced.
    TAnnotationMouseHandler* annotate = AnnotateHandler();
    if (annotate) annotate->LoadFromString(Value);
    FAnnotationsStr = Value;
    // Outside annotate mode the overlay is refreshed from the new string.
    if (!annotate && FAlwaysShowAnnotations) ShowAnnotationsOverlay();
}

void TImageScrollBox::SetAlwaysShowAnnotations(bool Value) {
    FAlwaysShowAnnotations = Value;
    if (Value && FMouseMode != mmAnnotate) ShowAnnotationsOverlay();
    else HideAnnotationsOverlay();
}

void TImageScrollBox::ShowAnnotationsOverlay() {
    TAnnotationsEditor& overlay = FDisplayEditor->Editor();
    // There is nothing to show with no picture or no marks, or while the annotate handler is
    // editing them.
    if (Source().IsEmpty() || FAnnotationsStr.empty() || FMouseMode == mmAnnotate) {
        HideAnnotationsOverlay();
        return;
    }
    // The marks are placed in source pixels and scaled by the zoom.
    overlay.SetDisplayRect(TRect{0, 0, Source().Width(), Source().Height()});
    overlay.SetDisplayResolution(ScreenDotsPerInch());
    overlay.SetZoomFactor(FZoomPercent);
    try {
        overlay.LoadFromString(FAnnotationsStr);
    } catch (const std::exception&) {
        overlay.Clear();  // reported when the file was opened
    }
    overlay.SetAllowEdit(false);
    overlay.SetVisible(true);
}

void TImageScrollBox::HideAnnotationsOverlay() { FDisplayEditor->Editor().SetVisible(false); }

std::string TImageScrollBox::TakeAnnotations(const TDibGraphic& Graphic) {
    // Reads the picture's marks into FAnnotationsStr and test-loads them in a throwaway editor.
    // Returns an empty string when there are none or they load. Otherwise the marks are cleared
    // and the error text is returned.
    FAnnotationsStr = Graphic.Annotations();
    if (FAnnotationsStr.empty()) return "";
    try {
        TAnnotationsEditor probe;
        probe.LoadFromString(FAnnotationsStr);
        return "";
    } catch (const std::exception& e) {
        FAnnotationsStr.clear();
        return e.what();
    }
}

void TImageScrollBox::AnnotationsLoaded(const std::string& Error) {
    // A handler already in annotate mode gets the new marks.
    if (TAnnotationMouseHandler* annotate = AnnotateHandler()) annotate->LoadFromString(FAnnotationsStr);
    if (FAlwaysShowAnnotations && FMouseMode != mmAnnotate) ShowAnnotationsOverlay();
    if (!Error.empty() && OnAnnotationsError) OnAnnotationsError(Error);
}

// Adds a mark through the annotate handler. Returns nullptr outside annotate mode or when the
// graphic is empty.
template <class T>
static T* AddMark(TImageScrollBox& View, T* (TAnnotationMouseHandler::*Add)()) {
    TAnnotationMouseHandler* annotate = View.AnnotateHandler();
    if (!annotate || View.Graphic().IsEmpty()) return nullptr;
    return (annotate->*Add)();
}

TStickNoteMark* TImageScrollBox::AddNote() { return AddMark(*this, &TAnnotationMouseHandler::AddNote); }
TTextMark* TImageScrollBox::AddText() { return AddMark(*this, &TAnnotationMouseHandler::AddText); }
TRectangleMark* TImageScrollBox::AddRectangle() { return AddMark(*this, &TAnnotationMouseHandler::AddRectangle); }
TLineMark* TImageScrollBox::AddLine() { return AddMark(*this, &TAnnotationMouseHandler::AddLine); }
TImageMark* TImageScrollBox::AddImage() { return AddMark(*this, &TAnnotationMouseHandler::AddImage); }

// Does nothing outside annotate mode or when Target is empty. Any other format is first converted
// to true colour in place, keeping Target's class, before the marks are burnt in.
void TImageScrollBox::BurnAnnotations(TDibGraphic& Target) {
    TAnnotationMouseHandler* annotate = AnnotateHandler();
    if (!annotate || Target.IsEmpty()) return;
    if (Target.ImageFormat() != ifTrueColor) {
        std::unique_ptr<TDibGraphic> converted = CreateConvertedGraphic(Target, ifTrueColor, Target.ClassType());
        Target.AssignMove(*converted);
    }
    annotate->Burn(Target);
}

}  // namespace tessarin
