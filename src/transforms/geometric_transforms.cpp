/*
 * Flips, quarter and arbitrary rotations, crop and resize of DIB pictures, plus standalone 1-bit
 * rotations. The transforms create Dest at the size and format they need, then fill it row by row
 * from Source, reporting progress between BeginProgress and EndProgress. Quarter turns choose a
 * path by bit depth: 1-bit pictures are turned as 32 x 32 bit blocks through Transpose32, other
 * depths in bands of 64 source rows, while arbitrary angles map each destination pixel back into
 * the source. The interpolated resize builds contributor tables for columns and rows, filters
 * horizontally into a true-colour work block, then vertically into Dest.
 */
#include "transforms/geometric_transforms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

#include "image/canvas.h"
#include "image/errors.h"
#include "image/memory_limits.h"
#include "image/messages.h"
#include "image/pixel_types.h"
#include "image/rounding.h"
#include "image/string_format.h"
#include "transforms/transform_rows.h"

namespace tessarin {

namespace {

constexpr int kBand = 64;  // source rows handled together by the quarter turns

int BitsPerPixel(const TDibGraphic& Picture) { return ImageFormatBitCount(Picture.ImageFormat()); }

// Rounds to nearest, ties to even; a value without an integer form raises as SafeTrunc does.
int64_t RoundChecked(double X) {
    if (!(std::fabs(X) < 9.0e18)) return SafeTrunc(X);
    return RoundHalfEven(X);
}

// The swap puts the row's first byte in the top bits on a little-endian host, so pixel 32 * Word
// becomes bit 31; the row must hold 4 * (Word + 1) bytes.
inline uint32_t LoadWord(const uint8_t* Row, int32_t Word) {
    uint32_t v;
    std::memcpy(&v, Row + size_t(Word) * 4, 4);
    return __builtin_bswap32(v);
}

inline void StoreWord(uint8_t* Row, int32_t Word, uint32_t Value) {
    // Inverse of LoadWord: bit 31 is written back as the first pixel of the word.
    Value = __builtin_bswap32(Value);
    std::memcpy(Row + size_t(Word) * 4, &Value, 4);
}

// Transposes a 32 x 32 bit matrix: row k is A[k], column 0 is the most significant bit.
void Transpose32(uint32_t A[32]) {
    uint32_t m = 0x0000FFFFu;
    for (int j = 16; j != 0; j >>= 1, m ^= (m << j)) {
        for (int k = 0; k < 32; k = (k + j + 1) & ~j) {
            uint32_t t = (A[k] ^ (A[k + j] >> j)) & m;
            A[k] ^= t;
            A[k + j] ^= (t << j);
        }
    }
}

// Dst := Src reversed, for a 1-bit row of W pixels; the padding bits of Dst's last byte are 0.
void ReverseRow1(uint8_t* Dst, const uint8_t* Src, int32_t W) {
    // Byte j takes the 8 source bits ending at pixel W - 1 - 8j, reversed; for W = 10, byte 1 gets
    // pixels 1 and 0 first, and positions -6..-1 fill its padding bits.
    int32_t nbytes = (W + 7) >> 3;
    for (int32_t j = 0; j < nbytes; ++j)
        Dst[j] = rows::ReverseByte(rows::Get8(Src, int64_t(W) - 8 - 8 * int64_t(j), W));
}

void ReverseRow(uint8_t* Dst, const uint8_t* Src, int32_t W, int Bpp, TGetPixelFunc Get, TSetPixelProc Set) {
    // 1-bit rows go bytewise, 8- and 24-bit rows by direct copies, any other depth pixel by pixel
    // through Get and Set.
    switch (Bpp) {
        case 1: ReverseRow1(Dst, Src, W); break;
        case 8:
            for (int32_t x = 0; x < W; ++x) Dst[W - 1 - x] = Src[x];
            break;
        case 24:
            for (int32_t x = 0; x < W; ++x) {
                const uint8_t* s = Src + size_t(x) * 3;
                uint8_t* d = Dst + size_t(W - 1 - x) * 3;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
            break;
        default:
            for (int32_t x = 0; x < W; ++x) Set(Dst, W - 1 - x, Get(Src, x));
            break;
    }
}

// Clears the bits of a row after its W pixels (the copies below leave the padding as new
// pictures have it: zero).
void ClearRowPadding(uint8_t* Row, int32_t W, int Bpp, int32_t RowBytes) {
    int64_t bits = int64_t(W) * Bpp;
    int64_t full = bits >> 3;
    int rest = int(bits & 7);
    // For W = 10 at 1 bit, byte 1 keeps its top 2 bits under mask 0xC0 and bytes 2 onward are
    // zeroed.
    if (rest) Row[full++] &= uint8_t(0xFF00u >> rest);
    if (full < RowBytes) std::memset(Row + full, 0, size_t(RowBytes - full));
}

// Quarter turn of byte formats and of 4-bit pixels, in bands of source rows so that the rows of
// one band stay in cache while the destination is written column-wise.
template <int Bytes>
inline void CopyPixel(uint8_t* DRow, int32_t DX, const uint8_t* SRow, int32_t SX, TGetPixelFunc Get,
                      TSetPixelProc Set) {
    // Bytes picks the copy: 1 and 3 move bytes directly, while 0 goes through Get and Set, as for
    // 4-bit pixels.
    if constexpr (Bytes == 1) {
        DRow[DX] = SRow[SX];
    } else if constexpr (Bytes == 3) {
        const uint8_t* s = SRow + size_t(SX) * 3;
        uint8_t* d = DRow + size_t(DX) * 3;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    } else {
        Set(DRow, DX, Get(SRow, SX));
    }
}

template <int Bytes, class OnBand>
void QuarterTurnBands(const TDibGraphic& Source, TDibGraphic& Dest, int Degrees, OnBand Band) {
    int32_t w = Source.Width(), h = Source.Height();
    TGetPixelFunc get = Source.GetPixelFunc();
    TSetPixelProc set = Dest.SetPixelProc();
    const uint8_t* srows[kBand];
    for (int32_t y0 = 0; y0 < h; y0 += kBand) {
        int32_t y1 = std::min(h, y0 + kBand);
        // The band's scan lines are fetched once and reused for every destination row.
        for (int32_t y = y0; y < y1; ++y) srows[y - y0] = Source.ScanLine(y);
        if (Degrees == 90) {
            // (x, y) -> (H - 1 - y, x)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* d = Dest.ScanLine(x);
                // Dest must be h pixels wide and w rows high.
                for (int32_t y = y0; y < y1; ++y) CopyPixel<Bytes>(d, h - 1 - y, srows[y - y0], x, get, set);
            }
        } else {
            // (x, y) -> (y, W - 1 - x)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* d = Dest.ScanLine(w - 1 - x);
                for (int32_t y = y0; y < y1; ++y) CopyPixel<Bytes>(d, y, srows[y - y0], x, get, set);
            }
        }
        // Band receives the number of source rows finished so far.
        Band(y1);
    }
}

// 1-bit quarter turns by 32 x 32 blocks. Band(rows done) after each band of 32 source rows.
template <class OnBand>
void QuarterTurn1(const TDibGraphic& Source, TDibGraphic& Dest, int Degrees, OnBand Band) {
    int32_t w = Source.Width(), h = Source.Height();
    // Band k of 32 source rows fills word k of every destination row.
    int32_t srcWords = (w + 31) / 32, bands = (h + 31) / 32;
    uint32_t a[32];
    for (int32_t k = 0; k < bands; ++k) {
        for (int32_t m = 0; m < srcWords; ++m) {
            if (Degrees == 90) {
                // Destination column word k holds source rows H - 1 - 32k - j.
                for (int j = 0; j < 32; ++j) {
                    int32_t y = h - 1 - 32 * k - j;
                    // For 90 degrees j counts up from the bottom, so bit j from the top of
                    // destination word k is source row h - 1 - 32k - j; rows above the top read as
                    // 0 and land in the padding bits.
                    a[j] = y >= 0 ? LoadWord(Source.ScanLine(y), m) : 0;
                }
            } else {
                for (int j = 0; j < 32; ++j) {
                    int32_t y = 32 * k + j;
                    a[j] = y < h ? LoadWord(Source.ScanLine(y), m) : 0;
                }
            }
            // After the transpose, a[i] holds source column 32m + i across the 32 rows.
            Transpose32(a);
            for (int i = 0; i < 32; ++i) {
                int32_t x = 32 * m + i;
                // Bits past the width are padding of the source word and produce no destination
                // row.
                if (x >= w) break;
                StoreWord(Dest.ScanLine(Degrees == 90 ? x : w - 1 - x), k, a[i]);
            }
        }
        Band(std::min(h, 32 * (k + 1)));
    }
}

template <class OnRow>
void HalfTurn(const TDibGraphic& Source, TDibGraphic& Dest, OnRow Row) {
    int32_t w = Source.Width(), h = Source.Height();
    int bpp = BitsPerPixel(Source);
    for (int32_t y = 0; y < h; ++y) {
        // Reversed row y becomes row h - 1 - y, which turns the picture by 180 degrees.
        ReverseRow(Dest.ScanLine(h - 1 - y), Source.ScanLine(y), w, bpp, Source.GetPixelFunc(), Dest.SetPixelProc());
        Row(y);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Flips

void TFlipHorizontalTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    // A picture of at most one column is its own mirror image, so it is copied as is.
    if (Source.Width() <= 1) {
        Dest.Assign(&Source);
        return;
    }
    BeginProgress();
    int32_t w = Source.Width(), h = Source.Height();
    NewImageLike(Source, Dest, w, h);
    int bpp = BitsPerPixel(Source);
    for (int32_t y = 0; y < h; ++y) {
        ReverseRow(Dest.ScanLine(y), Source.ScanLine(y), w, bpp, Source.GetPixelFunc(), Dest.SetPixelProc());
        Progress(y, 0, h - 1);
    }
    EndProgress();
}

void TFlipVerticalTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    // A picture of at most one row is its own mirror image, so it is copied as is.
    if (Source.Height() <= 1) {
        Dest.Assign(&Source);
        return;
    }
    BeginProgress();
    int32_t w = Source.Width(), h = Source.Height();
    NewImageLike(Source, Dest, w, h);
    int bpp = BitsPerPixel(Source);
    int32_t rowBytes = Dest.ScanLineSize();
    // used is the bytes the pixels occupy, e.g. 5 for 10 pixels at 4 bits; since rows are moved
    // whole, the rest is cleared after each copy.
    size_t used = size_t((int64_t(w) * bpp + 7) >> 3);
    // Whole rows are moved; the progress is the one of the column-by-column definition.
    int64_t next = 0;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = Dest.ScanLine(h - 1 - y);
        std::memcpy(d, Source.ScanLine(y), used);
        ClearRowPadding(d, w, bpp, rowBytes);
        // The progress count reaches (y + 1) * w / h after row y, spreading w steps over h rows: w
        // = 100 and h = 400 give 25 after row 99.
        ProgressRange(next, int64_t(y + 1) * w / h, 0, w - 1);
    }
    EndProgress();
}

// ---------------------------------------------------------------------------------------------
// Rotation

int TRotateTransform::ClassifyAngle(double Angle) {
    int64_t r = RoundChecked(Angle);
    // The angle rounded to three decimals, through its decimal text as the user would see it.
    char buf[400];
    // The last byte of buf is kept for the terminating zero; text that does not fit gives -1.
    auto res = std::to_chars(buf, buf + sizeof(buf) - 1, Angle, std::chars_format::fixed, 3);
    if (res.ec != std::errc()) return -1;
    *res.ptr = 0;
    double a3 = std::strtod(buf, nullptr);
    // An angle counts as whole degrees when its three-decimal text lies within 0.005 of its
    // rounding: 89.996 gives 90, 89.994 gives -1.
    if (!(std::fabs(double(r) - a3) < 0.005)) return -1;
    // Folds r into 0..359: -90 gives 270, and -450 gives -90 after the first step and 270 in the
    // loop.
    int64_t d = (r + 360) % 360;
    while (d < 0) d = (d + 360) % 360;
    return int(d);
}

void TRotateTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    BeginProgress();
    // Whole-degree angles other than 0, 90, 180 and 270 still take the arbitrary path.
    switch (ClassifyAngle(FAngle)) {
        case 0: Dest.Assign(&Source); break;
        case 90: Rotate90(Source, Dest); break;
        case 180: Rotate180(Source, Dest); break;
        case 270: Rotate270(Source, Dest); break;
        default: RotateArbitrary(Source, Dest); break;
    }
    EndProgress();
}

void TRotateTransform::Rotate90(const TDibGraphic& Source, TDibGraphic& Dest) { QuarterTurn(Source, Dest, 90); }
void TRotateTransform::Rotate180(const TDibGraphic& Source, TDibGraphic& Dest) { QuarterTurn(Source, Dest, 180); }
void TRotateTransform::Rotate270(const TDibGraphic& Source, TDibGraphic& Dest) { QuarterTurn(Source, Dest, 270); }

void TRotateTransform::QuarterTurn(const TDibGraphic& Source, TDibGraphic& Dest, int Degrees) {
    int32_t w = Source.Width(), h = Source.Height();
    // A half turn keeps the size; 90 and 270 swap width and height.
    if (Degrees == 180) NewImageLike(Source, Dest, w, h);
    else NewImageLike(Source, Dest, h, w);
    int64_t next = 0;
    auto band = [&](int32_t rowsDone) { ProgressRange(next, rowsDone, 0, h - 1); };
    if (Degrees == 180) {
        HalfTurn(Source, Dest, [&](int32_t y) { Progress(y, 0, h - 1); });
        return;
    }
    // 1-bit pictures take the block transpose, 4-bit ones the per-pixel path, 8-bit ones
    // single-byte copies and any other depth three-byte copies.
    switch (BitsPerPixel(Source)) {
        case 1: QuarterTurn1(Source, Dest, Degrees, band); break;
        case 4: QuarterTurnBands<0>(Source, Dest, Degrees, band); break;
        case 8: QuarterTurnBands<1>(Source, Dest, Degrees, band); break;
        default: QuarterTurnBands<3>(Source, Dest, Degrees, band); break;
    }
}

namespace {

template <int Bytes>
void RotateRows(const TDibGraphic& Source, TDibGraphic& Dest, double Angle, TRgb Background,
                const std::function<void(int32_t)>& Row) {
    int32_t w = Source.Width(), h = Source.Height();
    int32_t dw = Dest.Width(), dh = Dest.Height();
    double a = Angle * std::numbers::pi / 180.0;
    // Destination pixels are mapped back into the source, so the source point is (i, j) relative
    // to the destination centre, turned by -Angle and moved to the source centre.
    double s = std::sin(-a), c = std::cos(-a);
    int32_t cx = w / 2, cy = h / 2, ncx = dw / 2, ncy = dh / 2;
    TGetPixelFunc get = Source.GetPixelFunc();
    TSetPixelProc set = Dest.SetPixelProc();
    uint32_t bgIndex = 0;
    // For indexed formats the background colour is looked up in Dest's palette once, before any
    // row is written.
    if constexpr (Bytes != 3) bgIndex = uint32_t(Dest.RgbToPaletteConverter()->GetIndex(Background));
    // Every destination row stands alone: bands of rows go to all cores.
    auto band = [&](int32_t First, int32_t End) {
        for (int32_t j = First; j < End; ++j) {
            double r1 = cx - (j - ncy) * s;
            double r2 = cy + (j - ncy) * c;
            uint8_t* d = Dest.ScanLine(j);
            for (int32_t i = 0; i < dw; ++i) {
                int64_t sx = RoundHalfEven((i - ncx) * c + r1);
                int64_t sy = RoundHalfEven((i - ncx) * s + r2);
                // A source coordinate that rounds to exactly w or h is pulled onto the last column
                // or row; anything further out takes the background.
                if (sx == w) sx = w - 1;
                if (sy == h) sy = h - 1;
                bool outside = sx < 0 || sx >= w || sy < 0 || sy >= h;
                if constexpr (Bytes == 3) {
                    uint8_t* p = d + size_t(i) * 3;
                    if (outside) {
                        p[0] = Background.Blue;
                        p[1] = Background.Green;
                        p[2] = Background.Red;
                    } else {
                        const uint8_t* q = Source.ScanLine(int32_t(sy)) + size_t(sx) * 3;
                        p[0] = q[0];
                        p[1] = q[1];
                        p[2] = q[2];
                    }
                } else if constexpr (Bytes == 1) {
                    d[i] = outside ? uint8_t(bgIndex) : Source.ScanLine(int32_t(sy))[sx];
                } else {
                    set(d, i, outside ? bgIndex : get(Source.ScanLine(int32_t(sy)), int32_t(sx)));
                }
            }
        }
    };
    // Each band holds about 2^18 pixels, e.g. 262 rows at a width of 1000; Row receives the index
    // of the last finished row.
    rows::ForRowBands(dh, std::max(1, (1 << 18) / std::max(1, dw)), band, [&](int32_t Done) { Row(Done - 1); });
}

}  // namespace

void TRotateTransform::RotateArbitrary(const TDibGraphic& Source, TDibGraphic& Dest) {
    int32_t w = Source.Width(), h = Source.Height();
    double a = FAngle * std::numbers::pi / 180.0;
    double s = std::sin(a), c = std::cos(a);
    int32_t cx = w / 2, cy = h / 2;
    const int32_t corners[4][2] = {{0, 0}, {0, h - 1}, {w - 1, h - 1}, {w - 1, 0}};
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The result is the bounding box of the four corners turned forward about the centre: a 100 x
    // 100 picture at 45 degrees spans x -20 to 120 and y -21 to 119, so 141 x 141.
    for (int k = 0; k < 4; ++k) {
        double x = corners[k][0], y = corners[k][1];
        int64_t xr = RoundChecked((x - cx) * c - (y - cy) * s + cx);
        int64_t yr = RoundChecked((x - cx) * s + (y - cy) * c + cy);
        if (k == 0 || xr < minX) minX = xr;
        if (k == 0 || xr > maxX) maxX = xr;
        if (k == 0 || yr < minY) minY = yr;
        if (k == 0 || yr > maxY) maxY = yr;
    }
    int32_t dw = int32_t(maxX - minX + 1), dh = int32_t(maxY - minY + 1);
    NewImageLike(Source, Dest, dw, dh);
    auto row = [&](int32_t j) { Progress(j, 0, dh - 1); };
    // 24-bit pixels are copied as three bytes, 8-bit as one byte, other depths through Get and
    // Set.
    switch (BitsPerPixel(Source)) {
        case 24: RotateRows<3>(Source, Dest, FAngle, FBackgroundColor, row); break;
        case 8: RotateRows<1>(Source, Dest, FAngle, FBackgroundColor, row); break;
        default: RotateRows<0>(Source, Dest, FAngle, FBackgroundColor, row); break;
    }
}

// ---------------------------------------------------------------------------------------------
// 1-bit rotations for the picture commands and the deskew

void FastRotateBlackWhite(const TDibGraphic& Source, TDibGraphic& Dest, int Degrees) {
    if (Source.ImageFormat() != ifBlackWhite) throw EVadareduError(_("Not a black and white image"));
    int32_t w = Source.Width(), h = Source.Height();
    auto none = [](int32_t) {};
    // Only quarter turns are accepted; other values throw, and no progress is reported.
    switch (Degrees) {
        case 90:
        case 270:
            NewImageLike(Source, Dest, h, w);
            QuarterTurn1(Source, Dest, Degrees, none);
            break;
        case 180:
            NewImageLike(Source, Dest, w, h);
            HalfTurn(Source, Dest, none);
            break;
        default: throw EVadareduError(Format(_("Invalid rotation angle %d"), Degrees));
    }
}

void RotateBilevel(const TDibGraphic& Source, TDibGraphic& Dest, double Angle) {
    if (Source.ImageFormat() != ifBlackWhite) throw EVadareduError(_("Not a black and white image"));
    int32_t w = Source.Width(), h = Source.Height();
    // The result keeps the source size, so parts turned out of the frame are lost and uncovered
    // areas are filled with 1 bits.
    NewImageLike(Source, Dest, w, h);
    double a = Angle * std::numbers::pi / 180.0;
    double s = std::sin(-a), c = std::cos(-a);
    int32_t cx = w / 2, cy = h / 2;
    for (int32_t y = 0; y < h; ++y) {
        // ys and yc depend only on the row, so they are computed once per row.
        const double ys = (y - cy) * s, yc = (y - cy) * c;
        auto map = [&](int32_t x, int64_t& sx, int64_t& sy) {
            sx = cx + RoundHalfEven((x - cx) * c - ys);
            sy = cy + RoundHalfEven((x - cx) * s + yc);
            if (sx == w) sx = w - 1;
            if (sy == h) sy = h - 1;
        };
        uint8_t* d = Dest.ScanLine(y);
        int32_t x = 0;
        while (x < w) {
            int64_t sx, sy;
            map(x, sx, sy);
            // At byte boundaries, a run of 32, 16 or 8 pixels is copied as whole bytes when its
            // end maps exactly n columns further along the same source row and both ends lie
            // inside; at half a degree the source row steps about every 115 pixels, so most
            // stretches qualify.
            if ((x & 7) == 0) {
                bool copied = false;
                for (int n = 32; n >= 8; n >>= 1) {
                    if (x % n != 0) continue;
                    int64_t ex, ey;
                    map(x + n, ex, ey);
                    if (ex != sx + n || ey != sy || sx < 0 || sx + n - 1 >= w || sy < 0 || sy >= h) continue;
                    // A run: n source bits in a row, written as whole destination bytes.
                    const uint8_t* srow = Source.ScanLine(int32_t(sy));
                    // Near the end of the row fewer than n pixels remain, still written in whole
                    // bytes; the padding is cleared once the row is done.
                    int32_t count = std::min<int32_t>(n, w - x);
                    // Get8 takes 8 source bits from any bit offset, so sx need not be
                    // byte-aligned.
                    for (int32_t k = 0; k < count; k += 8) d[(x + k) >> 3] = rows::Get8(srow, sx + k, w);
                    x += n;
                    copied = true;
                    break;
                }
                if (copied) continue;
            }
            // Pixels that map outside the source are set to 1, which the deskew code counts as no
            // ink.
            bool white = sx < 0 || sx >= w || sy < 0 || sy >= h;
            bool bit = white || ((Source.ScanLine(int32_t(sy))[sx >> 3] >> (7 - (sx & 7))) & 1);
            uint8_t mask = uint8_t(0x80u >> (x & 7));
            if (bit) d[x >> 3] |= mask;
            else d[x >> 3] &= uint8_t(~mask);
            ++x;
        }
        ClearRowPadding(d, w, 1, Dest.ScanLineSize());
    }
}

// ---------------------------------------------------------------------------------------------
// Crop

void TCropTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    int64_t w = Source.Width(), h = Source.Height();
    int64_t left = FLeft, top = FTop, right, bottom;
    // In cmRemoveBorders mode FRight and FBottom are border widths measured from the right and
    // bottom edges, otherwise exclusive coordinates; width 100 with Left 10 and Right 20 keeps
    // columns 10 to 79.
    if (FCropMode == cmRemoveBorders) {
        right = w - int64_t(FRight);
        bottom = h - int64_t(FBottom);
    } else {
        right = FRight;
        bottom = FBottom;
    }
    if (top >= bottom || left >= right) throw EVadareduError(_("Invalid crop parameters"));
    // The size is clipped to the picture: right = 120 on a 100-wide picture with left 10 gives 90
    // columns.
    int64_t cw = std::min(right - left, w - left), ch = std::min(bottom - top, h - top);
    // The copy reads from (x + Left, y + Top): that corner must lie inside the picture.
    if (left < 0 || top < 0 || cw <= 0 || ch <= 0) throw EVadareduError(_("Invalid crop parameters"));
    BeginProgress();
    NewImageLike(Source, Dest, int32_t(cw), int32_t(ch));
    int bpp = BitsPerPixel(Source);
    for (int32_t y = 0; y < ch; ++y) {
        const uint8_t* s = Source.ScanLine(int32_t(y + top));
        uint8_t* d = Dest.ScanLine(y);
        // Offsets and widths are counted in bits, so rows of any depth, 1 and 4 bits included, are
        // copied from any start column.
        rows::CopyBits(d, s, left * bpp, cw * bpp, w * bpp);
        Progress(y, 0, ch - 1);
    }
    EndProgress();
}

// ---------------------------------------------------------------------------------------------
// Resize

float FilterSupport(TInterpolationFilter Filter) {
    // Gives the radius of each kernel in source pixels at scale 1; an unlisted filter gets 1.
    switch (Filter) {
        case ifTriangle:
        case ifHermite: return 1.0f;
        case ifBell: return 1.5f;
        case ifBSpline:
        case ifMitchell: return 2.0f;
        case ifLanczos3: return 3.0f;
    }
    return 1.0f;
}

namespace {
inline float Sinc(float U) {
    // Normalised sinc, defined as 1 at 0 to avoid dividing by zero.
    if (U == 0.0f) return 1.0f;
    float pu = float(std::numbers::pi) * U;
    return std::sin(pu) / pu;
}
}  // namespace

float FilterKernel(TInterpolationFilter Filter, float X) {
    float t = std::fabs(X);
    // Hermite is 2t^3 - 3t^2 + 1, Lanczos3 is sinc windowed by sinc(t / 3), and the Mitchell case
    // is the Mitchell-Netravali cubic with B = C = 1/3.
    switch (Filter) {
        case ifTriangle: return t < 1.0f ? 1.0f - t : 0.0f;
        case ifHermite: return t < 1.0f ? (2.0f * t - 3.0f) * t * t + 1.0f : 0.0f;
        case ifBell:
            if (t < 0.5f) return 0.75f - t * t;
            if (t < 1.5f) return 0.5f * (t - 1.5f) * (t - 1.5f);
            return 0.0f;
        case ifBSpline:
            if (t < 1.0f) return t * t * t / 2.0f - t * t + 2.0f / 3.0f;
            if (t < 2.0f) return (2.0f - t) * (2.0f - t) * (2.0f - t) / 6.0f;
            return 0.0f;
        case ifLanczos3: return t < 3.0f ? Sinc(t) * Sinc(t / 3.0f) : 0.0f;
        case ifMitchell:
            if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
            if (t < 2.0f) return (-7.0f / 3.0f * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
            return 0.0f;
    }
    return 0.0f;
}

// Index maps to source position Index / Scale; when shrinking, the kernel widens by 1 / Scale and
// its weights are scaled by Scale. With Scale 0.5, a triangle filter and Index 3, the centre is 6,
// pixels 5, 6 and 7 get 0.25, 0.5 and 0.25, and 4 and 8 get 0 and are skipped.
void BuildContributors(TInterpolationFilter Filter, float Scale, int32_t SourceSize, int32_t Index,
                       std::vector<TContributor>& List) {
    List.clear();
    float support = FilterSupport(Filter);
    float center = float(Index) / Scale;
    float width = Scale < 1.0f ? support / Scale : support;
    int64_t lo = int64_t(std::floor(center - width)), hi = int64_t(std::ceil(center + width));
    // At most 2 * width + 1 contributors are listed, e.g. 5 for width 2.
    size_t capacity = size_t(SafeTrunc(2.0 * double(width) + 1.0));
    for (int64_t j = lo; j <= hi && List.size() < capacity; ++j) {
        float weight = Scale < 1.0f ? FilterKernel(Filter, (center - float(j)) * Scale) * Scale
                                    : FilterKernel(Filter, center - float(j));
        if (weight == 0.0f) continue;
        int64_t n = j;
        // Positions outside the picture mirror at its edges: with 10 source pixels, -2 reads 2 and
        // 11 reads 8; one still outside when the kernel is wider than the picture keeps weight 0
        // at pixel 0.
        if (n < 0) n = -n;
        else if (n >= SourceSize) n = 2 * int64_t(SourceSize) - 1 - n;
        if (n < 0 || n >= SourceSize) {
            n = 0;
            weight = 0.0f;
        }
        List.push_back(TContributor{int32_t(n), weight});
    }
}

namespace {

// Contributor lists of all destination positions, flattened; pairs of weight 0 are left out
// because the passes skip them anyway.
struct TContributorTable {
    // Start[i] to Start[i + 1] index the pairs of destination position i.
    std::vector<int32_t> Start;  // size + 1 offsets into Pixel and Weight
    std::vector<int32_t> Pixel;
    std::vector<float> Weight;
};

// A sum clamped to 0..255 and rounded to nearest with ties to even.
inline uint8_t ClampRound(float Sum) {
    // Values are cut to 0..255 before the rounding trick, so 2.5 becomes 2 and 3.5 becomes 4.
    if (Sum > 255.0f) return 255;
    if (Sum < 0.0f) return 0;
    // Adding and taking away 2^23 rounds a small non-negative float to an integer, ties to even.
    return uint8_t(int((Sum + 8388608.0f) - 8388608.0f));
}

constexpr int kRows = 8;  // source rows filtered together in the horizontal pass

// Horizontal pass over kRows rows: T holds channel values as floats, row-interleaved: the value of
// row r, pixel j, channel c is T[(j * 3 + c) * kRows + r].
typedef float TRowVector __attribute__((vector_size(kRows * sizeof(float))));

TESSARIN_VECTOR_LOOP void HorizontalRows(const float* T, const TContributorTable& Table, int32_t DW,
                                         uint8_t* const* Out, int N) {
    const int32_t* start = Table.Start.data();
    const int32_t* pixel = Table.Pixel.data();
    const float* weight = Table.Weight.data();
    // For each destination column, all kRows source rows are summed together, one vector lane per
    // row.
    for (int32_t i = 0; i < DW; ++i) {
        // One lane per source row; the sum of each lane runs over the contributors in order.
        TRowVector blue = {}, green = {}, red = {};
        for (int32_t p = start[i]; p < start[i + 1]; ++p) {
            const float w = weight[p];
            const float* t = T + size_t(pixel[p]) * 3 * kRows;
            TRowVector tb, tg, tr;
            std::memcpy(&tb, t, sizeof tb);
            std::memcpy(&tg, t + kRows, sizeof tg);
            std::memcpy(&tr, t + 2 * kRows, sizeof tr);
            blue = blue + w * tb;
            green = green + w * tg;
            red = red + w * tr;
        }
        // Only the first N lanes are written out; the others hold repeated rows past the picture's
        // end.
        for (int r = 0; r < N; ++r) {
            uint8_t* o = Out[r] + size_t(i) * 3;
            o[0] = ClampRound(blue[r]);
            o[1] = ClampRound(green[r]);
            o[2] = ClampRound(red[r]);
        }
    }
}

TESSARIN_VECTOR_LOOP void VerticalAccumulate(float* Acc, const uint8_t* Row, float W, size_t N) {
    for (size_t e = 0; e < N; ++e) Acc[e] = Acc[e] + W * float(Row[e]);
}

TESSARIN_VECTOR_LOOP void RoundRow(const float* Acc, uint8_t* Out, size_t N) {
    // Rounding first and clamping the integer gives the same bytes as clamping first: a sum below 0
    // rounds to 0 or less, a sum above 255 to 255 or more. Sums stay far inside the int range.
    for (size_t e = 0; e < N; ++e) {
        int32_t v = int32_t((Acc[e] + 8388608.0f) - 8388608.0f);
        v = v < 0 ? 0 : v;
        Out[e] = uint8_t(v > 255 ? 255 : v);
    }
}

}  // namespace

void TResizeTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    // A size of 0 or less cannot be made; say so before the destination is touched.
    if (FWidth < 1 || FHeight < 1) throw EVadareduError(_("Destination graphic too small"));
    // A window without width or height means the whole result; otherwise the window is clipped to
    // 0..FWidth and 0..FHeight.
    const bool whole = FWindow.Width() <= 0 || FWindow.Height() <= 0;
    const TRect window = whole ? TRect{0, 0, FWidth, FHeight}
                               : TRect{std::max(FWindow.Left, 0), std::max(FWindow.Top, 0),
                                       std::min(FWindow.Right, FWidth), std::min(FWindow.Bottom, FHeight)};
    // The clipped window must still hold at least one pixel.
    if (window.Width() < 1 || window.Height() < 1) throw EVadareduError(_("Destination graphic too small"));
    TImageFormat format = FOverrideDestFormat ? FDestFormat : Source.ImageFormat();
    // A size the memory cannot hold fails before any of it is asked for: the result, and for an
    // interpolated resize the true-colour block of the horizontal pass and, for a window, the
    // whole result it is cut from.
    const auto pictureBytes = [format](int64_t W, int64_t H) {
        // Rows are padded to a multiple of four bytes: 1001 true-colour pixels take 3004 bytes.
        return uint64_t((W * ImageFormatBitCount(format) + 31) / 32 * 4) * uint64_t(H);
    };
    uint64_t bytes = pictureBytes(window.Width(), window.Height());
    if (FInterpolated) {
        // The horizontal pass's work block is FWidth x source height at 3 bytes per pixel.
        bytes += uint64_t(FWidth) * 3 * uint64_t(std::max(Source.Height(), 1));
        if (!whole) bytes += pictureBytes(FWidth, FHeight);
    }
    CheckMemoryAvailable(FWidth, FHeight, bytes, _("the result"));
    BeginProgress();
    // Dest keeps the source palette only when the format is unchanged and indexed.
    const TMaxLogPalette* palette =
        (format == Source.ImageFormat() && format != ifTrueColor) ? &Source.Palette() : nullptr;
    if (FInterpolated) {
        if (whole) {
            Dest.NewImage(FWidth, FHeight, format, palette, Source.XDotsPerInch(), Source.YDotsPerInch());
            Resample(Source, Dest);
        } else {
            TDibGraphic full;
            full.NewImage(FWidth, FHeight, format, palette, Source.XDotsPerInch(), Source.YDotsPerInch());
            // For a window, the whole result is resampled and the window's pixels are cut out of
            // it at 1:1.
            Resample(Source, full);
            Dest.NewImage(window.Width(), window.Height(), format, palette, Source.XDotsPerInch(),
                          Source.YDotsPerInch());
            Dest.Canvas().StretchMode = TStretchMode::smColorOnColor;
            Dest.Canvas().StretchDraw(TRect{0, 0, window.Width(), window.Height()}, full, window);
        }
        EndProgress();
        return;
    }
    Dest.NewImage(window.Width(), window.Height(), format, palette, Source.XDotsPerInch(), Source.YDotsPerInch());
    Progress(50, 0, 100);
    TCanvas& canvas = Dest.Canvas();
    // Halftone stretching is used only for true-colour sources of more than 1024 pixels; all
    // others map colour on colour.
    bool halftone = int64_t(Source.Width()) * Source.Height() > 1024 && Source.ImageFormat() == ifTrueColor;
    canvas.StretchMode = halftone ? TStretchMode::smHalftone : TStretchMode::smColorOnColor;
    // The stretch maps each destination pixel by its place in the whole result; drawing the whole
    // result shifted by the window's corner makes exactly the window's pixels.
    canvas.StretchDraw(TRect{-window.Left, -window.Top, FWidth - window.Left, FHeight - window.Top}, Source);
    EndProgress();
}

void TResizeTransform::Resample(const TDibGraphic& Source, TDibGraphic& Dest) {
    int32_t sw = Source.Width(), sh = Source.Height(), dw = Dest.Width(), dh = Dest.Height();
    if (Source.IsEmpty() || sw < 1 || sh < 1) throw EVadareduError(_("Source graphic too small"));
    // Resample needs at least two destination pixels in each direction.
    if (dw <= 1 || dh <= 1) throw EVadareduError(_("Destination graphic too small"));
    // The scale maps first onto first and last onto last pixel: 100 source pixels onto 199 give 2,
    // so destination 198 samples source 99; a single source pixel uses dw / sw.
    float xscale = sw == 1 ? float(dw) / float(sw) : float(dw - 1) / float(sw - 1);
    float yscale = sh == 1 ? float(dh) / float(sh) : float(dh - 1) / float(sh - 1);

    std::vector<TContributor> list;
    auto build = [&](float scale, int32_t sourceSize, int32_t count, TContributorTable& table,
                     const std::function<void(int32_t)>& progress) {
        // list is reused for each position, and only non-zero weights enter the table.
        table.Start.assign(size_t(count) + 1, 0);
        for (int32_t i = 0; i < count; ++i) {
            BuildContributors(FFilter, scale, sourceSize, i, list);
            for (const TContributor& c : list) {
                if (c.Weight == 0.0f) continue;
                table.Pixel.push_back(c.Pixel);
                table.Weight.push_back(c.Weight);
            }
            table.Start[size_t(i) + 1] = int32_t(table.Pixel.size());
            progress(i);
        }
    };

    TContributorTable columns;
    // Progress is split into fifths: the column table, the horizontal pass and the row table, then
    // the vertical pass from about 60 percent to the end.
    build(xscale, sw, dw, columns, [&](int32_t i) { Progress(i, 0, 5 * int64_t(dw) - 5); });

    // Horizontal pass into a dW x sH true-colour work block.
    size_t workRow = size_t(dw) * 3;
    // Every byte is written by the horizontal pass; no need to clear it first.
    std::unique_ptr<uint8_t[]> work(new uint8_t[workRow * size_t(sh)]);
    {
        // t holds kRows source rows in the layout HorizontalRows reads: byte e of row r sits at
        // t[e * kRows + r].
        std::vector<float> t(size_t(sw) * 3 * kRows);
        // Rows that are not true colour are first read as blue, green, red bytes into bgr.
        std::vector<uint8_t> bgr(Source.ImageFormat() == ifTrueColor ? 0 : size_t(sw) * 3 * kRows);
        size_t srcBytes = size_t(sw) * 3;
        for (int32_t y0 = 0; y0 < sh; y0 += kRows) {
            int n = std::min(kRows, sh - y0);
            uint8_t* out[kRows];
            for (int r = 0; r < kRows; ++r) {
                // In the last band, rows past the end repeat the last real row so every lane holds
                // data, and their out entries point at that row; only n rows are written.
                int32_t y = y0 + std::min(r, n - 1);
                const uint8_t* row;
                if (Source.ImageFormat() == ifTrueColor) {
                    row = Source.ScanLine(y);
                } else {
                    rows::ReadRowBgr(Source, y, bgr.data() + srcBytes * size_t(r));
                    row = bgr.data() + srcBytes * size_t(r);
                }
                float* tp = t.data() + r;
                for (size_t e = 0; e < srcBytes; ++e) tp[e * kRows] = float(row[e]);
                out[r] = work.get() + workRow * size_t(y);
            }
            HorizontalRows(t.data(), columns, dw, out, n);
            for (int r = 0; r < n; ++r) Progress(int64_t(sh) + y0 + r, 0, 5 * int64_t(sh) - 5);
        }
    }

    TContributorTable rowsTable;
    build(yscale, sh, dh, rowsTable, [&](int32_t j) { Progress(2 * int64_t(dh) + j, 0, 5 * int64_t(dh) - 5); });

    // Vertical pass, one destination row at a time; its progress follows the column-wise order.
    std::vector<float> acc(workRow);
    // line holds the rounded bytes of one row for destinations that are not true colour; these are
    // set pixel by pixel through SetRGB.
    std::vector<uint8_t> line(workRow);
    bool trueColor = Dest.ImageFormat() == ifTrueColor;
    // The vertical pass reports from 1.5 * dw onward, continuing the fifths used above.
    int64_t base = SafeTrunc(1.5 * dw), maxV = SafeTrunc(2.5 * (dw - 1));
    int64_t next = 0;
    for (int32_t y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        // Each destination row is the weighted sum of the work rows in its contributor range.
        for (int32_t p = rowsTable.Start[size_t(y)]; p < rowsTable.Start[size_t(y) + 1]; ++p)
            VerticalAccumulate(acc.data(), work.get() + workRow * size_t(rowsTable.Pixel[size_t(p)]),
                               rowsTable.Weight[size_t(p)], workRow);
        if (trueColor) {
            RoundRow(acc.data(), Dest.ScanLine(y), workRow);
        } else {
            RoundRow(acc.data(), line.data(), workRow);
            for (int32_t x = 0; x < dw; ++x) {
                const uint8_t* p = line.data() + size_t(x) * 3;
                Dest.SetRGB(x, y, MakeRgb(p[2], p[1], p[0]));
            }
        }
        // dw progress steps are spread over dh rows, as in the vertical flip.
        int64_t upto = int64_t(y + 1) * dw / dh;
        if (OnProgress)
            for (; next < upto; ++next) Progress(base + next, 0, maxV);
    }
}

// Each result pixel is the mean of a 2 x 2 block rounded half up, e.g. 10, 11, 11, 11 give (43 +
// 2) / 4 = 11; an odd last column or row is paired with itself, so 5 x 3 becomes 3 x 2.
void HalveByBoxAverage(const TDibGraphic& Source, TDibGraphic& Dest) {
    const TImageFormat format = Source.ImageFormat();
    if (Source.IsEmpty() || (format != ifTrueColor && format != ifGray256))
        throw EVadareduError(_("Only true colour and 256-grey pictures can be halved"));
    const int32_t sw = Source.Width(), sh = Source.Height();
    const int32_t dw = (sw + 1) / 2, dh = (sh + 1) / 2;
    const int bpp = format == ifTrueColor ? 3 : 1;
    Dest.NewImage(dw, dh, format, format == ifTrueColor ? nullptr : &Source.Palette(), Source.XDotsPerInch(),
                  Source.YDotsPerInch());
    // The result is filled in bands of 64 rows, and no progress is reported.
    rows::ForRowBands(
        dh, 64,
        [&](int32_t First, int32_t End) {
            for (int32_t y = First; y < End; ++y) {
                const uint8_t* a = Source.ScanLine(2 * y);
                const uint8_t* b = Source.ScanLine(std::min(2 * y + 1, sh - 1));
                uint8_t* out = Dest.ScanLine(y);
                for (int32_t x = 0; x < dw; ++x) {
                    const size_t l = size_t(2 * x) * size_t(bpp);
                    const size_t r = size_t(std::min(2 * x + 1, sw - 1)) * size_t(bpp);
                    for (int c = 0; c < bpp; ++c)
                        out[size_t(x) * size_t(bpp) + size_t(c)] = uint8_t(
                            (a[l + size_t(c)] + a[r + size_t(c)] + b[l + size_t(c)] + b[r + size_t(c)] + 2) / 4);
                }
            }
        },
        [](int32_t) {});
}

}  // namespace tessarin
