#include "transforms/transform_rows.h"

namespace tessarin::rows {

void ReadRowBgr(const TDibGraphic& Picture, int32_t Y, uint8_t* Bgr) {
    const uint8_t* row = Picture.ScanLine(Y);
    int32_t w = Picture.Width();
    if (Picture.ImageFormat() == ifTrueColor) {
        std::memcpy(Bgr, row, size_t(w) * 3);
        return;
    }
    const TMaxLogPalette& pal = Picture.Palette();
    uint8_t table[256][3];
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry& e = pal.palPalEntry[size_t(i)];
        table[i][0] = e.peBlue;
        table[i][1] = e.peGreen;
        table[i][2] = e.peRed;
    }
    TGetPixelFunc get = Picture.GetPixelFunc();
    for (int32_t x = 0; x < w; ++x) std::memcpy(Bgr + size_t(x) * 3, table[get(row, x) & 0xFF], 3);
}

}  // namespace tessarin::rows
