/*
 * Tests the picture-format conversion transform: where its palette comes from (quantized from the
 * picture, the standard one, or one set by the caller), error diffusion, in-place behaviour,
 * errors, progress and the create-converted helper. Photo builds a repeatable true-colour gradient
 * with seeded noise. ReferenceDiffusion replays the diffusion pixel by pixel into a picture that
 * already carries the transform's palette, so the two results must match byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/palette_builder.h"
#include "transforms/format_conversion.h"
#include "transforms/geometric_pictures.h"

using namespace tessarin;

namespace {

// A small "photograph": smooth gradients with noise.
std::unique_ptr<TDibGraphic> Photo(int W, int H, unsigned Seed = 1) {
    auto g = std::make_unique<TDibGraphic>();
    // Horizontal and vertical resolutions differ, 300 and 150, so the tests can see that each one
    // is carried over on its own.
    g->NewImage(W, H, ifTrueColor, nullptr, 300, 150);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Red rises across the picture and green rises down it. The std::max against 1 avoids
            // dividing by zero for a 1-pixel width or height, as in the 1 x 5 case.
            int r = (x * 255) / std::max(W - 1, 1), gg = (y * 255) / std::max(H - 1, 1);
            // Blue repeats every 128 steps of x + y and adds 0 to 15 of noise from the seeded
            // generator, so the same seed always gives the same picture.
            int b = std::min(255, int((x + y) * 2 % 256) + int(rng() % 16));
            g->SetRGB(x, y, MakeRgb(uint8_t(r), uint8_t(gg), uint8_t(b)));
        }
    return g;
}

// The error diffusion written out pixel by pixel through the picture's own colour accessors.
void ReferenceDiffusion(const TDibGraphic& Source, TDibGraphic& Dest) {
    const int w = Source.Width(), h = Source.Height();
    // cur holds the current row's three channels per pixel after the carried error is added. next
    // collects the error pushed down into the following row.
    std::vector<int> cur(size_t(w) * 3), next(size_t(w) * 3, 0);
    // Each intermediate value is clamped to 0..255 at every step, not only on output.
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    auto put = [&](int x, int y) {
        Dest.SetRGB(x, y, MakeRgb(uint8_t(cur[size_t(x) * 3]), uint8_t(cur[size_t(x) * 3 + 1]),
                                  uint8_t(cur[size_t(x) * 3 + 2])));
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            TRgb c = Source.RGB(x, y);
            const int ch[3] = {c.Red, c.Green, c.Blue};
            for (int k = 0; k < 3; ++k) {
                // The error carried into this row is added to the source colour, and the matching
                // entry of next is cleared for the row after.
                cur[size_t(x) * 3 + size_t(k)] = clamp(next[size_t(x) * 3 + size_t(k)] + ch[k]);
                next[size_t(x) * 3 + size_t(k)] = 0;
            }
        }
        // The first and last pixels are written without passing any error on. Only x from 1 to w -
        // 2 diffuses, so a row 1 or 2 pixels wide diffuses nothing.
        put(0, y);
        for (int x = 1; x <= w - 2; ++x) {
            put(x, y);
            // Reading the pixel back gives the colour actually stored in Dest's format, and the
            // error is measured against that.
            TRgb s = Dest.RGB(x, y);
            const int stored[3] = {s.Red, s.Green, s.Blue};
            for (int k = 0; k < 3; ++k) {
                int e = cur[size_t(x) * 3 + size_t(k)] - stored[k];
                auto at = [&](std::vector<int>& a, int xx) -> int& { return a[size_t(xx) * 3 + size_t(k)]; };
                // The weights are 7/16 to the right, 3/16 below-left, 5/16 below and 1/16
                // below-right. Integer division truncates toward zero, so an error of -5 sends 7 *
                // -5 / 16 = -2 to the right.
                at(cur, x + 1) = clamp(at(cur, x + 1) + 7 * e / 16);
                at(next, x - 1) = clamp(at(next, x - 1) + 3 * e / 16);
                at(next, x) = clamp(at(next, x) + 5 * e / 16);
                at(next, x + 1) = clamp(at(next, x + 1) + e / 16);
            }
        }
        put(w - 1, y);
    }
}

using test::SameBits;

// Registered through the class macro so CreateConvertedGraphic can be checked to build this class
// rather than a plain TDibGraphic.
class TTestGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TTestGraphic, TDibGraphic)
};

}  // namespace

struct DiffusionCase {
    TImageFormat Format;
    bool Quantize;
    int Width, Height;
};

class FormatDiffusion : public testing::TestWithParam<DiffusionCase> {};

TEST_P(FormatDiffusion, MatchesPixelByPixelDiffusion) {
    const DiffusionCase c = GetParam();
    auto src = Photo(c.Width, c.Height, 3);
    TImageFormatTransform t;
    t.SetImageFormat(c.Format);
    t.SetQuantize(c.Quantize);
    TDibGraphic dest;
    t.ApplyOnDest(*src, dest);
    ASSERT_EQ(dest.ImageFormat(), c.Format);
    EXPECT_EQ(dest.XDotsPerInch(), 300);
    EXPECT_EQ(dest.YDotsPerInch(), 150);

    TDibGraphic expected;
    // expected takes dest's palette, so the reference's SetRGB maps onto the same entries the
    // transform chose.
    expected.NewImage(c.Width, c.Height, c.Format, &dest.Palette(), 300, 150);
    ReferenceDiffusion(*src, expected);
    EXPECT_TRUE(SameBits(dest, expected));
}

// The 1 x 5 and 2 x 3 cases are narrow enough that no pixel passes any error on.
INSTANTIATE_TEST_SUITE_P(Formats, FormatDiffusion,
                         testing::Values(DiffusionCase{ifColor256, true, 97, 61},
                                         DiffusionCase{ifColor256, false, 97, 61},
                                         DiffusionCase{ifColor16, true, 64, 40},
                                         DiffusionCase{ifColor16, false, 33, 20},
                                         DiffusionCase{ifGray16, true, 50, 30},
                                         DiffusionCase{ifGray256, false, 50, 30},
                                         DiffusionCase{ifBlackWhite, false, 45, 30},
                                         DiffusionCase{ifColor256, true, 1, 5},
                                         DiffusionCase{ifColor16, false, 2, 3}));

TEST(FormatConversion, WithoutQuantizeAndDitherUsesStandardPaletteAndNearestColour) {
    auto src = Photo(40, 30);
    TImageFormatTransform t;
    t.SetImageFormat(ifColor16);
    t.SetQuantize(false);
    t.SetDither(false);
    TDibGraphic dest;
    t.ApplyOnDest(*src, dest);
    const TMaxLogPalette& standard = DefaultPalette(ifColor16);
    // With quantizing off and no palette set, the transform's palette becomes the format's
    // standard one.
    EXPECT_EQ(t.Palette(), standard);
    ASSERT_EQ(dest.Palette().palNumEntries, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dest.Palette().palPalEntry[size_t(i)], standard.palPalEntry[size_t(i)]);
    // Without dithering, every pixel gets the standard colour nearest to its source colour.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(dest.PaletteIndex(x, y), NearestPaletteIndex(standard, src->RGB(x, y)));
}

TEST(FormatConversion, QuantizeOfThreeColoursGivesThemAsPalette) {
    TDibGraphic src;
    src.NewImage(9, 3, ifTrueColor, nullptr, 72, 72);
    const TRgb colours[3] = {MakeRgb(200, 16, 16), MakeRgb(16, 200, 16), MakeRgb(16, 16, 200)};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) src.SetRGB(x, y, colours[x / 3]);
    TImageFormatTransform t;
    t.SetImageFormat(ifColor256);
    t.SetDither(false);
    TDibGraphic dest;
    t.ApplyOnDest(src, dest);
    // Three colours fill entries 0 to 2 in band order, yet the entry count stays at 256.
    EXPECT_EQ(dest.Palette().palNumEntries, 256);
    EXPECT_EQ(dest.Palette().palPalEntry[0], (TPaletteEntry{200, 16, 16, 0}));
    EXPECT_EQ(dest.Palette().palPalEntry[1], (TPaletteEntry{16, 200, 16, 0}));
    EXPECT_EQ(dest.Palette().palPalEntry[2], (TPaletteEntry{16, 16, 200, 0}));
    for (int x = 0; x < 9; ++x) EXPECT_EQ(dest.PaletteIndex(x, 1), x / 3);
}

TEST(FormatConversion, CallerPaletteIsUsedWhenNotQuantizing) {
    TMaxLogPalette pal{};
    pal.palVersion = 0x300;
    pal.palNumEntries = 256;
    // A ramp from red to blue gives each index its own colour.
    for (int i = 0; i < 256; ++i) pal.palPalEntry[size_t(i)] = {uint8_t(255 - i), 0, uint8_t(i), 0};
    auto src = Photo(20, 10);
    TImageFormatTransform t;
    t.SetQuantize(false);
    t.SetDither(false);
    t.SetPalette(pal);
    t.SetImageFormat(ifColor256);
    TDibGraphic dest;
    t.ApplyOnDest(*src, dest);
    EXPECT_EQ(dest.Palette(), pal);
    // The 4-bit target can index only the first 16 entries.
    t.SetImageFormat(ifColor16);
    t.ApplyOnDest(*src, dest);
    ASSERT_EQ(dest.Palette().palNumEntries, 16);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_LT(dest.PaletteIndex(x, y), 16);
}

TEST(FormatConversion, ApplyToOwnFormatDoesNothingButApplyOnDestConverts) {
    TDibGraphic pic;
    pic.NewImage(16, 8, ifColor256, nullptr, 96, 96);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) pic.SetPaletteIndex(x, y, (x * 16 + y) % 256);
    TDibGraphic before;
    before.Assign(&pic);
    TImageFormatTransform t;
    t.SetImageFormat(ifColor256);
    int calls = 0;
    t.OnProgress = [&](const void*, uint8_t) { ++calls; };
    t.Apply(pic);
    EXPECT_TRUE(SameBits(before, pic));
    EXPECT_EQ(pic.Palette(), before.Palette());
    // Apply to the picture's own format returns at once: no bits change and no progress is
    // reported.
    EXPECT_EQ(calls, 0);

    // Converting to the same format still runs and rebuilds the palette from the picture.
    TDibGraphic dest;
    t.ApplyOnDest(pic, dest);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(dest.ImageFormat(), ifColor256);
    // pic shows only 128 distinct indices, and the palette rebuilt from its colours differs from
    // the one it was created with.
    EXPECT_NE(dest.Palette(), before.Palette());
}

TEST(FormatConversion, ApplyConvertsAndKeepsPictureOnError) {
    auto pic = Photo(30, 20);
    TImageFormatTransform t;
    t.SetImageFormat(ifGray256);
    t.Apply(*pic);
    EXPECT_EQ(pic->ImageFormat(), ifGray256);
    EXPECT_EQ(pic->Width(), 30);
    // This format value makes Apply throw EVadareduError, and the picture must still hold its
    // converted grey content afterwards.
    t.SetImageFormat(TImageFormat(9));
    TDibGraphic before;
    before.Assign(pic.get());
    EXPECT_THROW(t.Apply(*pic), EVadareduError);
    EXPECT_TRUE(SameBits(before, *pic));
}

TEST(FormatConversion, ProgressRisesFromZeroToHundred) {
    auto src = Photo(64, 300);
    for (bool dither : {true, false}) {
        TImageFormatTransform t;
        t.SetImageFormat(ifColor256);
        t.SetDither(dither);
        std::vector<int> seen;
        t.OnProgress = [&](const void* Sender, uint8_t p) {
            EXPECT_EQ(Sender, &t);
            seen.push_back(p);
        };
        TDibGraphic dest;
        t.ApplyOnDest(*src, dest);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 0);
        EXPECT_EQ(seen.back(), 100);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        // At most one event per percentage point from 0 to 100, and the values never fall.
        EXPECT_LE(seen.size(), 101u);
        if (dither) {
            // The palette builder covers the first half, the diffusion the second.
            EXPECT_NE(std::find(seen.begin(), seen.end(), 49), seen.end());
            EXPECT_NE(std::find(seen.begin(), seen.end(), 75), seen.end());
        }
    }
}

TEST(FormatConversion, EmptySourceGivesEmptyDest) {
    TDibGraphic empty, dest;
    dest.NewImage(3, 3, ifTrueColor, nullptr, 72, 72);
    TImageFormatTransform t;
    t.SetImageFormat(ifColor256);
    // dest held a 3 x 3 picture before, and an empty source still leaves it empty.
    t.ApplyOnDest(empty, dest);
    EXPECT_TRUE(dest.IsEmpty());
}

TEST(FormatCreateConverted, CopiesOrConvertsIntoTheAskedClass) {
    auto src = Photo(25, 15);
    // With the source's own format, the result is a plain copy, but of the asked class.
    auto same = CreateConvertedGraphic(*src, ifTrueColor, GraphicClassOf<TTestGraphic>());
    ASSERT_TRUE(same);
    EXPECT_STREQ(same->ClassType()->ClassName(), "TTestGraphic");
    EXPECT_TRUE(SameBits(*src, *same));

    auto converted = CreateConvertedGraphic(*src, ifColor256, GraphicClassOf<TTestGraphic>());
    EXPECT_STREQ(converted->ClassType()->ClassName(), "TTestGraphic");
    EXPECT_EQ(converted->ImageFormat(), ifColor256);
    // Quantized and dithered: the same as the transform with both switched on.
    TImageFormatTransform t;
    t.SetImageFormat(ifColor256);
    TDibGraphic expected;
    t.ApplyOnDest(*src, expected);
    EXPECT_TRUE(SameBits(expected, *converted));
    EXPECT_EQ(expected.Palette(), converted->Palette());
    // The helper builds a new picture and leaves the source in true colour.
    EXPECT_EQ(src->ImageFormat(), ifTrueColor);
}

TEST(FormatConversion, PaletteSourceToTrueColourKeepsItsColours) {
    TDibGraphic src;
    src.NewImage(7, 5, ifColor16, nullptr, 120, 120);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) src.SetPaletteIndex(x, y, (x + 3 * y) % 16);
    for (bool dither : {true, false}) {
        TImageFormatTransform t;  // target true colour: dithering does not apply
        t.SetDither(dither);
        TDibGraphic dest;
        t.ApplyOnDest(src, dest);
        // Converting a palette picture to true colour keeps each pixel's exact colour, with or
        // without dither.
        ASSERT_EQ(dest.ImageFormat(), ifTrueColor);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) EXPECT_EQ(dest.RGB(x, y), src.RGB(x, y));
    }
}
