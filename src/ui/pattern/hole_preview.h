// THolePreview: the punched sheet drawn from the holes themselves, at their real diameters and
// at any zoom, anti-aliased, with the fabrication marks (narrow bridges, overlapping holes) in
// red on a layer of its own. Unlike the simulation picture it leaves no hole out.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include <memory>
#include <vector>

#include "punch/fabrication_report.h"
#include "punch/hole_pattern.h"

namespace tessarin {

struct THolePreviewLook {
    bool Inverted = false;   // light holes in a dark sheet, as the sheet looks against the light
    bool ShowMarks = true;
    // The holes left transparent instead of drawn, so that what lies under the sheet shows.
    bool ThroughHoles = false;
};

// The sheet area Source (mm, DXF coordinates: y up) drawn into Target, Scale pixels per mm,
// Source's top-left corner at Target's (0, 0). A hole is at least a pixel wide, so that none
// vanishes at a small zoom.
void PaintHolePreview(QImage& Target, const TPatternHoles& Holes, const std::vector<TBridgeMark>& Marks,
                      double Left, double Top, double Scale, const THolePreviewLook& Look);

// The whole sheet (with the holes that reach over its edge) at Scale pixels per mm.
QImage RenderHolePreview(const TPatternHoles& Holes, const std::vector<TBridgeMark>& Marks, double Scale,
                         const THolePreviewLook& Look);

class THolePreview : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit THolePreview(QWidget* Parent = nullptr);

    void SetPattern(std::shared_ptr<const TPatternHoles> Holes, std::vector<TBridgeMark> Marks, double Factor);
    const TPatternHoles* Holes() const { return FHoles.get(); }
    double Factor() const { return FFactor; }  // mm per pixel of the picture

    // Percent of the picture's pixels, as in the simulation picture's view; the first pattern
    // and every new one are shown whole.
    double ZoomPercent() const { return FZoomPercent; }
    void SetZoomPercent(double Value);
    void FitToWindow();

    const THolePreviewLook& Look() const { return FLook; }
    void SetInverted(bool Value);
    void SetShowMarks(bool Value);

signals:
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;

private:
    double Scale() const;  // pixels per mm
    QRectF Extent() const { return FExtent; }  // mm, DXF coordinates: the sheet and every hole
    void UpdateScrollBars();

    std::shared_ptr<const TPatternHoles> FHoles;
    std::vector<TBridgeMark> FMarks;
    double FFactor = 1.0;
    QRectF FExtent;
    double FZoomPercent = 100.0;
    bool FFit = true;
    THolePreviewLook FLook;
    QPoint FDragFrom;
    bool FDragging = false;
};

}  // namespace tessarin
