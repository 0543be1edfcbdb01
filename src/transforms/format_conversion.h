// Pixel format conversion: TImageFormatTransform, with an optimised palette and error diffusion,
// and CreateConvertedGraphic for file formats that write only some pixel formats.
#pragma once

#include <memory>

#include "image/dib_graphic.h"
#include "image/palette.h"
#include "transforms/image_transform.h"

namespace tessarin {

class TImageFormatTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TImageFormatTransform)

    // Converts only when the picture's format differs from ImageFormat.
    void Apply(TDibGraphic& DibGraphic) override;
    // Converts always, also to the source's own format.
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;

    TImageFormat ImageFormat() const { return FImageFormat; }
    void SetImageFormat(TImageFormat Value) { FImageFormat = Value; }
    // Palette of the 16- and 256-colour targets; after a run, the palette that run built or defaulted.
    const TMaxLogPalette& Palette() const { return FPalette; }
    void SetPalette(const TMaxLogPalette& Value) { FPalette = Value; }
    bool Quantize() const { return FQuantize; }
    void SetQuantize(bool Value) { FQuantize = Value; }
    bool Dither() const { return FDither; }
    void SetDither(bool Value) { FDither = Value; }

private:
    void Diffuse(const TDibGraphic& Source, TDibGraphic& Dest);

    TImageFormat FImageFormat = ifTrueColor;
    TMaxLogPalette FPalette{};
    bool FQuantize = true;
    bool FDither = true;
};

// A new picture of class GraphicClass holding Graphic in ImageFormat: a plain copy when the format
// already matches, else converted with an optimised palette and error diffusion. The caller owns it.
std::unique_ptr<TDibGraphic> CreateConvertedGraphic(const TDibGraphic& Graphic, TImageFormat ImageFormat,
                                                    TDibGraphicClass GraphicClass);

}  // namespace tessarin
