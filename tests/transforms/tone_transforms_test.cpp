/*
 * Tests the tone transforms: brightness and contrast, which change a pixel's HLS lightness and
 * convert back, then gamma, grey conversion, negative and auto contrast. Small helpers build solid
 * pictures and grey ramps for the worked numbers. A parameterised suite rebuilds the expected
 * bytes from RgbToHls, a local copy of the lightness formula and HlsToRgb, and compares them with
 * what the transforms write. Other tests check that setters clamp, and which format and palette
 * palette, grey and bilevel pictures keep.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "image/errors.h"
#include "transforms/geometric_pictures.h"
#include "transforms/tone_transforms.h"

namespace tessarin {
namespace {

using test::kAllFormats;
using test::ProgressLog;
using test::RandomPicture;
using test::Raw;
using test::SamePicture;

// A W by H picture of Format at 150 dots per inch, with no palette passed, filled with Color.
std::unique_ptr<TDibGraphic> Solid(TRgb Color, TImageFormat Format = ifTrueColor, int32_t W = 3, int32_t H = 2) {
    auto g = std::make_unique<TDibGraphic>();
    g->NewImage(W, H, Format, nullptr, 150, 150);
    g->Fill(Color);
    return g;
}

TEST(ToneTransforms, HlsConversionRoundTrips) {
    // Every colour of a coarse cube comes back within one step.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 51) {
                TRgb c = MakeRgb(uint8_t(r), uint8_t(g), uint8_t(b));
                THls v = RgbToHls(c);
                // HlsToRgb takes lightness, saturation and hue in that order.
                TRgb back = HlsToRgb(v.L, v.S, v.H);
                ASSERT_NEAR(back.Red, r, 1) << r << "," << g << "," << b;
                ASSERT_NEAR(back.Green, g, 1);
                ASSERT_NEAR(back.Blue, b, 1);
            }
    THls grey = RgbToHls(MakeRgb(80, 80, 80));
    // A grey has no hue: it comes back as -1, with saturation 0.
    EXPECT_EQ(grey.H, -1.0f);
    EXPECT_EQ(grey.S, 0.0f);
    THls red = RgbToHls(MakeRgb(255, 0, 0));
    EXPECT_FLOAT_EQ(red.H, 1.0f);  // 5 + b' with b' = 1: six sixths
    EXPECT_FLOAT_EQ(red.L, 0.5f);
    EXPECT_FLOAT_EQ(red.S, 1.0f);
    EXPECT_EQ(HlsToRgb(0.5f, 1.0f, 1.0f), MakeRgb(255, 0, 0));  // k = 6 acts as 0
}

TEST(ToneTransforms, BrightnessWorkedNumbers) {
    struct Case {
        TRgb In;
        double Percent;
        TRgb Out;
    };
    const Case cases[] = {
        {MakeRgb(0, 0, 0), 3, MakeRgb(8, 8, 8)},  // lightness 0.03: truncated(0.03 * 255 + 0.5)
        {MakeRgb(255, 255, 255), 5, MakeRgb(255, 255, 255)},
        {MakeRgb(200, 30, 99), -100, MakeRgb(0, 0, 0)},
        {MakeRgb(12, 200, 7), 100, MakeRgb(255, 255, 255)},
    };
    // Brightness adds Percent/100 to the lightness and clamps at 0 and 1, so -100 takes any colour
    // to black and +100 takes any colour to white.
    for (const Case& c : cases) {
        auto pic = Solid(c.In);
        TBrightnessTransform t;
        t.SetPercent(c.Percent);
        ProgressLog log;
        // The log records the progress events, and Complete is expected once Apply returns.
        t.OnProgress = log.Event();
        t.Apply(*pic);
        EXPECT_TRUE(log.Complete());
        EXPECT_EQ(pic->RGB(2, 1), c.Out) << c.Percent;
    }
}

TEST(ToneTransforms, ContrastMovesLightnessAlongTheCurve) {
    // The contrast factor stays at its default of 5, so k in NewLightness is 1, or -1 for a
    // decrease.
    auto lightnessAfter = [](TRgb In, bool Increase) {
        auto pic = Solid(In);
        TContrastTransform t;
        t.SetIncrease(Increase);
        t.Apply(*pic);
        return RgbToHls(pic->RGB(0, 0)).L;
    };
    // Lightness 0, 0.5 and 1 are fixed points of the curve.
    for (bool inc : {true, false}) {
        EXPECT_EQ(lightnessAfter(MakeRgb(0, 0, 0), inc), 0.0f);
        EXPECT_EQ(lightnessAfter(MakeRgb(255, 255, 255), inc), 1.0f);
        EXPECT_EQ(lightnessAfter(MakeRgb(255, 0, 0), inc), 0.5f);
    }
    // A grey of lightness about 0.25 (64 of 255) moves to about 0.198 or 0.302.
    EXPECT_NEAR(lightnessAfter(MakeRgb(64, 64, 64), true), 0.198, 0.004);
    // Traced through NewLightness: L = 64/255 ≈ 0.251 and t = (0.251 − 0.5)π ≈ −0.782, so (sin t +
    // 1)/2 ≈ 0.148. The gap of −0.103 times k/2 moves L to ≈ 0.199 on increase or ≈ 0.303 on
    // decrease.
    EXPECT_NEAR(lightnessAfter(MakeRgb(64, 64, 64), false), 0.302, 0.004);
}

// The lightness changes as the per-pixel road computes them: RgbToHls, new lightness, HlsToRgb.
struct LightnessCase {
    const char* Name;
    bool Contrast;
    double Value;   // brightness percent, or contrast factor
    bool Increase;  // contrast only
    // Also run over the picture that holds every 24-bit colour.
    bool EveryColour;
};

// Computes the lightness the test expects. Contrast moves L toward (sin((L − 0.5)π) + 1)/2 by k/2
// of the gap, with k = factor/5 and its sign flipped for a decrease. Brightness adds percent/100.
// Both results are clamped to 0..1. The float and double steps stay as written because the bytes
// are compared exactly.
float NewLightness(const LightnessCase& C, float L) {
    float l;
    if (C.Contrast) {
        float k = float(C.Value / 5.0);
        if (!C.Increase) k = -k;
        float t = float((double(L) - 0.5) * std::numbers::pi);
        l = float(L + ((std::sin(double(t)) + 1.0) * 0.5 - L) * k * 0.5);
    } else {
        l = float(L + C.Value / 100.0);
    }
    return l > 1.0f ? 1.0f : l < 0.0f ? 0.0f : l;
}

void ApplyLightness(const LightnessCase& C, TDibGraphic& Picture) {
    if (C.Contrast) {
        TContrastTransform t;
        // SetFactor takes an integer, so a contrast value is truncated. Every contrast case is a
        // whole number.
        t.SetFactor(int32_t(C.Value));
        t.SetIncrease(C.Increase);
        t.Apply(Picture);
    } else {
        TBrightnessTransform t;
        t.SetPercent(C.Value);
        t.Apply(Picture);
    }
}

class LightnessRoad : public ::testing::TestWithParam<LightnessCase> {};

TEST_P(LightnessRoad, SameBytesAsThePerPixelRoad) {
    const LightnessCase& c = GetParam();
    std::vector<std::unique_ptr<TDibGraphic>> pictures;
    pictures.push_back(RandomPicture(ifTrueColor, 301, 203, 11));
    // Few distinct values per channel: many greys and equal components, where the hue formulas meet.
    auto ties = RandomPicture(ifTrueColor, 120, 80, 12);
    const uint8_t levels[] = {0, 1, 2, 127, 128, 129, 254, 255};
    std::mt19937 rng(5);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) ties->SetRGB(x, y, MakeRgb(levels[rng() % 8], levels[rng() % 8], levels[rng() % 8]));
    pictures.push_back(std::move(ties));
    if (c.EveryColour) {
        auto all = std::make_unique<TDibGraphic>();
        // 4096 by 4096 is 2^24 pixels. v runs over every 24-bit value once, with its low byte in
        // p[0] and its high byte in p[2], so each colour appears exactly once.
        all->NewImage(4096, 4096, ifTrueColor, nullptr, 0, 0);
        for (int32_t y = 0; y < 4096; ++y) {
            uint8_t* p = all->ScanLine(y);
            for (int32_t x = 0; x < 4096; ++x, p += 3) {
                const uint32_t v = uint32_t(y) * 4096 + uint32_t(x);
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
            }
        }
        pictures.push_back(std::move(all));
    }
    for (const auto& original : pictures) {
        TDibGraphic changed;
        // The transform works in place on a copy, so original keeps the input bytes for the
        // expected values.
        changed.Assign(original.get());
        ApplyLightness(c, changed);
        for (int32_t y = 0; y < original->Height(); ++y) {
            const uint8_t* in = original->ScanLine(y);
            const uint8_t* out = changed.ScanLine(y);
            for (int32_t x = 0; x < original->Width(); ++x, in += 3, out += 3) {
                // TRgb is built straight from the three stored bytes in their order. The failure
                // message prints them reversed.
                const THls v = RgbToHls(TRgb{in[0], in[1], in[2], 0});
                const TRgb want = HlsToRgb(NewLightness(c, v.L), v.S, v.H);
                ASSERT_EQ((TRgb{out[0], out[1], out[2], 0}), want)
                    << "colour " << int(in[2]) << "," << int(in[1]) << "," << int(in[0]) << " of a "
                    << original->Width() << "x" << original->Height() << " picture";
            }
        }
    }
}

// Only cases with EveryColour set also run over the full colour picture. The others use the two
// smaller pictures.
const LightnessCase kLightnessCases[] = {
    {"BrightnessPlus5", false, 5, true, true},
    {"BrightnessMinus37_5", false, -37.5, true, true},
    {"BrightnessPlus3", false, 3, true, false},
    {"BrightnessPlus71_3", false, 71.3, true, false},
    {"BrightnessMinus100", false, -100, true, false},
    {"BrightnessZero", false, 0, true, false},
    {"ContrastIncrease5", true, 5, true, true},
    {"ContrastDecrease23", true, 23, false, true},
    {"ContrastIncrease100", true, 100, true, false},
    {"ContrastDecrease100", true, 100, false, false},
};
// Case names become test names, so they hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, LightnessRoad, ::testing::ValuesIn(kLightnessCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ToneTransforms, ContrastAndBrightnessKeepPaletteFormats) {
    auto pic = RandomPicture(ifColor16, 9, 7);
    // Built with the same arguments as pic and left untouched, orig serves as the before picture.
    // This holds only while RandomPicture gives the same picture for the same arguments.
    auto orig = RandomPicture(ifColor16, 9, 7);
    TBrightnessTransform t;
    t.SetPercent(40);
    t.Apply(*pic);
    ASSERT_EQ(pic->ImageFormat(), ifColor16);
    EXPECT_EQ(pic->Palette(), orig->Palette());
    // Every pixel is the palette entry nearest to its brightened colour.
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            THls v = RgbToHls(orig->RGB(x, y));
            float l = std::min(1.0f, float(v.L + 0.4));
            TRgb want = HlsToRgb(l, v.S, v.H);
            ASSERT_EQ(pic->PaletteIndex(x, y), NearestPaletteIndex(orig->Palette(), want));
        }
}

// Defaults and ranges: brightness 5 in −100..100, contrast factor 5 in 0..100 with increase on,
// gamma 1 in 0.1..7, and grey weights 0.299, 0.587 and 0.114, each in 0..1. Values outside a range
// come back as its nearest end.
TEST(ToneTransforms, ClampingSetters) {
    TBrightnessTransform b;
    EXPECT_EQ(b.Percent(), 5.0);
    b.SetPercent(150);
    EXPECT_EQ(b.Percent(), 100.0);
    b.SetPercent(-101);
    EXPECT_EQ(b.Percent(), -100.0);
    TContrastTransform c;
    EXPECT_EQ(c.Factor(), 5);
    EXPECT_TRUE(c.Increase());
    c.SetFactor(101);
    EXPECT_EQ(c.Factor(), 100);
    c.SetFactor(-1);
    EXPECT_EQ(c.Factor(), 0);
    TGammaTransform g;
    EXPECT_EQ(g.Gamma(), 1.0);
    g.SetGamma(0.01);
    EXPECT_EQ(g.Gamma(), 0.1);
    g.SetGamma(9);
    EXPECT_EQ(g.Gamma(), 7.0);
    TConvertToGrayTransform grey;
    EXPECT_EQ(grey.RedFactor(), 0.299);
    EXPECT_EQ(grey.GreenFactor(), 0.587);
    EXPECT_EQ(grey.BlueFactor(), 0.114);
    grey.SetRedFactor(2);
    grey.SetBlueFactor(-1);
    EXPECT_EQ(grey.RedFactor(), 1.0);
    EXPECT_EQ(grey.BlueFactor(), 0.0);
}

TEST(ToneTransforms, GrayFormatAcceptsOnlyGreyFormats) {
    TConvertToGrayTransform t;
    t.SetGrayFormat(ifGray16);
    for (TImageFormat f : {ifBlackWhite, ifColor16, ifColor256, ifTrueColor}) {
        // Each non-grey format must throw EVadareduError with this message and leave gray16, the
        // last accepted format, in place.
        try {
            t.SetGrayFormat(f);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << f;
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), "Not a gray scale image format");
        }
        EXPECT_EQ(t.GrayFormat(), ifGray16);
    }
}

TEST(ToneTransforms, GreyConversion) {
    struct Case {
        TRgb In;
        int Grey;
    };
    // The grey is the weighted sum truncated: red 0.299·255 = 76.2 → 76, green 0.587·255 = 149.7 →
    // 149, blue 0.114·255 = 29.07 → 29, and (10,20,30) gives 2.99 + 11.74 + 3.42 = 18.15 → 18.
    const Case cases[] = {{MakeRgb(255, 255, 255), 255}, {MakeRgb(255, 0, 0), 76}, {MakeRgb(0, 255, 0), 149},
                          {MakeRgb(0, 0, 255), 29},      {MakeRgb(10, 20, 30), 18}};
    for (TImageFormat src : {ifTrueColor, ifColor256})
        for (const Case& c : cases) {
            auto pic = Solid(c.In, ifTrueColor);
            if (src == ifColor256) {
                // A palette picture whose one entry is exactly the colour.
                TMaxLogPalette pal{};
                pal.palNumEntries = 256;
                pal.palPalEntry[0] = TPaletteEntry{c.In.Red, c.In.Green, c.In.Blue, 0};
                // NewImage replaces the filled picture with a 3 by 2 palette picture. The
                // value-initialised palette leaves its other 255 entries zero.
                pic->NewImage(3, 2, ifColor256, &pal, 150, 150);
            }
            TConvertToGrayTransform t;
            ProgressLog log;
            t.OnProgress = log.Event();
            TDibGraphic dest;
            // The result must be a 256-grey picture with the default grey palette and the source's
            // resolution.
            t.ApplyOnDest(*pic, dest);
            EXPECT_TRUE(log.Complete());
            ASSERT_EQ(dest.ImageFormat(), ifGray256);
            EXPECT_EQ(dest.Palette(), DefaultPalette(ifGray256));
            EXPECT_EQ(dest.XDotsPerInch(), 150);
            EXPECT_EQ(dest.RGB(1, 1), MakeRgb(uint8_t(c.Grey), uint8_t(c.Grey), uint8_t(c.Grey)));
        }
    // 16 grey levels: the nearest level.
    auto pic = Solid(MakeRgb(255, 0, 0));
    TConvertToGrayTransform t;
    t.SetGrayFormat(ifGray16);
    TDibGraphic dest;
    t.ApplyOnDest(*pic, dest);
    ASSERT_EQ(dest.ImageFormat(), ifGray16);
    // With 16 levels, red's grey of 76 goes to the nearest entry of the default 16-grey palette.
    EXPECT_EQ(dest.PaletteIndex(0, 0), NearestPaletteIndex(DefaultPalette(ifGray16), MakeRgb(76, 76, 76)));
}

TEST(ToneTransforms, GammaTable) {
    // Gamma 1 reproduces the colours, always as a true-colour picture.
    for (TImageFormat f : kAllFormats) {
        auto pic = RandomPicture(f, 11, 4);
        TGammaTransform t;
        TDibGraphic dest;
        t.ApplyOnDest(*pic, dest);
        ASSERT_EQ(dest.ImageFormat(), ifTrueColor);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(dest.RGB(x, y), pic->RGB(x, y));
    }
    auto pic = Solid(MakeRgb(0, 64, 128));
    TGammaTransform t;
    t.SetGamma(2.0);
    // Gamma 2 maps v to 255·sqrt(v/255), rounded, so 0 stays 0.
    t.Apply(*pic);
    // 255 * sqrt(64 / 255) = 127.75; 255 * sqrt(128 / 255) = 180.66
    EXPECT_EQ(pic->RGB(0, 0), MakeRgb(0, 128, 181));
}

TEST(ToneTransforms, NegativeTwiceRestoresEveryFormat) {
    for (TImageFormat f : kAllFormats) {
        SCOPED_TRACE(ImageFormatDescription(f));
        auto pic = RandomPicture(f, 13, 5);
        auto orig = RandomPicture(f, 13, 5);
        TNegativeTransform t;
        ProgressLog log;
        t.OnProgress = log.Event();
        t.Apply(*pic);
        EXPECT_TRUE(log.Complete());
        // For these two palette formats only the start (0) and the end (100) are reported.
        if (f == ifColor16 || f == ifColor256) {
            EXPECT_EQ(log.Calls, (std::vector<int>{0, 100}));
        }
        // The colours are inverted on screen.
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 13; ++x) {
                TRgb a = orig->RGB(x, y), b = pic->RGB(x, y);
                // Grey and bilevel pictures are left out here, because their indices are mirrored,
                // as the next test checks.
                if (f == ifTrueColor || f == ifColor16 || f == ifColor256) {
                    ASSERT_EQ(b, MakeRgb(255 - a.Red, 255 - a.Green, 255 - a.Blue));
                }
            }
        t.Apply(*pic);
        EXPECT_TRUE(SamePicture(*pic, *orig));
    }
}

TEST(ToneTransforms, NegativeMirrorsIndicesOfGreyAndBilevel) {
    // White at index 0: the colours still swap on screen because the indices are mirrored.
    TMaxLogPalette pal{};
    // Entry 0 is white and entry 1 is left zero, so black. Pixel (4,1) gets index 1.
    pal.palNumEntries = 2;
    pal.palPalEntry[0] = TPaletteEntry{255, 255, 255, 0};
    TDibGraphic pic;
    pic.NewImage(10, 3, ifBlackWhite, &pal, 96, 96);
    pic.SetPaletteIndex(4, 1, 1);
    TDibGraphic dest;
    TNegativeTransform().ApplyOnDest(pic, dest);
    EXPECT_EQ(dest.Palette(), pic.Palette());
    // Mirroring turns index 1 into 0 and 0 into 1, so the black pixel shows white and the white
    // ones black, while the palette stays.
    EXPECT_EQ(dest.RGB(4, 1), MakeRgb(255, 255, 255));
    EXPECT_EQ(dest.RGB(0, 0), MakeRgb(0, 0, 0));
    // The padding bytes are complemented too.
    EXPECT_EQ(dest.ScanLine(0)[3], 0xFF);
    auto grey = RandomPicture(ifGray16, 5, 2);
    auto before = RandomPicture(ifGray16, 5, 2);
    TNegativeTransform().Apply(*grey);
    // With 16 grey levels, index i becomes 15 − i.
    EXPECT_EQ(grey->PaletteIndex(3, 1), 15 - before->PaletteIndex(3, 1));
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// A grey ramp from Low to High across the picture, with Specks white pixels in its first row.
std::unique_ptr<TDibGraphic> GreyRamp(TImageFormat Format, int Low, int High, int Specks = 0) {
    // 20 by 20 at 300 dpi. Column x gets Low + (High − Low)·x/19 in integer arithmetic, so column
    // 0 holds Low and column 19 holds High. The specks sit in row 0 only: they count in the
    // picture's levels but are not in row 10, which Extremes reads.
    auto g = std::make_unique<TDibGraphic>();
    g->NewImage(20, 20, Format, nullptr, 300, 300);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const uint8_t v = uint8_t(Low + (High - Low) * x / 19);
            g->SetRGB(x, y, MakeRgb(v, v, v));
        }
    for (int32_t x = 0; x < Specks; ++x) g->SetRGB(x, 0, MakeRgb(255, 255, 255));
    return g;
}

// The darkest and the lightest grey of the picture's pixels in its row 10.
std::pair<int, int> Extremes(const TDibGraphic& G) {
    // Reads only the red channel, which is enough for grey pixels.
    int lo = 255, hi = 0;
    for (int32_t x = 0; x < G.Width(); ++x) {
        const int v = G.RGB(x, 10).Red;
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    return {lo, hi};
}

// 64..191 stretches to 0..255. With two white specks the top is already 255, so only the bottom
// moves: 128 maps to (128 − 64)·255/(255 − 64) ≈ 85.4. Clip 0.5 % lets 400·0.005 = 2 pixels go,
// exactly the specks, and 128 becomes the top at 255.
TEST(ToneTransforms, AutoContrastStretchesToBlackAndWhite) {
    const struct {
        TImageFormat Format;
        int Low, High, Specks;
        double Clip;
        int ExpectLow, ExpectHigh;
    } cases[] = {
        {ifTrueColor, 64, 191, 0, 0.0, 0, 255},
        {ifGray256, 64, 191, 0, 0.0, 0, 255},
        {ifTrueColor, 64, 191, 0, 0.5, 0, 255},
        // Two white specks hold the top with nothing let go; 0.5 % of 400 pixels lets them go.
        {ifTrueColor, 64, 128, 2, 0.0, 0, 85},
        {ifTrueColor, 64, 128, 2, 0.5, 0, 255},
        // A flat picture has nothing to stretch.
        {ifTrueColor, 100, 100, 0, 0.5, 100, 100},
        // Already spanning the whole range: unchanged.
        {ifTrueColor, 0, 255, 0, 0.0, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Format) << " " << c.Low << ".." << c.High << " clip " << c.Clip);
        auto picture = GreyRamp(c.Format, c.Low, c.High, c.Specks);
        TAutoContrastTransform t;
        t.SetClipPercent(c.Clip);
        TDibGraphic out;
        t.ApplyOnDest(*picture, out);
        EXPECT_EQ(out.ImageFormat(), c.Format);
        const auto [lo, hi] = Extremes(out);
        EXPECT_EQ(lo, c.ExpectLow);
        // The top may differ by one through rounding.
        EXPECT_NEAR(hi, c.ExpectHigh, 1);
        // The order of the greys stays.
        for (int32_t x = 1; x < 20; ++x) EXPECT_LE(out.RGB(x - 1, 10).Red, out.RGB(x, 10).Red);
    }
}

}  // namespace
}  // namespace tessarin
