// TPatternLayer: the live pattern drawn over the picture in the main view, at the view's zoom:
// the holes at their real diameters on a light sheet (or the picture seen through them), with
// the fabrication marks in red. It draws with the true preview's painter.
#pragma once

#include <QRect>

#include <memory>
#include <vector>

#include "punch/fabrication_report.h"
#include "punch/hole_pattern.h"
#include "ui/pattern/hole_preview.h"

class QPainter;

namespace tessarin {

struct TLivePattern;

class TPatternLayer {
public:
    void SetPattern(const TLivePattern& Pattern);
    void Clear();
    bool HasPattern() const { return FHoles != nullptr; }
    const TPatternHoles* Holes() const { return FHoles.get(); }

    THolePreviewLook Look;

    // Paints the part Area of the layer (displayed-picture pixels) with Zoom displayed pixels per
    // picture pixel.
    void Paint(QPainter& Painter, const QRect& Area, double Zoom) const;

private:
    std::shared_ptr<const TPatternHoles> FHoles;
    std::vector<TBridgeMark> FMarks;
    double FFactor = 1;
    double FHeight = 0;  // the picture's height in pixels: the drawing's Y reference
};

}  // namespace tessarin
