// The PNG writer: the picture's rows filtered on all cores and compressed with libdeflate, which
// takes a third of zlib's time at the same level. It writes any size PNG allows (libpng, under
// FreeImage's writer, refused more than a million rows or columns).
#pragma once

#include <string>

#include "image/dib_graphic.h"
#include "image/progress.h"

namespace tessarin {

inline constexpr int32_t kPngInterlaceMaxSide = 1000000;

struct TPngEncodeOptions {
    int CompressionLevel = 6;  // zlib's 0..9, the same in libdeflate
    bool Interlaced = false;   // Adam7
    bool Transparent = false;  // pixels of Key colour transparent
    TRgb Key{};
    std::string Annotations;   // a tEXt chunk under AnnotationsKey when not empty
    const char* AnnotationsKey = "";
};

// Writes Picture as a PNG of its own pixel format (grey ramps as grey, other palettes as indexed
// colour of 1, 4 or 8 bits, true colour as 8-bit RGB, or RGBA with the key colour transparent)
// with its resolution.
void EncodePng(const TDibGraphic& Picture, TStream& Stream, const TPngEncodeOptions& Options,
               const TVadareduProgressEvent& Progress = {});

}  // namespace tessarin
