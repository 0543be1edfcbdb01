/*
 * Draws into a picture's pixel rows: single pixels, filled rectangles, ellipses and stretched
 * copies of another picture, all clipped to the target. Rectangles are normalized and clipped by
 * the helpers before any row is touched. TPixelWriter turns a colour into the value to store,
 * which is the RGB bits for true colour and a palette index otherwise. TPixelMapper decides once
 * how a source pixel becomes a target value, so the stretch loops avoid per-pixel colour searches.
 * Where spans fall on byte boundaries, rows are copied with memcpy instead of pixel by pixel.
 */
#include "image/canvas.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "image/dib_graphic.h"
#include "image/palette_builder.h"

namespace tessarin {

namespace {

// Orders the corners so Left <= Right and Top <= Bottom; a mirrored (10,0,2,5) becomes (2,0,10,5).
TRect Normalized(const TRect& r) {
    return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                 std::max(r.Top, r.Bottom)};
}

// Intersection with (0,0,w,h). The result can be empty or inverted, which callers test with Left
// >= Right or Top >= Bottom.
TRect Clip(const TRect& r, int32_t w, int32_t h) {
    return TRect{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, w), std::min(r.Bottom, h)};
}

// Rounds toward minus infinity where C++ division truncates toward zero: FloorDiv(-3, 2) gives -2,
// not -1. Mirrored spans make num and den differ in sign, so this matters there.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Source coordinate whose centre maps nearest to destination pixel d of a span (d0, length dl)
// over the source span (s0, length sl); lengths may be negative for mirrored copies.
int32_t NearestSource(int32_t d, int32_t d0, int32_t dl, int32_t s0, int32_t sl) {
    // Compares pixel centres in halves. With dl = 4 and sl = 2, d - d0 = 1 gives 6 / 8 = 0 and d -
    // d0 = 2 gives 10 / 8 = 1, so two destination pixels share each source pixel. With sl = -2,
    // the first pixel gives s0 - 1, walking leftwards from just before s0.
    int64_t num = (2 * int64_t(d - d0) + 1) * sl;
    int64_t den = 2 * int64_t(dl);
    return int32_t(s0 + FloorDiv(num, den));
}

// Writes colours into a picture, mapped to its palette when it has one.
class TPixelWriter {
public:
    // The setter is looked up once, so the target's format must not change while the writer is in
    // use.
    explicit TPixelWriter(TDibGraphic& Target) : FTarget(Target), FSet(Target.SetPixelProc()) {}
    void Put(uint8_t* Row, int32_t X, TRgb c) {
        // True colour stores the RGB bits with the top byte masked off. Palette formats store the
        // index the picture's converter picks for the colour.
        if (FTarget.ImageFormat() == ifTrueColor) FSet(Row, X, c.AsUInt32() & 0xFFFFFFu);
        else FSet(Row, X, uint32_t(FTarget.RgbToPaletteConverter()->GetIndex(c)));
    }

private:
    TDibGraphic& FTarget;
    TSetPixelProc FSet;
};

// Reads a source pixel as the value to store in the target: either the very value (same
// format and palette) or the target value of the source colour, through a per-index table.
class TPixelMapper {
public:
    TPixelMapper(const TDibGraphic& Source, TDibGraphic& Target)
        : FTarget(Target), FGet(Source.GetPixelFunc()) {
        // The palettes count as the same when every used source entry equals the target entry at
        // the same index. A 16-entry source therefore fits a 256-entry target whose first 16
        // match, and the indices then mean the same colours.
        bool samePalette = Source.ImageFormat() != ifTrueColor && Target.ImageFormat() != ifTrueColor &&
                           Source.Palette().palNumEntries <= Target.Palette().palNumEntries &&
                           std::equal(Source.Palette().palPalEntry.begin(),
                                      Source.Palette().palPalEntry.begin() + Source.Palette().palNumEntries,
                                      Target.Palette().palPalEntry.begin());
        // The same format is also needed, because the width of a stored value depends on it.
        FDirect = Source.ImageFormat() == Target.ImageFormat() &&
                  (Source.ImageFormat() == ifTrueColor || samePalette);
        if (!FDirect && Source.ImageFormat() == ifTrueColor && Target.Palette().palNumEntries > 0)
            FFinder = std::make_unique<TNearestColorFinder>(Target.Palette());
        // All 256 entries are translated, whatever palNumEntries says, so any index read from a
        // row has a value. The table holds RGB bits for a true colour target and converter indices
        // otherwise.
        if (!FDirect && Source.ImageFormat() != ifTrueColor) {
            FHasTable = true;
            for (int i = 0; i < 256; ++i) {
                const TPaletteEntry& e = Source.Palette().palPalEntry[size_t(i)];
                TRgb c = MakeRgb(e.peRed, e.peGreen, e.peBlue);
                FTable[size_t(i)] = Target.ImageFormat() == ifTrueColor
                                        ? (c.AsUInt32() & 0xFFFFFFu)
                                        : uint32_t(Target.RgbToPaletteConverter()->GetIndex(c));
            }
        }
    }
    // Tests run in order: direct value, then palette table, then finder. The last fallback is a
    // true colour source into a target with no palette entries, which asks the target's converter
    // for each pixel.
    uint32_t Map(const uint8_t* Row, int32_t X) {
        uint32_t v = FGet(Row, X);
        if (FDirect) return v;
        if (FHasTable) return FTable[v & 0xFF];
        // A true colour value read from a row has blue in the low byte and red in bits 16-23,
        // which suits the finder's red, green, blue argument order.
        if (FFinder) return uint32_t(FFinder->Index(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)));
        TRgb c{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
        return uint32_t(FTarget.RgbToPaletteConverter()->GetIndex(c));
    }
    bool Direct() const { return FDirect; }

private:
    TDibGraphic& FTarget;
    TGetPixelFunc FGet;
    bool FDirect = false;
    bool FHasTable = false;
    std::array<uint32_t, 256> FTable{};
    // True colour to a palette: a nearest-entry finder that gives the same answers as the
    // picture's converter without a full palette search per new colour.
    std::unique_ptr<TNearestColorFinder> FFinder;
};

}  // namespace

TColorRef TCanvas::Pixels(int32_t X, int32_t Y) const {
    // An empty picture or a point outside gives CLR_INVALID instead of reading past the rows.
    if (FTarget.IsEmpty() || X < 0 || Y < 0 || X >= FTarget.Width() || Y >= FTarget.Height()) return CLR_INVALID;
    return RgbToColorRef(FTarget.RGB(X, Y));
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColorRef Color) {
    // Writes outside the picture are ignored.
    if (FTarget.IsEmpty() || X < 0 || Y < 0 || X >= FTarget.Width() || Y >= FTarget.Height()) return;
    FTarget.SetRGB(X, Y, ColorRefToRgb(Color));
}

// Example: a 1-bit picture filled from x = 8 to x = 24 gives bits 8 to 24, so each further row
// copies 2 bytes. Filled from x = 3, the ends are not byte aligned, and pixels are copied one by
// one so the neighbouring bits in the shared bytes survive.
void TCanvas::FillRect(const TRect& Rect) {
    if (FTarget.IsEmpty() || BrushStyle == TBrushStyle::bsClear) return;
    TRect r = Clip(Normalized(Rect), FTarget.Width(), FTarget.Height());
    if (r.Left >= r.Right || r.Top >= r.Bottom) return;
    TPixelWriter writer(FTarget);
    TRgb c = ColorRefToRgb(BrushColor);
    // Paint one row, then copy its bytes where whole bytes are covered.
    uint8_t* first = FTarget.ScanLine(r.Top);
    // Only the first row goes through the writer, so the palette lookup runs once per column and
    // not once per pixel.
    for (int32_t x = r.Left; x < r.Right; ++x) writer.Put(first, x, c);
    int bits = ImageFormatBitCount(FTarget.ImageFormat());
    int64_t bitStart = int64_t(r.Left) * bits, bitEnd = int64_t(r.Right) * bits;
    for (int32_t y = r.Top + 1; y < r.Bottom; ++y) {
        uint8_t* row = FTarget.ScanLine(y);
        if (bitStart % 8 == 0 && bitEnd % 8 == 0) {
            std::memcpy(row + bitStart / 8, first + bitStart / 8, size_t((bitEnd - bitStart) / 8));
        } else {
            for (int32_t x = r.Left; x < r.Right; ++x) FTarget.SetPixelProc()(row, x, FTarget.GetPixelFunc()(first, x));
        }
    }
}

// inside() tests against the unclipped box, so where the picture border cuts the ellipse no
// outline is drawn along the cut.
void TCanvas::Ellipse(const TRect& Rect) {
    if (FTarget.IsEmpty()) return;
    TRect r = Normalized(Rect);
    int32_t w = r.Width(), h = r.Height();
    if (w <= 0 || h <= 0) return;
    // A pixel belongs to the ellipse when its centre lies inside the ellipse inscribed in the box;
    // it is outline when one of its four neighbours does not.
    const int64_t a2 = int64_t(w) * w, b2 = int64_t(h) * h;
    auto inside = [&](int32_t x, int32_t y) {
        if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return false;
        // ((2x+1 - 2cx) / w)^2 + ((2y+1 - 2cy) / h)^2 <= 1 in integers, 2cx = 2 Left + w.
        int64_t dx = 2 * int64_t(x - r.Left) + 1 - w, dy = 2 * int64_t(y - r.Top) + 1 - h;
        return dx * dx * b2 + dy * dy * a2 <= a2 * b2;
    };
    TPixelWriter writer(FTarget);
    TRgb pen = ColorRefToRgb(PenColor), brush = ColorRefToRgb(BrushColor);
    TRect clip = Clip(r, FTarget.Width(), FTarget.Height());
    for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
        uint8_t* row = FTarget.ScanLine(y);
        for (int32_t x = clip.Left; x < clip.Right; ++x) {
            if (!inside(x, y)) continue;
            bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            // With bsClear the interior is left untouched and only the outline is drawn.
            if (edge) writer.Put(row, x, pen);
            else if (BrushStyle == TBrushStyle::bsSolid) writer.Put(row, x, brush);
        }
    }
}

void TCanvas::StretchDraw(const TRect& Dest, const TDibGraphic& Source) {
    StretchDraw(Dest, Source, TRect{0, 0, Source.Width(), Source.Height()});
}

// Negative widths or heights mirror the copy. Such a copy always takes the nearest-pixel path,
// because averaging needs all four sizes positive.
void TCanvas::StretchDraw(const TRect& Dest, const TDibGraphic& Source, const TRect& SourceRect) {
    if (FTarget.IsEmpty() || Source.IsEmpty()) return;
    int32_t dw = Dest.Width(), dh = Dest.Height(), sw = SourceRect.Width(), sh = SourceRect.Height();
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    TRect clip = Clip(Normalized(Dest), FTarget.Width(), FTarget.Height());
    if (clip.Left >= clip.Right || clip.Top >= clip.Bottom) return;
    const int32_t srcW = Source.Width(), srcH = Source.Height();

    // Averaging is only used when at least one direction shrinks. Enlarging in halftone mode also
    // uses nearest pixel.
    bool shrinks = std::abs(sw) > std::abs(dw) || std::abs(sh) > std::abs(dh);
    if (StretchMode == TStretchMode::smHalftone && shrinks && sw > 0 && sh > 0 && dw > 0 && dh > 0) {
        // Averaging: each destination pixel takes the mean colour of the source box it covers.
        TPixelWriter writer(FTarget);
        // Source range [lo, hi) covered by destination pixel d, with hi at least lo + 1 so each
        // pixel reads something. Shrinking 10 to 4, d = 0 gives [0,2) and d = 1 gives [2,5).
        auto span = [](int32_t d, int32_t dl, int32_t sl, int32_t& lo, int32_t& hi) {
            lo = int32_t(int64_t(d) * sl / dl);
            hi = std::max(lo + 1, int32_t(int64_t(d + 1) * sl / dl));
        };
        std::vector<int32_t> x0(size_t(clip.Right - clip.Left)), x1(x0.size());
        for (int32_t x = clip.Left; x < clip.Right; ++x)
            span(x - Dest.Left, dw, sw, x0[size_t(x - clip.Left)], x1[size_t(x - clip.Left)]);
        // Sums per destination column, gathered source row by source row.
        const size_t cols = x0.size();
        std::vector<uint32_t> sumR(cols), sumG(cols), sumB(cols), count(cols);
        const bool trueColor = Source.ImageFormat() == ifTrueColor;
        const TPaletteEntry* palette = Source.Palette().palPalEntry.data();
        TGetPixelFunc get = Source.GetPixelFunc();
        std::unique_ptr<TNearestColorFinder> finder;
        if (FTarget.ImageFormat() != ifTrueColor && FTarget.Palette().palNumEntries > 0)
            finder = std::make_unique<TNearestColorFinder>(FTarget.Palette());
        TSetPixelProc set = FTarget.SetPixelProc();
        for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
            int32_t y0, y1;
            span(y - Dest.Top, dh, sh, y0, y1);
            std::fill(sumR.begin(), sumR.end(), 0);
            std::fill(sumG.begin(), sumG.end(), 0);
            std::fill(sumB.begin(), sumB.end(), 0);
            std::fill(count.begin(), count.end(), 0);
            for (int32_t sy = SourceRect.Top + y0; sy < SourceRect.Top + y1; ++sy) {
                // Rows outside the source are skipped, so a SourceRect that reaches past the
                // picture averages only the pixels that exist.
                if (sy < 0 || sy >= srcH) continue;
                const uint8_t* src = Source.ScanLine(sy);
                for (size_t i = 0; i < cols; ++i) {
                    int32_t from = std::max(SourceRect.Left + x0[i], 0), to = std::min(SourceRect.Left + x1[i], srcW);
                    for (int32_t sx = from; sx < to; ++sx) {
                        if (trueColor) {
                            const uint8_t* p = src + size_t(sx) * 3;
                            sumB[i] += p[0];
                            sumG[i] += p[1];
                            sumR[i] += p[2];
                        } else {
                            const TPaletteEntry& e = palette[get(src, sx) & 0xFF];
                            sumR[i] += e.peRed;
                            sumG[i] += e.peGreen;
                            sumB[i] += e.peBlue;
                        }
                    }
                    // count tracks the pixels actually read, so boxes cut by the picture edge are
                    // divided by their real size.
                    if (to > from) count[i] += uint32_t(to - from);
                }
            }
            uint8_t* row = FTarget.ScanLine(y);
            for (size_t i = 0; i < cols; ++i) {
                uint32_t n = count[i];
                // A box wholly outside the source leaves the destination pixel as it was.
                if (n == 0) continue;
                // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives 3.
                uint8_t r = uint8_t((sumR[i] + n / 2) / n), g = uint8_t((sumG[i] + n / 2) / n),
                        b = uint8_t((sumB[i] + n / 2) / n);
                int32_t x = clip.Left + int32_t(i);
                // A palette target with entries goes through the finder. True colour, or a palette
                // with no entries, goes through the writer.
                if (finder) set(row, x, uint32_t(finder->Index(r, g, b)));
                else writer.Put(row, x, MakeRgb(r, g, b));
            }
        }
        return;
    }

    // Nearest pixel: rows and columns a shrink drops are left out.
    TPixelMapper mapper(Source, FTarget);
    TSetPixelProc set = FTarget.SetPixelProc();
    std::vector<int32_t> columns(size_t(clip.Right - clip.Left));
    for (int32_t x = clip.Left; x < clip.Right; ++x)
        columns[size_t(x - clip.Left)] = NearestSource(x, Dest.Left, dw, SourceRect.Left, sw);
    // A 1:1 copy between pictures of the same layout moves whole bytes where it can.
    int bits = ImageFormatBitCount(FTarget.ImageFormat());
    bool allInside = std::all_of(columns.begin(), columns.end(), [&](int32_t sx) { return sx >= 0 && sx < srcW; });
    // A byte copy needs direct values, equal unmirrored widths, columns that all exist, and
    // byte-aligned start, source start and end. For a 4-bit picture, x = 2 starts at bit 8 and
    // qualifies, while x = 1 does not.
    bool byteCopy = mapper.Direct() && dw == sw && dw > 0 && allInside && (int64_t(clip.Left) * bits) % 8 == 0 &&
                    (int64_t(columns[0]) * bits) % 8 == 0 && (int64_t(clip.Right) * bits) % 8 == 0;
    int32_t lastSy = -1;
    uint8_t* lastRow = nullptr;
    for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
        int32_t sy = NearestSource(y, Dest.Top, dh, SourceRect.Top, sh);
        if (sy < 0 || sy >= srcH) continue;
        uint8_t* row = FTarget.ScanLine(y);
        // When enlarging, consecutive destination rows often share sy, so the finished row is
        // copied. allInside is required because a skipped column would otherwise take the previous
        // row's old contents; unaligned ends fall through to a full redraw.
        if (sy == lastSy && allInside) {
            // Repeated source row: copy the finished destination row.
            int64_t b0 = int64_t(clip.Left) * bits, b1 = int64_t(clip.Right) * bits;
            if (b0 % 8 == 0 && b1 % 8 == 0) {
                std::memcpy(row + b0 / 8, lastRow + b0 / 8, size_t((b1 - b0) / 8));
                continue;
            }
        }
        const uint8_t* src = Source.ScanLine(sy);
        if (byteCopy) {
            std::memcpy(row + int64_t(clip.Left) * bits / 8, src + int64_t(columns[0]) * bits / 8,
                        size_t(int64_t(clip.Right - clip.Left) * bits / 8));
        } else {
            for (int32_t x = clip.Left; x < clip.Right; ++x) {
                int32_t sx = columns[size_t(x - clip.Left)];
                if (sx < 0 || sx >= srcW) continue;
                set(row, x, mapper.Map(src, sx));
            }
        }
        // Only rows actually drawn become the copy source for the next row.
        lastSy = sy;
        lastRow = row;
    }
}

// Always uses nearest pixel over the whole source, whatever StretchMode is. It compares colours,
// not indices, so a palette source is matched by the colour of each entry.
void TCanvas::TransparentStretchDraw(const TRect& Dest, const TDibGraphic& Source, TRgb TransparentColor) {
    if (FTarget.IsEmpty() || Source.IsEmpty()) return;
    int32_t dw = Dest.Width(), dh = Dest.Height(), sw = Source.Width(), sh = Source.Height();
    if (dw == 0 || dh == 0) return;
    // No empty-clip test is needed here, because an empty or inverted clip makes the loops run
    // zero times.
    TRect clip = Clip(Normalized(Dest), FTarget.Width(), FTarget.Height());
    TPixelWriter writer(FTarget);
    TransparentColor.Filler = 0;
    for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
        int32_t sy = NearestSource(y, Dest.Top, dh, 0, sh);
        if (sy < 0 || sy >= sh) continue;
        uint8_t* row = FTarget.ScanLine(y);
        for (int32_t x = clip.Left; x < clip.Right; ++x) {
            int32_t sx = NearestSource(x, Dest.Left, dw, 0, sw);
            if (sx < 0 || sx >= sw) continue;
            TRgb c = Source.RGB(sx, sy);
            if (c == TransparentColor) continue;
            writer.Put(row, x, c);
        }
    }
}

}  // namespace tessarin
