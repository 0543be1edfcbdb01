// PNG files of more than a million rows or columns. libpng keeps a default limit of 1,000,000 on
// both sides, and FreeImage's PNG writer, which leaves it as it is, refuses such pictures (the
// 140 x 1,048,576 simulation of a tall pattern failed after its whole run); PNG itself allows
// 2^31 - 1. libspng writes them.
#pragma once

#include <string>

#include "image/dib_graphic.h"

namespace tessarin {

inline constexpr int32_t kFreeImagePngMaxSide = 1000000;

struct TPngEncodeOptions {
    int CompressionLevel = 6;  // zlib's 0..9
    bool Transparent = false;  // pixels of Key colour transparent
    TRgb Key{};
    std::string Annotations;   // a tEXt chunk under AnnotationsKey when not empty
    const char* AnnotationsKey = "";
};

// Writes Picture as a non-interlaced PNG of its own pixel format (palette pictures as indexed
// colour of 1, 4 or 8 bits, true colour as 8-bit RGB) with its resolution, row by row.
void EncodePng(const TDibGraphic& Picture, TStream& Stream, const TPngEncodeOptions& Options);

}  // namespace tessarin
