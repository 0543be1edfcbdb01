// The fast road for the common PNG files: libpng decodes 8-bit grey and colour and palette
// pictures without transparency straight into the picture's rows, without FreeImage's bitmap and
// conversions. Every other file (alpha,
// transparency, 16 bits, a gamma that libpng would correct, damage) goes to FreeImage, whose
// pixels, messages and fallback decoder stay what they were.
#pragma once

#include <cstdint>

#include "image/dib_graphic.h"

namespace tessarin {

// Decodes the PNG file at the stream's position into Target (its pixels, resolution and the
// "Annotations" text) when it is one the fast road takes, and returns true. Returns false with
// Target and the stream's position unchanged otherwise. The size checks of CheckPngChunks must
// have passed; the memory for the picture is checked here.
bool LoadCommonPng(TStream& Stream, TDibGraphic& Target);

}  // namespace tessarin
