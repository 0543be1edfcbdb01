/*
 * Builds the fixed default palette of each palette image format once, on first use, and maps RGB
 * colours to the nearest palette entry by squared RGB distance. The mapping is done either by a
 * full scan or through a converter that remembers recent answers in a small direct-mapped cache.
 */
#include "image/errors.h"
#include "image/palette.h"

namespace tessarin {

namespace {

constexpr uint8_t kColor16[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

void Set(TMaxLogPalette& p, int i, uint8_t r, uint8_t g, uint8_t b) { p.palPalEntry[size_t(i)] = {r, g, b, 0}; }

// Entry 0 is left black by the record's default entries.
TMaxLogPalette MakeBlackWhite() {
    TMaxLogPalette p;
    p.palVersion = 0x300;
    p.palNumEntries = 2;
    Set(p, 1, 255, 255, 255);
    return p;
}

TMaxLogPalette MakeGray(int count, int step) {
    TMaxLogPalette p;
    p.palVersion = 0x300;
    p.palNumEntries = uint16_t(count);
    // With count 16 and step 17 the grey levels run 0, 17, ... 255; with count 256 and step 1,
    // every level from 0 to 255 appears once.
    for (int i = 0; i < count; ++i) Set(p, i, uint8_t(i * step), uint8_t(i * step), uint8_t(i * step));
    return p;
}

TMaxLogPalette MakeColor16() {
    TMaxLogPalette p;
    p.palVersion = 0x300;
    p.palNumEntries = 16;
    for (int i = 0; i < 16; ++i) Set(p, i, kColor16[i][0], kColor16[i][1], kColor16[i][2]);
    return p;
}

TMaxLogPalette MakeColor256() {
    // Starts from the 16 colours, then fills 16..31 with greys and 32..247 with nine rings of 24
    // hues, overwrites a few single entries and ends with eight blacks.
    TMaxLogPalette p = MakeColor16();
    p.palNumEntries = 256;
    constexpr uint8_t greys[16] = {0, 20, 32, 44, 56, 69, 81, 97, 113, 130, 146, 162, 182, 203, 227, 255};
    for (int i = 0; i < 16; ++i) Set(p, 16 + i, greys[i], greys[i], greys[i]);
    Set(p, 30, 227, 179, 179);
    constexpr uint8_t levels[9][5] = {
        {0, 65, 125, 190, 255}, {125, 158, 190, 223, 255}, {182, 199, 219, 235, 255},
        {0, 28, 56, 85, 113},   {56, 69, 85, 97, 113},     {81, 89, 97, 105, 113},
        {0, 16, 32, 48, 65},    {32, 40, 48, 56, 65},      {44, 48, 52, 60, 65},
    };
    // Each ring walks the hue circle in 24 steps: indexes into (lo, s1, s2, s3, hi).
    constexpr uint8_t ring[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
    };
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 24; ++j)
            Set(p, 32 + 24 * k + j, levels[k][ring[j][0]], levels[k][ring[j][1]], levels[k][ring[j][2]]);
    // Entries 85 and 96 lie in the third ring and are replaced after the rings are written, so
    // this order matters.
    Set(p, 85, 223, 182, 235);
    Set(p, 96, 182, 223, 182);
    for (int i = 248; i < 256; ++i) Set(p, i, 0, 0, 0);
    return p;
}

}  // namespace

// Function-local statics are built once, on the first call, and live for the program, so the
// returned reference stays valid.
const TMaxLogPalette& DefaultPalette(TImageFormat Format) {
    static const TMaxLogPalette bw = MakeBlackWhite();
    static const TMaxLogPalette gray16 = MakeGray(16, 17);
    static const TMaxLogPalette gray256 = MakeGray(256, 1);
    static const TMaxLogPalette color16 = MakeColor16();
    static const TMaxLogPalette color256 = MakeColor256();
    switch (Format) {
        case ifBlackWhite: return bw;
        case ifGray16: return gray16;
        case ifGray256: return gray256;
        case ifColor16: return color16;
        case ifColor256: return color256;
        default: throw EVadareduError("Internal error: Invalid image format");
    }
}

int NearestPaletteIndex(const TMaxLogPalette& Palette, TRgb Color) {
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < Palette.palNumEntries; ++i) {
        const TPaletteEntry& e = Palette.palPalEntry[size_t(i)];
        int dr = int(Color.Red) - e.peRed, dg = int(Color.Green) - e.peGreen, db = int(Color.Blue) - e.peBlue;
        int d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the earliest of equal distances, and an exact match ends the
        // scan; an empty palette returns 0.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

int TRgbToPaletteConverter::GetIndex(TRgb Color) {
    uint32_t key = Color.AsUInt32();
    // The slot is the packed colour modulo 1020; an Index of 0xFFFF marks a slot never filled, and
    // a colour mapping to an occupied slot replaces its previous occupant.
    TCacheEntry& slot = Cache[key % CacheSize];
    if (slot.Index != 0xFFFF && slot.Color == key) {
        ++Hits;
        return slot.Index;
    }
    ++Misses;
    int index = NearestPaletteIndex(*pPalette, Color);
    slot.Color = key;
    slot.Index = uint16_t(index);
    return index;
}

void TRgbToPaletteConverter::ResetCache() { Cache.fill(TCacheEntry{}); }

}  // namespace tessarin
