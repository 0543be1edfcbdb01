// TCanvas: the drawing surface over a picture's own pixels. Colours are COLORREFs (red in
// the low byte); on palette pictures every colour drawn is mapped to the nearest palette entry.
#pragma once

#include "image/geometry.h"
#include "image/pixel_types.h"

namespace tessarin {

class TDibGraphic;

enum class TStretchMode {
    smColorOnColor,  // nearest pixel: rows and columns a shrink drops are left out
    smHalftone,      // averaging of the source pixels that fall into each destination pixel
};

enum class TBrushStyle { bsSolid, bsClear };

class TCanvas {
public:
    explicit TCanvas(TDibGraphic& Target) : FTarget(Target) {}

    TDibGraphic& Target() const { return FTarget; }

    // Colour of a pixel; palette pictures give the palette colour, outside gives CLR_INVALID.
    TColorRef Pixels(int32_t X, int32_t Y) const;
    void SetPixels(int32_t X, int32_t Y, TColorRef Color);

    TColorRef PenColor = 0;                    // black
    TColorRef BrushColor = 0x00FFFFFF;         // white
    TBrushStyle BrushStyle = TBrushStyle::bsSolid;
    TStretchMode StretchMode = TStretchMode::smColorOnColor;

    // Fills Rect (right and bottom exclusive) with the brush colour; clipped to the picture.
    void FillRect(const TRect& Rect);
    // Ellipse inscribed in Rect (right and bottom exclusive): outline with the pen, inside with the brush.
    void Ellipse(const TRect& Rect);
    void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) { Ellipse(TRect{X1, Y1, X2, Y2}); }

    // Copies Source stretched into Dest with the current stretch mode.
    void StretchDraw(const TRect& Dest, const TDibGraphic& Source);
    // Copies the part SourceRect of Source stretched into Dest.
    void StretchDraw(const TRect& Dest, const TDibGraphic& Source, const TRect& SourceRect);
    // Stretched copy in which Source's pixels of exactly TransparentColor leave the canvas as it was.
    void TransparentStretchDraw(const TRect& Dest, const TDibGraphic& Source, TRgb TransparentColor);

private:
    TDibGraphic& FTarget;
};

}  // namespace tessarin
