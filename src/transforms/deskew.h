// Automatic deskew of scanned black-and-white pages: the skew detector measures the slope of the
// text lines in windows across the page, and the page is turned straight by that angle.
#pragma once

#include <cstdint>
#include <vector>

#include "transforms/geometric_transforms.h"

namespace tessarin {

// Skew of the text lines of a 1-bit picture (0 bits are ink) in degrees, positive when the lines
// rise to the right; 0 when the page gives no usable windows. Angles beyond +-MaxAngle are dropped.
double DetectSkew(const TDibGraphic& Picture, double MaxAngle);

// Deskew transform: measures the skew of an ifBlackWhite page and turns it straight within the
// same size. Other formats are left as they are. Angle, BackgroundColor and OnProgress are unused.
class TNBDeskewTransform : public TRotateTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TNBDeskewTransform)
    static constexpr double MaxAngle = 15.0;

    void Apply(TDibGraphic& DibGraphic) override;
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;
};

namespace deskew_detail {

// Angle in degrees of the slope along which parallel lines through the window (Left..Right,
// Top..Bottom - 1) of a 1-bit picture alternate most clearly between ink and gaps; 0 when no
// slope stands out.
float WindowLineAngle(const TDibGraphic& Picture, int32_t Left, int32_t Right, int32_t Top, int32_t Bottom);

// The skew from the window angles: fewer than two give 0; angles with almost no neighbour within
// half a degree are rejected; the rest are averaged and a result within 0.1 degrees of 0 is 0.
double CombineWindowAngles(std::vector<float> Angles);

}  // namespace deskew_detail

}  // namespace tessarin
