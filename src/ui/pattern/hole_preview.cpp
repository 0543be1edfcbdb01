/*
 * Renders a punched sheet, its holes and its narrow-bridge marks into an image, and shows it in a
 * scrollable, zoomable view that is dragged by mouse. PaintHolePreview maps sheet units (y up) to
 * pixels from a given left/top origin and scale, fills the sheet, and adds holes no more than two
 * pixels across as area coverage in a float buffer blended into the pixels. It then draws the
 * larger holes as anti-aliased discs and the marks as red lines with dots. RenderHolePreview sizes
 * an image to fit the sheet and all holes. THolePreview repaints only its viewport, taking the
 * origin from the scroll bars, at Scale() = zoom percent / 100 / FFactor pixels per sheet unit.
 */
#include "ui/pattern/hole_preview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tessarin {

namespace {

const QColor kLight(236, 236, 232);
const QColor kDark(28, 28, 30);
const QColor kOutside(150, 150, 150);
const QColor kMark(220, 0, 0);
constexpr double kMinZoom = 1.0, kMaxZoom = 5000.0;

}  // namespace

void PaintHolePreview(QImage& Target, const TPatternHoles& Holes, const std::vector<TBridgeMark>& Marks,
                      double Left, double Top, double Scale, const THolePreviewLook& Look) {
    // Inverted swaps the sheet and hole colours.
    const QColor sheet = Look.Inverted ? kDark : kLight;
    const QColor hole = Look.Inverted ? kLight : kDark;
    Target.fill(Look.ThroughHoles ? QColor(Qt::transparent) : kOutside);
    // Sheet coordinates (mm, y up) to pixels.
    auto toX = [&](double X) { return (X - Left) * Scale; };
    // y is flipped: Top maps to row 0, so a point 1 unit below Top at scale 4 lands on y = 4.
    auto toY = [&](double Y) { return (Top - Y) * Scale; };
    {
        QPainter p(&Target);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(QPointF(toX(Holes.SheetLeft), toY(Holes.SheetBottom + Holes.SheetHeight)),
                          QPointF(toX(Holes.SheetLeft + Holes.SheetWidth), toY(Holes.SheetBottom))),
                   sheet);
    }
    const int w = Target.width(), h = Target.height();
    // A hole a pixel or two wide is drawn by the area it covers: its disc's area spread over the
    // four pixels around its centre. That is what an anti-aliased disc of that size comes to, at
    // a fraction of the cost, and a whole sheet at a small zoom has hundreds of thousands.
    const bool coverage = Target.format() == QImage::Format_RGB32 || Target.format() == QImage::Format_ARGB32_Premultiplied;
    constexpr double kSmall = 2.0;  // pixels across
    std::vector<float> cover;
    std::vector<const TPatternHoles::THole*> large;
    for (const TPatternHoles::THole& c : Holes.Holes) {
        // The radius is at least half a pixel, so every hole leaves a mark.
        const double r = std::max(double(c.Diameter) / 2 * Scale, 0.5);
        const double x = toX(c.X), y = toY(c.Y);
        // Holes wholly outside the image are skipped.
        if (x + r < 0 || y + r < 0 || x - r > w || y - r > h) continue;
        // Coverage writes QRgb values straight into scan lines, so it is used only for the two
        // 32-bit formats.
        if (!coverage || 2 * r > kSmall) {
            large.push_back(&c);
            continue;
        }
        // One float per pixel, allocated only when the first small hole turns up.
        if (cover.empty()) cover.assign(size_t(w) * size_t(h), 0.0f);
        const double area = 3.14159265358979 * r * r;
        // Pixel centres lie at +0.5, so the shift makes a hole centred on a pixel put all its area
        // there: x 10.5 gives tx 0 and all of it on column 10, while x 11.0 gives tx 0.5 and half
        // each to columns 10 and 11. The four weights sum to 1, so the area is kept.
        const double fx = x - 0.5, fy = y - 0.5;
        const double ix = std::floor(fx), iy = std::floor(fy);
        const double tx = fx - ix, ty = fy - iy;
        const double weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
        for (int k = 0; k < 4; ++k) {
            // Bit 0 of k picks the right column, bit 1 the lower row.
            const int px = int(ix) + (k & 1), py = int(iy) + (k >> 1);
            if (px >= 0 && py >= 0 && px < w && py < h) cover[size_t(py) * size_t(w) + size_t(px)] += float(area * weights[k]);
        }
    }
    if (!cover.empty()) {
        const QRgb holeRgb = hole.rgb();
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(Target.scanLine(y));
            const float* c = cover.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                if (c[x] <= 0) continue;
                // Coverage is capped at 1 and scaled to 0..256: 0.25 gives a = 64, so the pixel
                // keeps 192/256 of its colour and takes 64/256 of the hole colour.
                const int a = int(std::min(c[x], 1.0f) * 256.0f), keep = 256 - a;
                const QRgb v = row[x];
                // For through holes all four channels fade towards zero instead of towards the
                // hole colour.
                if (Look.ThroughHoles)
                    row[x] = qRgba(qRed(v) * keep >> 8, qGreen(v) * keep >> 8, qBlue(v) * keep >> 8, qAlpha(v) * keep >> 8);
                else
                    row[x] = qRgb((qRed(v) * keep + qRed(holeRgb) * a) >> 8, (qGreen(v) * keep + qGreen(holeRgb) * a) >> 8,
                                  (qBlue(v) * keep + qBlue(holeRgb) * a) >> 8);
            }
        }
    }
    QPainter p(&Target);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hole);
    // In Clear mode the large holes are punched through rather than painted.
    if (Look.ThroughHoles) p.setCompositionMode(QPainter::CompositionMode_Clear);
    for (const TPatternHoles::THole* c : large) {
        const double r = std::max(double(c->Diameter) / 2 * Scale, 0.5);
        p.drawEllipse(QPointF(toX(c->X), toY(c->Y)), r, r);
    }
    // Restored so the marks are drawn over the picture as usual.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!Look.ShowMarks || Marks.empty()) return;
    // A red line across each narrow bridge, from centre to centre, with a dot where it is.
    QPen pen(kMark, std::clamp(Scale * 0.4, 1.5, 4.0));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(kMark);
    const double dot = std::clamp(Scale * 0.6, 1.5, 6.0);
    for (const TBridgeMark& m : Marks) {
        const QPointF a(toX(m.X1), toY(m.Y1)), b(toX(m.X2), toY(m.Y2));
        // A mark is skipped when its segment lies more than a dot's radius beyond any side of the
        // image.
        if (std::max(a.x(), b.x()) < -dot || std::max(a.y(), b.y()) < -dot || std::min(a.x(), b.x()) > w + dot ||
            std::min(a.y(), b.y()) > h + dot)
            continue;
        p.drawLine(a, b);
        p.drawEllipse((a + b) / 2, dot, dot);
    }
}

QImage RenderHolePreview(const TPatternHoles& Holes, const std::vector<TBridgeMark>& Marks, double Scale,
                         const THolePreviewLook& Look) {
    double left = Holes.SheetLeft, right = Holes.SheetLeft + Holes.SheetWidth;
    double bottom = Holes.SheetBottom, top = Holes.SheetBottom + Holes.SheetHeight;
    for (const TPatternHoles::THole& c : Holes.Holes) {
        // The extent grows to take in holes reaching past the sheet's edges.
        left = std::min(left, double(c.X - c.Diameter / 2)), right = std::max(right, double(c.X + c.Diameter / 2));
        bottom = std::min(bottom, double(c.Y - c.Diameter / 2)), top = std::max(top, double(c.Y + c.Diameter / 2));
    }
    // At least one pixel each way, rounded up so the last partial pixel is kept.
    QImage image(std::max(1, int(std::ceil((right - left) * Scale))), std::max(1, int(std::ceil((top - bottom) * Scale))),
                 QImage::Format_RGB32);
    PaintHolePreview(image, Holes, Marks, left, top, Scale, Look);
    return image;
}

THolePreview::THolePreview(QWidget* Parent) : QAbstractScrollArea(Parent) {
    setObjectName(QStringLiteral("HolePreview"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::OpenHandCursor);
}

void THolePreview::SetPattern(std::shared_ptr<const TPatternHoles> Holes, std::vector<TBridgeMark> Marks,
                              double Factor) {
    FHoles = std::move(Holes);
    FMarks = std::move(Marks);
    // A factor of zero or less is taken as 1, so Scale() never divides by zero.
    FFactor = Factor > 0 ? Factor : 1.0;
    FExtent = {};
    if (FHoles) {
        const TPatternHoles& h = *FHoles;
        FExtent = QRectF(QPointF(h.SheetLeft, h.SheetBottom), QSizeF(h.SheetWidth, h.SheetHeight));
        for (const TPatternHoles::THole& c : h.Holes)
            FExtent = FExtent.united(QRectF(c.X - c.Diameter / 2, c.Y - c.Diameter / 2, c.Diameter, c.Diameter));
    }
    // Each new pattern starts fitted to the window.
    FitToWindow();
}

// Example: zoom 100 with a factor of 0.5 gives 2 pixels per sheet unit.
double THolePreview::Scale() const { return FZoomPercent / 100.0 / FFactor; }


void THolePreview::FitToWindow() {
    FFit = true;
    const QRectF e = Extent();
    const QSize v = viewport()->size();
    // With an empty extent or viewport the zoom falls back to 100 percent.
    if (e.isEmpty() || v.isEmpty()) {
        FZoomPercent = 100.0;
    } else {
        // The smaller ratio makes the whole extent fit: a 300 by 100 extent in a 600 by 400
        // viewport gives 2, taken from the width.
        const double scale = std::min(v.width() / e.width(), v.height() / e.height());
        FZoomPercent = std::clamp(scale * FFactor * 100.0, kMinZoom, kMaxZoom);
    }
    UpdateScrollBars();
    viewport()->update();
}

void THolePreview::SetZoomPercent(double Value) {
    const QSize v = viewport()->size();
    // Keep the middle of the view where it is.
    const double oldScale = Scale();
    // The viewport's middle in sheet units at the old scale; after zooming the scroll bars are set
    // to put the same point in the middle again.
    const double cx = (horizontalScrollBar()->value() + v.width() / 2.0) / oldScale;
    const double cy = (verticalScrollBar()->value() + v.height() / 2.0) / oldScale;
    // A chosen zoom ends fitting, so later resizes keep it.
    FFit = false;
    FZoomPercent = std::clamp(Value, kMinZoom, kMaxZoom);
    UpdateScrollBars();
    horizontalScrollBar()->setValue(int(std::lround(cx * Scale() - v.width() / 2.0)));
    verticalScrollBar()->setValue(int(std::lround(cy * Scale() - v.height() / 2.0)));
    viewport()->update();
}

void THolePreview::SetInverted(bool Value) {
    FLook.Inverted = Value;
    viewport()->update();
}

void THolePreview::SetShowMarks(bool Value) {
    FLook.ShowMarks = Value;
    viewport()->update();
}

void THolePreview::UpdateScrollBars() {
    const QRectF e = Extent();
    const QSize v = viewport()->size();
    const int w = int(std::ceil(e.width() * Scale())), h = int(std::ceil(e.height() * Scale()));
    // The scroll range is the content's size beyond the viewport, or 0 when the content fits.
    horizontalScrollBar()->setRange(0, std::max(0, w - v.width()));
    verticalScrollBar()->setRange(0, std::max(0, h - v.height()));
    horizontalScrollBar()->setPageStep(v.width());
    verticalScrollBar()->setPageStep(v.height());
}

void THolePreview::paintEvent(QPaintEvent*) {
    QPainter out(viewport());
    if (!FHoles) {
        out.fillRect(viewport()->rect(), Qt::white);
        return;
    }
    const QRectF e = Extent();
    const double scale = Scale();
    const QSize v = viewport()->size();
    // A sheet smaller than the view stands in its middle.
    const int w = int(std::ceil(e.width() * scale)), h = int(std::ceil(e.height() * scale));
    // A dimension that fits is centred; otherwise the content is shifted left or up by the scroll
    // value.
    const double shiftX = w < v.width() ? (v.width() - w) / 2.0 : -horizontalScrollBar()->value();
    const double shiftY = h < v.height() ? (v.height() - h) / 2.0 : -verticalScrollBar()->value();
    QImage image(v.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // In the extent's rectangle the smaller y is top(), so bottom() is the highest sheet y, which
    // PaintHolePreview takes as the top row; the shifts are turned back into sheet units by
    // dividing by the scale.
    PaintHolePreview(image, *FHoles, FMarks, e.left() - shiftX / scale, e.bottom() + shiftY / scale, scale, FLook);
    out.drawImage(0, 0, image);
}

void THolePreview::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    // In fit mode a resize refits; otherwise only the scroll ranges follow the new size.
    if (FFit) FitToWindow();
    else UpdateScrollBars();
}

// Painting reads the scroll bars' values, so scrolling only needs a repaint.
void THolePreview::scrollContentsBy(int, int) { viewport()->update(); }

void THolePreview::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return;
    FDragging = true;
    FDragFrom = Event->position().toPoint();
    viewport()->setCursor(Qt::ClosedHandCursor);
}

void THolePreview::mouseMoveEvent(QMouseEvent* Event) {
    if (!FDragging) return;
    const QPoint now = Event->position().toPoint();
    const QPoint delta = now - FDragFrom;
    FDragFrom = now;
    // The content moves with the mouse; setValue keeps the values inside the scroll bars' ranges.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
}

void THolePreview::mouseReleaseEvent(QMouseEvent*) {
    FDragging = false;
    viewport()->setCursor(Qt::OpenHandCursor);
}

void THolePreview::mouseDoubleClickEvent(QMouseEvent*) { emit DoubleClicked(); }

}  // namespace tessarin
