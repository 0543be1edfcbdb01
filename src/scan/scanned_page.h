// A page as a scanner delivered it (top-down rows of grey or RGB samples at 1, 8 or 16 bits) and
// its conversion into the packed DIB of the pixel format that was asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "image/dib_graphic.h"

namespace tessarin {

struct TScannedPage {
    int32_t Width = 0;
    int32_t Height = 0;
    int Channels = 1;  // 1: grey, 3: red, green, blue interleaved
    int Depth = 8;     // bits per sample: 1 (1 = black, as SANE sends line art), 8 or 16 (host order)
    int32_t BytesPerLine = 0;
    std::vector<uint8_t> Data;  // Height rows of BytesPerLine bytes, top row first
};

// The page in Format as a packed DIB with the given resolution. Black and white from more than
// one bit is thresholded (a sample below Threshold is black); grey from colour uses the luminance;
// the 16 and 256 colour formats get an optimised palette.
TDibHandle ScannedPageToDib(const TScannedPage& Page, TImageFormat Format, uint8_t Threshold, uint16_t XDpi,
                            uint16_t YDpi);

}  // namespace tessarin
