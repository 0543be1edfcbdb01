/*
 * Converts a picture to another pixel format. ApplyOnDest first settles the palette for 16- and
 * 256-colour targets: one built from the picture when quantizing, otherwise the caller's palette
 * or the format's default. It then creates Dest and fills it either by error diffusion in Diffuse
 * or by a 1:1 stretch draw that maps each colour to the nearest palette entry.
 * CreateConvertedGraphic wraps the transform with quantizing and dithering switched on.
 */
#include "transforms/format_conversion.h"

#include <algorithm>
#include <vector>

#include "image/canvas.h"
#include "image/palette_builder.h"
#include "transforms/transform_rows.h"

namespace tessarin {

namespace {

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

void TImageFormatTransform::Apply(TDibGraphic& DibGraphic) {
    if (DibGraphic.ImageFormat() != FImageFormat) TImageTransform::Apply(DibGraphic);
}

void TImageFormatTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    if (Source.IsEmpty()) {
        Dest.Assign(&Source);
        return;
    }
    BeginProgress();

    // Stays null for formats without a palette, so NewImage gets none.
    const TMaxLogPalette* palette = nullptr;
    TMaxLogPalette capped;
    if (FImageFormat == ifColor16 || FImageFormat == ifColor256) {
        const int colours = FImageFormat == ifColor16 ? 16 : 256;
        if (FQuantize) {
            int last = -1;
            TVadareduProgressEvent event;
            // When dithering follows, the palette build reports against 200 and Diffuse starts its
            // row progress halfway, so the two share one bar; without dithering the build reports
            // against 99.
            if (OnProgress) event = [this](const void*, uint8_t p) { Progress(p, 0, FDither ? 200 : 99); };
            BuildPalette(Source, FPalette, colours, last, event, this);
        } else if (FPalette.palNumEntries == 0) {
            // Without quantizing, an empty palette is replaced by the format's default, which
            // FPalette then keeps for later reads.
            FPalette = DefaultPalette(FImageFormat);
        }
        // A 4-bit picture cannot index more than 16 entries; a longer caller palette is cut.
        capped = FPalette;
        // A longer palette is cut, e.g. 300 entries become 16 for ifColor16.
        capped.palNumEntries = uint16_t(std::min<int>(capped.palNumEntries, colours));
        palette = &capped;
    }

    Dest.NewImage(Source.Width(), Source.Height(), FImageFormat, palette, Source.XDotsPerInch(),
                  Source.YDotsPerInch());

    // A true-colour target is never dithered, since it has no palette to map onto.
    if (FDither && FImageFormat != ifTrueColor) {
        Diffuse(Source, Dest);
    } else {
        // 1:1 copy; every colour lands on the nearest entry of the destination palette.
        TCanvas& canvas = Dest.Canvas();
        canvas.StretchMode = TStretchMode::smColorOnColor;
        canvas.StretchDraw(TRect{0, 0, Source.Width(), Source.Height()}, Source);
    }
    EndProgress();
}

// Floyd-Steinberg style error diffusion from the top row down. The first and last pixel of a row
// keep their error; every sum is clamped to 0..255 at once, so the next row is only brightened.
void TImageFormatTransform::Diffuse(const TDibGraphic& Source, TDibGraphic& Dest) {
    const int32_t w = Source.Width(), h = Source.Height();
    const TMaxLogPalette& pal = Dest.Palette();
    TNearestColorFinder finder(pal);
    const TSetPixelProc set = Dest.SetPixelProc();
    std::vector<uint8_t> bgr(size_t(w) * 3);
    // Interleaved red, green, blue of the current and the next row.
    std::vector<int32_t> cur(size_t(w) * 3, 0), next(size_t(w) * 3, 0);

    auto nearest = [&](const int32_t* c) { return finder.Index(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])); };

    for (int32_t y = 0; y < h; ++y) {
        rows::ReadRowBgr(Source, y, bgr.data());
        for (int32_t x = 0; x < w; ++x) {
            // cur is kept in red, green, blue order while the source row is blue, green, red,
            // hence the crossed indices below.
            int32_t* c = &cur[size_t(x) * 3];
            int32_t* n = &next[size_t(x) * 3];
            const uint8_t* s = &bgr[size_t(x) * 3];
            // Each channel starts as the source value plus the error sent from the row above; next
            // is cleared after use so it can collect the errors for the row below.
            c[0] = Clamp255(n[0] + s[2]);
            c[1] = Clamp255(n[1] + s[1]);
            c[2] = Clamp255(n[2] + s[0]);
            n[0] = n[1] = n[2] = 0;
        }
        uint8_t* row = Dest.ScanLine(y);
        set(row, 0, uint32_t(nearest(&cur[0])));
        // Only inner pixels spread their error, which keeps the neighbours x - 1 and x + 1 inside
        // the row: 7/16 go right and 3/16, 5/16 and 1/16 go to the row below.
        for (int32_t x = 1; x < w - 1; ++x) {
            int32_t* c = &cur[size_t(x) * 3];
            const int index = nearest(c);
            set(row, x, uint32_t(index));
            const TPaletteEntry& stored = pal.palPalEntry[size_t(index)];
            // The error is measured per channel against the palette colour actually written.
            const int32_t e[3] = {c[0] - stored.peRed, c[1] - stored.peGreen, c[2] - stored.peBlue};
            int32_t* right = c + 3;
            int32_t* below = &next[size_t(x) * 3];
            for (int ch = 0; ch < 3; ++ch) {
                // Integer division truncates toward zero: an error of 5 sends 2 right, 0
                // below-left, 1 below and 0 below-right; -5 sends -2, 0, -1 and 0.
                right[ch] = Clamp255(right[ch] + 7 * e[ch] / 16);
                below[ch - 3] = Clamp255(below[ch - 3] + 3 * e[ch] / 16);
                below[ch] = Clamp255(below[ch] + 5 * e[ch] / 16);
                below[ch + 3] = Clamp255(below[ch + 3] + e[ch] / 16);
            }
        }
        // w > 1 keeps a one-pixel row from being written twice.
        if (w > 1) set(row, w - 1, uint32_t(nearest(&cur[size_t(w - 1) * 3])));
        // With quantizing, y + (h - 1 - y) / 2 runs from (h - 1) / 2 at the first row to h - 1 at
        // the last, the second half of the bar after the palette build.
        if (FQuantize) Progress(y + (h - 1 - y) / 2, 0, h - 1);
        else Progress(y, 0, h - 1);
    }
}

std::unique_ptr<TDibGraphic> CreateConvertedGraphic(const TDibGraphic& Graphic, TImageFormat ImageFormat,
                                                    TDibGraphicClass GraphicClass) {
    // A null GraphicClass gives a plain TDibGraphic.
    std::unique_ptr<TDibGraphic> result =
        GraphicClass ? GraphicClass->Create() : std::make_unique<TDibGraphic>();
    if (Graphic.ImageFormat() == ImageFormat) {
        result->Assign(&Graphic);
    } else {
        TImageFormatTransform transform;
        transform.SetImageFormat(ImageFormat);
        // A new transform has an empty palette, so quantizing builds one from the picture for 16-
        // and 256-colour targets.
        transform.SetQuantize(true);
        transform.SetDither(true);
        transform.ApplyOnDest(Graphic, *result);
    }
    return result;
}

}  // namespace tessarin
