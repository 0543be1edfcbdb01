// Palettes: the logical palette record, the default palettes and the nearest-colour finder.
#pragma once

#include <array>
#include <cstdint>

#include "image/pixel_types.h"

namespace tessarin {

struct TPaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

struct TMaxLogPalette {
    uint16_t palVersion = 0;
    uint16_t palNumEntries = 0;
    std::array<TPaletteEntry, 256> palPalEntry{};
    friend bool operator==(const TMaxLogPalette&, const TMaxLogPalette&) = default;
};

// The default palette of a palette format; raises "Internal error: Invalid image format" otherwise.
const TMaxLogPalette& DefaultPalette(TImageFormat Format);

// Finds the palette index nearest to a colour, with a direct-mapped cache.
class TRgbToPaletteConverter {
public:
    static constexpr int CacheSize = 1020;
    struct TCacheEntry {
        uint32_t Color = 0;
        uint16_t Index = 0xFFFF;
    };

    explicit TRgbToPaletteConverter(const TMaxLogPalette* Palette) : pPalette(Palette) {}
    int GetIndex(TRgb Color);
    // Forgets cached answers (after the palette changed in place).
    void ResetCache();

    const TMaxLogPalette* pPalette;
    std::array<TCacheEntry, CacheSize> Cache{};
    int32_t Hits = 0;
    int32_t Misses = 0;
};

// Index of the nearest entry without the cache: first of equals wins.
int NearestPaletteIndex(const TMaxLogPalette& Palette, TRgb Color);

}  // namespace tessarin
