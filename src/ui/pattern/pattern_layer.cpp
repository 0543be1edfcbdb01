#include "ui/pattern/pattern_layer.h"

#include <QImage>
#include <QPainter>

#include "ui/pattern/pattern_job.h"

namespace tessarin {

void TPatternLayer::SetPattern(const TLivePattern& Pattern) {
    FHoles = Pattern.Holes;
    FMarks = Pattern.Report.Marks;
    FFactor = Pattern.Settings.Factor();
    FHeight = double(Pattern.Height);
}

void TPatternLayer::Clear() {
    FHoles.reset();
    FMarks.clear();
}

void TPatternLayer::Paint(QPainter& Painter, const QRect& Area, double Zoom) const {
    if (!FHoles || Area.isEmpty() || !(Zoom > 0)) return;
    // Drawing millimetres to displayed pixels: a pixel of the picture is Factor mm, and the
    // drawing's Y runs up from the picture's height.
    const double scale = Zoom / FFactor;
    QImage image(Area.size(), Look.ThroughHoles ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    PaintHolePreview(image, *FHoles, FMarks, Area.left() / scale, FHeight - Area.top() / scale, scale, Look);
    Painter.drawImage(Area.topLeft(), image);
}

}  // namespace tessarin
