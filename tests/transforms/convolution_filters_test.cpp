/*
 * Tests the 3 x 3 convolution filters (sharpen, smooth, edge, emboss) and the anti-alias
 * transform. Open derives from a filter to read the kernel coefficients it used. Reference
 * recomputes the convolution pixel by pixel through RGB, so every picture format can be compared
 * against one plain sum. The anti-alias cases build 1-bit pictures from text rows and check the
 * grey levels, the block each output pixel counts, and the one-eighth thresholds.
 */
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "transforms/convolution_filters.h"
#include "transforms/geometric_pictures.h"

namespace tessarin {
namespace {

using test::kAllFormats;
using test::ProgressLog;
using test::RandomPicture;
using test::SamePicture;

// Exposes the kernel of a filter after a run.
template <class T>
struct Open : T {
    // B2 is the centre coefficient, which sharpen and smooth share in the factor table below.
    int8_t Centre() const { return this->B2; }
    // Rows run top to bottom, A first, matching Reference's k % 3 column and k / 3 row offsets.
    std::array<int32_t, 9> Kernel() const {
        return {this->A1, this->A2, this->A3, this->B1, this->B2, this->B3, this->C1, this->C2, this->C3};
    }
};

// The convolution written out pixel by pixel through the colour accessor.
std::unique_ptr<TDibGraphic> Reference(const TDibGraphic& S, const std::array<int32_t, 9>& K, int32_t Divisor) {
    auto d = std::make_unique<TDibGraphic>();
    int32_t w = S.Width(), h = S.Height();
    // The output is true colour whatever the source format, so the computed sums are stored
    // without a palette lookup.
    d->NewImage(w, h, ifTrueColor, nullptr, S.XDotsPerInch(), S.YDotsPerInch());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The one-pixel frame has no full neighbourhood and is copied as it is. A picture
            // under 3 pixels in either direction is therefore all frame.
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                d->SetRGB(x, y, S.RGB(x, y));
                continue;
            }
            int32_t sum[3] = {};
            for (int k = 0; k < 9; ++k) {
                // k % 3 walks columns x - 1 to x + 1 and k / 3 walks rows y - 1 to y + 1. For
                // example, k = 5 reads (x + 1, y).
                TRgb c = S.RGB(x - 1 + k % 3, y - 1 + k / 3);
                sum[0] += K[size_t(k)] * c.Red;
                sum[1] += K[size_t(k)] * c.Green;
                sum[2] += K[size_t(k)] * c.Blue;
            }
            uint8_t v[3];
            // Negative sums become 0 before dividing. Other sums are divided by the filter's
            // divisor, truncating, and capped at 255: a sum of 3000 with divisor 3 gives 1000,
            // which becomes 255.
            for (int i = 0; i < 3; ++i) v[i] = uint8_t(sum[i] < 0 ? 0 : std::min(sum[i] / Divisor, 255));
            d->SetRGB(x, y, MakeRgb(v[0], v[1], v[2]));
        }
    return d;
}

TEST(ConvolutionFilters, SharpenAndSmoothFactorTable) {
    struct Case {
        uint8_t Factor;
        int Centre, SharpenDivisor, SmoothDivisor;
    };
    // In every row, the sharpen divisor is 12 below the shared centre and the smooth divisor is 12
    // above it. For factor 10 that gives 37 - 12 = 25 and 37 + 12 = 49.
    const Case cases[] = {{0, 40, 28, 52}, {10, 37, 25, 49}, {20, 35, 23, 47}, {100, 15, 3, 27},
                          {2, 39, 27, 51} /* 24.5 rounds to 24 */, {6, 39, 27, 51} /* 23.5 to 24 */};
    // A 4 x 4 picture leaves a 2 x 2 interior, unlike the 2-pixel-wide pictures that come back
    // unchanged further down.
    auto src = RandomPicture(ifTrueColor, 4, 4);
    for (const Case& c : cases) {
        Open<TSharpenTransform> sharpen;
        Open<TSmoothTransform> smooth;
        sharpen.SetFactor(c.Factor);
        smooth.SetFactor(c.Factor);
        TDibGraphic dest;
        sharpen.ApplyOnDest(*src, dest);
        smooth.ApplyOnDest(*src, dest);
        EXPECT_EQ(sharpen.Centre(), c.Centre) << int(c.Factor);
        EXPECT_EQ(smooth.Centre(), c.Centre) << int(c.Factor);
        EXPECT_EQ(sharpen.Divisor(), c.SharpenDivisor) << int(c.Factor);
        EXPECT_EQ(smooth.Divisor(), c.SmoothDivisor) << int(c.Factor);
    }
    EXPECT_EQ(TSharpenTransform().Factor(), 10);
    EXPECT_EQ(TSmoothTransform().Factor(), 20);
}

TEST(ConvolutionFilters, EveryKernelMatchesTheWrittenOutSum) {
    // A generic lambda runs the same checks on each filter type. Kernel and Divisor are read only
    // after the run.
    auto check = [](auto&& filter, const TDibGraphic& src) {
        TDibGraphic dest;
        ProgressLog log;
        filter.OnProgress = log.Event();
        filter.ApplyOnDest(src, dest);
        EXPECT_TRUE(log.Complete());
        EXPECT_TRUE(SamePicture(dest, *Reference(src, filter.Kernel(), filter.Divisor())));
    };
    for (TImageFormat f : kAllFormats) {
        SCOPED_TRACE(ImageFormatDescription(f));
        // Width 37 is odd and not a multiple of 8, so in packed formats each row ends partway
        // through a byte.
        auto src = RandomPicture(f, 37, 9, 3);
        for (uint8_t factor : {0, 10, 55, 100}) {
            Open<TSharpenTransform> s;
            s.SetFactor(factor);
            check(s, *src);
            Open<TSmoothTransform> m;
            m.SetFactor(factor);
            check(m, *src);
        }
        // Edge and emboss run only with their defaults; no factor is set on them.
        check(Open<TEdgeTransform>(), *src);
        check(Open<TEmbossTransform>(), *src);
    }
}

TEST(ConvolutionFilters, SmallPicturesComeBackUnchanged) {
    // At width 2 no pixel has all eight neighbours, so the filter leaves the picture as it is and
    // reports no progress at all.
    for (TImageFormat f : {ifColor256, ifBlackWhite}) {
        auto src = RandomPicture(f, 2, 5);
        TSharpenTransform t;
        ProgressLog log;
        t.OnProgress = log.Event();
        TDibGraphic dest;
        t.ApplyOnDest(*src, dest);
        EXPECT_TRUE(SamePicture(dest, *src));
        EXPECT_TRUE(log.Calls.empty());
    }
}

TEST(ConvolutionFilters, FlatPictures) {
    TDibGraphic flat;
    flat.NewImage(6, 5, ifTrueColor, nullptr, 96, 96);
    flat.Fill(MakeRgb(90, 120, 200));
    TDibGraphic edge, emboss;
    TEdgeTransform().ApplyOnDest(flat, edge);
    TEmbossTransform().ApplyOnDest(flat, emboss);
    EXPECT_TRUE(SamePicture(emboss, flat));  // the emboss kernel sums to 1
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            // A flat interior sums to zero under the edge kernel and turns black, while the copied
            // frame keeps the fill colour.
            bool frame = x == 0 || y == 0 || x == 5 || y == 4;
            EXPECT_EQ(edge.RGB(x, y), frame ? MakeRgb(90, 120, 200) : MakeRgb(0, 0, 0)) << x << "," << y;
        }
    // Sharpen and smooth keep flat areas: the divisor is the kernel's sum.
    TDibGraphic out;
    TSharpenTransform().ApplyOnDest(flat, out);
    EXPECT_TRUE(SamePicture(out, flat));
    TSmoothTransform().ApplyOnDest(flat, out);
    EXPECT_TRUE(SamePicture(out, flat));
}

TEST(ConvolutionFilters, PaletteSourceGivesTrueColour) {
    auto src = RandomPicture(ifColor256, 8, 8);
    TSharpenTransform t;
    // Apply works in place, so the source object itself switches to true colour.
    t.Apply(*src);
    EXPECT_EQ(src->ImageFormat(), ifTrueColor);
}

// 1-bit test pictures from text rows: '#' black (index 0), '.' white (index 1).
std::unique_ptr<TDibGraphic> Bilevel(std::initializer_list<const char*> Rows) {
    auto g = std::make_unique<TDibGraphic>();
    // The width comes from the first row, so every row must be at least that long.
    int32_t w = int32_t(std::strlen(*Rows.begin())), h = int32_t(Rows.size());
    g->NewImage(w, h, ifBlackWhite, nullptr, 200, 200);
    int32_t y = 0;
    for (const char* row : Rows) {
        for (int32_t x = 0; x < w; ++x) g->SetPaletteIndex(x, y, row[x] == '#' ? 0 : 1);
        ++y;
    }
    return g;
}

TEST(ConvolutionFilters, AntiAliasHalvingExample) {
    auto src = Bilevel({"#...", "....", "....", "...."});
    TAntiAliasTransform t;
    t.SetWidth(2);
    t.SetHeight(2);
    ProgressLog log;
    t.OnProgress = log.Event();
    TDibGraphic dest;
    t.ApplyOnDest(*src, dest);
    EXPECT_TRUE(log.Complete());
    // A 1-bit source gives 8-bit grey, and the source resolution is carried over.
    ASSERT_EQ(dest.ImageFormat(), ifGray256);
    ASSERT_EQ(dest.Width(), 2);
    EXPECT_EQ(dest.XDotsPerInch(), 200);
    EXPECT_EQ(dest.ScanLine(0)[0], 226);  // 9 pixels, one black: 8 * 255 div 9
    // The other three blocks miss the black pixel at (0, 0) and stay pure white.
    EXPECT_EQ(dest.ScanLine(0)[1], 255);
    EXPECT_EQ(dest.ScanLine(1)[0], 255);
    EXPECT_EQ(dest.ScanLine(1)[1], 255);
}

TEST(ConvolutionFilters, AntiAliasAtFullSize) {
    // Each pixel counts its own 2 x 2 block: a lone black pixel turns four pixels grey 191.
    auto src = Bilevel({".....", ".....", "..#..", ".....", "....."});
    TAntiAliasTransform t;
    TDibGraphic dest;
    // With no size set, the output keeps the source's 5 x 5.
    t.ApplyOnDest(*src, dest);
    ASSERT_EQ(dest.Width(), 5);
    ASSERT_EQ(dest.Height(), 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            // Pixel (x, y) counts x..x + 1 by y..y + 1, so only the blocks starting at (1 or 2, 1
            // or 2) contain the black pixel at (2, 2). Three whites out of four give 3 * 255 / 4 =
            // 191.
            bool grey = (x == 1 || x == 2) && (y == 1 || y == 2);
            EXPECT_EQ(dest.ScanLine(y)[x], grey ? 191 : 255) << x << "," << y;
        }
}

TEST(ConvolutionFilters, AntiAliasEighthRules) {
    // 16 x 8 source into one pixel: a block of 128 pixels; n div 8 = 16.
    auto count = [](int Black) {
        auto g = std::make_unique<TDibGraphic>();
        g->NewImage(16, 8, ifBlackWhite, nullptr, 96, 96);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x) g->SetPaletteIndex(x, y, y * 16 + x < Black ? 0 : 1);
        TAntiAliasTransform t;
        t.SetWidth(1);
        t.SetHeight(1);
        TDibGraphic dest;
        t.ApplyOnDest(*g, dest);
        return int(dest.ScanLine(0)[0]);
    };
    EXPECT_EQ(count(0), 255);
    EXPECT_EQ(count(15), 255);  // fewer than one eighth black
    // Between the thresholds, the middle cases follow the white share: (128 - Black) * 255 / 128.
    // For example, 64 black gives 127.5, which truncates to 127.
    EXPECT_EQ(count(16), (128 - 16) * 255 / 128);
    EXPECT_EQ(count(64), 127);
    EXPECT_EQ(count(112), 16 * 255 / 128);
    EXPECT_EQ(count(113), 0);  // fewer than one eighth white
    EXPECT_EQ(count(128), 0);
}

TEST(ConvolutionFilters, AntiAliasEnlargingAndOtherFormats) {
    auto src = Bilevel({"#.", ".."});
    TAntiAliasTransform t;
    t.SetWidth(7);
    t.SetHeight(5);
    TDibGraphic dest;
    t.ApplyOnDest(*src, dest);
    ASSERT_EQ(dest.Width(), 7);
    // The top-left destination pixels all see the black source pixel.
    EXPECT_LT(dest.ScanLine(0)[0], 255);
    // The bottom-right destination pixel sees only white source pixels.
    EXPECT_EQ(dest.ScanLine(4)[6], 255);

    // Two calls with the same arguments give the same picture, so before is an untouched twin of
    // colour. A 4-bit colour source is left as it is by Apply and copied unchanged by ApplyOnDest,
    // even though a 7 x 5 size was set.
    auto colour = RandomPicture(ifColor16, 6, 6);
    auto before = RandomPicture(ifColor16, 6, 6);
    t.Apply(*colour);
    EXPECT_TRUE(SamePicture(*colour, *before));
    t.ApplyOnDest(*colour, dest);
    EXPECT_TRUE(SamePicture(dest, *before));
}

}  // namespace
}  // namespace tessarin
