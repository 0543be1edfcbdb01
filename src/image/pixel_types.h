// Pixel formats and colour values.
#pragma once

#include <cstdint>
#include <string>

namespace tessarin {

enum TImageFormat : int {
    ifBlackWhite = 0,
    ifGray16 = 1,
    ifGray256 = 2,
    ifColor16 = 3,
    ifColor256 = 4,
    ifTrueColor = 5,
};

// Four bytes Blue, Green, Red, Filler: the layout of an RGBQUAD.
struct TRgb {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Filler = 0;

    // As a 32-bit number: Red in bits 16..23, Green 8..15, Blue 0..7, Filler 24..31.
    uint32_t AsUInt32() const {
        return uint32_t(Blue) | (uint32_t(Green) << 8) | (uint32_t(Red) << 16) | (uint32_t(Filler) << 24);
    }
    friend bool operator==(const TRgb&, const TRgb&) = default;
};
static_assert(sizeof(TRgb) == 4);

inline TRgb MakeRgb(uint8_t Red, uint8_t Green, uint8_t Blue) { return TRgb{Blue, Green, Red, 0}; }

// Colour value of drawing functions: red in the low byte (a COLORREF).
using TColorRef = uint32_t;
constexpr TColorRef CLR_INVALID = 0xFFFFFFFFu;
inline TColorRef RgbToColorRef(TRgb c) { return uint32_t(c.Red) | (uint32_t(c.Green) << 8) | (uint32_t(c.Blue) << 16); }
inline TColorRef MakeColorRef(uint8_t Red, uint8_t Green, uint8_t Blue) { return RgbToColorRef(MakeRgb(Red, Green, Blue)); }
inline TRgb ColorRefToRgb(TColorRef c) { return MakeRgb(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)); }

// Display name of a pixel format; empty for an unknown value.
std::string ImageFormatDescription(int ImageFormat);

// Bits per pixel of a format; raises "Internal error: Invalid image format" for other values.
int ImageFormatBitCount(int ImageFormat);

inline bool IsPaletteFormat(TImageFormat f) { return f != ifTrueColor; }

// Bytes of one row padded to a multiple of 4.
inline int32_t RowSize(int32_t Width, int BitCount) { return int32_t(((int64_t(Width) * BitCount + 31) / 32) * 4); }

}  // namespace tessarin
