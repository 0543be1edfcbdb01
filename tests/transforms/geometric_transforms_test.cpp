/*
 * Checks the geometric transforms pixel by pixel against mappings worked out in the tests: flips,
 * quarter and arbitrary rotations, crops, interpolated and nearest-pixel resizing, bilevel
 * rotation and 2 x 2 halving, plus the filter kernels and contributor lists behind interpolated
 * resizing. Most tests build a seeded random picture, apply a transform with ApplyOnDest into a
 * fresh TDibGraphic, and compare through Raw. Raw reads palette indices rather than colours, so
 * palette pictures are matched by index. Error tests call Apply and then compare the picture with
 * a second one built from the same seed, which shows that a rejected transform left it unchanged.
 * Progress reports are recorded with ProgressLog and checked for a complete run from 0 to 100.
 */
#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "image/errors.h"
#include "transforms/geometric_pictures.h"
#include "transforms/geometric_transforms.h"

namespace tessarin {
namespace {

using test::kAllFormats;
using test::ProgressLog;
using test::RandomPicture;
using test::Raw;
using test::SamePicture;

// Checks Dest against Source through a pixel mapping Dest(map(x, y)) == Source(x, y).
void ExpectMapped(const TDibGraphic& Source, const TDibGraphic& Dest,
                  const std::function<TPoint(int32_t, int32_t)>& Map) {
    // The format is asserted rather than expected because Raw reads indices for palette formats
    // and colours for true colour, and comparing across formats would mix the two. The other
    // properties use EXPECT, so the pixel loop still runs when one of them differs.
    ASSERT_EQ(Dest.ImageFormat(), Source.ImageFormat());
    EXPECT_EQ(Dest.Palette(), Source.Palette());
    EXPECT_EQ(Dest.XDotsPerInch(), Source.XDotsPerInch());
    EXPECT_EQ(Dest.YDotsPerInch(), Source.YDotsPerInch());
    for (int32_t y = 0; y < Source.Height(); ++y)
        for (int32_t x = 0; x < Source.Width(); ++x) {
            TPoint p = Map(x, y);
            // Raw compares stored values, so a palette picture passes only if the index itself
            // moves, not merely a colour that looks alike.
            ASSERT_EQ(Raw(Dest, p.X, p.Y), Raw(Source, x, y)) << "at " << x << "," << y;
        }
}

// Bits after the last pixel of each row stay 0, as in a new picture.
void ExpectCleanPadding(const TDibGraphic& G) {
    // These are the row bits used by pixels; padding is every bit from here to the end of the scan
    // line. For a 1-bit picture 7 pixels wide, that is bit 7 onward, e.g. bits 7 to 31 if the row
    // takes 4 bytes.
    int64_t bits = int64_t(G.Width()) * ImageFormatBitCount(G.ImageFormat());
    for (int32_t y = 0; y < G.Height(); ++y) {
        const uint8_t* row = G.ScanLine(y);
        // Bits are numbered most significant first inside each byte: bit b lies in byte b / 8 at
        // shift 7 - b % 8.
        for (int64_t b = bits; b < int64_t(G.ScanLineSize()) * 8; ++b)
            ASSERT_EQ((row[b >> 3] >> (7 - (b & 7))) & 1, 0) << "row " << y << " bit " << b;
    }
}

struct Size {
    int32_t W, H;
};
// Odd sizes cross byte, nibble and 32-bit word edges of 1-bit and 4-bit rows.
constexpr Size kSizes[] = {{2, 1}, {1, 3}, {7, 5}, {33, 47}, {70, 9}, {64, 64}, {95, 33}};

TEST(GeometricTransforms, FlipsMirrorEveryFormat) {
    for (TImageFormat f : kAllFormats)
        for (Size s : kSizes) {
            SCOPED_TRACE(testing::Message() << ImageFormatDescription(f) << " " << s.W << "x" << s.H);
            // The seed depends on the size, so each size gets different pixels.
            auto src = RandomPicture(f, s.W, s.H, uint32_t(s.W * 31 + s.H));
            // Dirty padding in the source must not leak into the result.
            for (int32_t y = 0; y < s.H; ++y) {
                uint8_t* row = src->ScanLine(y);
                // Counts the bytes that actually hold pixels, rounded up; every byte after them in
                // the row is overwritten with 0xA5.
                int64_t used = (int64_t(s.W) * ImageFormatBitCount(f) + 7) / 8;
                for (int64_t i = used; i < src->ScanLineSize(); ++i) row[i] = 0xA5;
            }
            TDibGraphic h, v;
            TFlipHorizontalTransform().ApplyOnDest(*src, h);
            TFlipVerticalTransform().ApplyOnDest(*src, v);
            // A one-column picture is flipped into an exact copy, padding included (see the next
            // test), so its dirty padding remains and these checks are skipped. The same holds for
            // a one-row picture and the vertical flip.
            if (s.W > 1) {
                ExpectMapped(*src, h, [&](int32_t x, int32_t y) { return TPoint{s.W - 1 - x, y}; });
                ExpectCleanPadding(h);
            }
            if (s.H > 1) {
                ExpectMapped(*src, v, [&](int32_t x, int32_t y) { return TPoint{x, s.H - 1 - y}; });
                ExpectCleanPadding(v);
            }
        }
}

TEST(GeometricTransforms, FlipOfOnePixelWideIsCopyWithoutProgress) {
    // With a single column the horizontal flip must equal the source byte for byte and report no
    // progress at all.
    auto src = RandomPicture(ifColor256, 1, 9);
    TFlipHorizontalTransform t;
    ProgressLog log;
    t.OnProgress = log.Event();
    TDibGraphic dest;
    t.ApplyOnDest(*src, dest);
    EXPECT_TRUE(SamePicture(*src, dest));
    EXPECT_TRUE(log.Calls.empty());
}

TEST(GeometricTransforms, QuarterTurnsMoveEveryPixel) {
    for (TImageFormat f : kAllFormats)
        for (Size s : kSizes)
            for (int deg : {90, 180, 270}) {
                SCOPED_TRACE(testing::Message() << ImageFormatDescription(f) << " " << s.W << "x" << s.H << " "
                                                << deg);
                auto src = RandomPicture(f, s.W, s.H, uint32_t(deg + s.W));
                TRotateTransform t;
                t.SetAngle(deg);
                ProgressLog log;
                t.OnProgress = log.Event();
                TDibGraphic dest;
                t.ApplyOnDest(*src, dest);
                // Every quarter turn must report a complete progress run.
                EXPECT_TRUE(log.Complete());
                int32_t W = s.W, H = s.H;
                if (deg == 90) {
                    ASSERT_EQ(dest.Width(), H);
                    ASSERT_EQ(dest.Height(), W);
                    // At 90 degrees source (x, y) lands at (H - 1 - y, x). For a 7x5 picture, the
                    // top left (0, 0) goes to (4, 0), the top right corner of the 5-wide result.
                    ExpectMapped(*src, dest, [&](int32_t x, int32_t y) { return TPoint{H - 1 - y, x}; });
                } else if (deg == 180) {
                    ExpectMapped(*src, dest, [&](int32_t x, int32_t y) { return TPoint{W - 1 - x, H - 1 - y}; });
                } else {
                    ASSERT_EQ(dest.Width(), H);
                    // At 270 degrees (x, y) goes to (y, W - 1 - x). For a 7x5 picture, (0, 0) ends
                    // at (0, 6), the bottom left of the result.
                    ExpectMapped(*src, dest, [&](int32_t x, int32_t y) { return TPoint{y, W - 1 - x}; });
                }
                ExpectCleanPadding(dest);
                // The resolution values stay where they were.
                EXPECT_EQ(dest.XDotsPerInch(), 300);
                // 300 and 200 are RandomPicture's default resolutions; a quarter turn leaves X and
                // Y unswapped.
                EXPECT_EQ(dest.YDotsPerInch(), 200);
            }
}

TEST(GeometricTransforms, FastBlackWhiteTurnsMatchTheTransform) {
    // The sizes straddle 32-pixel boundaries (31, 32, 33, 65, 100, 129) and include a single
    // pixel.
    for (Size s : {Size{1, 1}, Size{31, 33}, Size{32, 32}, Size{100, 7}, Size{129, 65}})
        for (int deg : {90, 180, 270}) {
            SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " " << deg);
            auto src = RandomPicture(ifBlackWhite, s.W, s.H, uint32_t(deg * s.H));
            TDibGraphic fast, slow;
            FastRotateBlackWhite(*src, fast, deg);
            TRotateTransform t;
            t.SetAngle(deg);
            t.ApplyOnDest(*src, slow);
            // SamePicture also compares padding and resolution, so the fast path must match the
            // general rotation byte for byte.
            EXPECT_TRUE(SamePicture(fast, slow));
        }
    TDibGraphic d;
    auto grey = RandomPicture(ifGray256, 4, 4);
    // Only bilevel pictures are accepted by the fast path.
    EXPECT_THROW(FastRotateBlackWhite(*grey, d, 90), EVadareduError);
}

TEST(GeometricTransforms, AngleClassification) {
    struct Case {
        double Angle;
        int Expected;
    };
    // The expected values show ClassifyAngle reducing the angle into 0..359 and returning it for a
    // whole degree within a small tolerance, else -1. For example, -1000 + 3 * 360 = 80. 90.004
    // counts as 90 but 90.01 does not, and 359.996 reaches 360 and so gives 0.
    const Case cases[] = {
        {0, 0},      {360, 0},       {-360, 0},    {720, 0},     {0.0004, 0},   {90, 90},     {90.0004, 90},
        {90.004, 90}, {90.01, -1},   {-90, 270},   {450, 90},    {-270, 90},    {180, 180},   {-180, 180},
        {270, 270},  {45, 45},       {-1000, 80},  {89.5, -1},   {359.996, 0},  {0.5, -1},    {2.5, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(TRotateTransform::ClassifyAngle(c.Angle), c.Expected) << c.Angle;
    // A NaN angle cannot be classified and throws.
    EXPECT_THROW(TRotateTransform::ClassifyAngle(std::nan("")), std::runtime_error);
}

TEST(GeometricTransforms, WholeTurnsGiveExactCopies) {
    // 0.0004 classifies as 0, so it too must give a byte-identical copy.
    for (double a : {0.0, 360.0, -360.0, 720.0, 0.0004}) {
        auto src = RandomPicture(ifColor16, 13, 6);
        TRotateTransform t;
        t.SetAngle(a);
        TDibGraphic dest;
        t.ApplyOnDest(*src, dest);
        EXPECT_TRUE(SamePicture(*src, dest)) << a;
    }
    // -90 and 450 are 270 and 90.
    auto src = RandomPicture(ifTrueColor, 9, 4);
    auto turned = [&](double a) {
        auto d = std::make_unique<TDibGraphic>();
        TRotateTransform t;
        t.SetAngle(a);
        t.ApplyOnDest(*src, *d);
        return d;
    };
    EXPECT_TRUE(SamePicture(*turned(-90), *turned(270)));
    EXPECT_TRUE(SamePicture(*turned(450), *turned(90)));
    // 90.004 falls within the tolerance and is treated as an exact quarter turn.
    EXPECT_TRUE(SamePicture(*turned(90.004), *turned(90)));
}

TEST(GeometricTransforms, ArbitraryAngleSizesAndBackground) {
    struct Case {
        double Angle;
        int32_t W, H;
    };
    // The expected sizes follow the rotated bounding box of the 100 x 50 source. At 30 degrees,
    // 100 cos 30 + 50 sin 30 ≈ 111.6 and 100 sin 30 + 50 cos 30 ≈ 93.3 give 111 x 93. 90.01 is no
    // quarter turn, yet its box is about 50 x 100.
    for (Case c : {Case{45, 105, 106}, Case{30, 111, 93}, Case{90.01, 50, 100}}) {
        TDibGraphic src;
        src.NewImage(100, 50, ifTrueColor, nullptr, 300, 200);
        src.Fill(MakeRgb(10, 20, 30));
        TRotateTransform t;
        t.SetAngle(c.Angle);
        t.SetBackgroundColor(MakeRgb(200, 0, 100));
        ProgressLog log;
        t.OnProgress = log.Event();
        TDibGraphic dest;
        t.ApplyOnDest(src, dest);
        EXPECT_TRUE(log.Complete());
        EXPECT_EQ(dest.Width(), c.W) << c.Angle;
        EXPECT_EQ(dest.Height(), c.H) << c.Angle;
        EXPECT_EQ(dest.XDotsPerInch(), 300);
        // The centre of the result still lies inside the rotated source, so it keeps the fill
        // colour.
        EXPECT_EQ(dest.RGB(dest.Width() / 2, dest.Height() / 2), MakeRgb(10, 20, 30));
        if (c.Angle == 45) {
            // At 45 degrees the corner lies outside the rotated source and takes the background
            // colour.
            EXPECT_EQ(dest.RGB(0, 0), MakeRgb(200, 0, 100));
        }
    }
}

TEST(GeometricTransforms, ArbitraryAngleOnPaletteWritesNearestBackground) {
    TDibGraphic src;
    src.NewImage(20, 20, ifColor16, nullptr, 96, 96);
    src.Fill(MakeRgb(0, 0, 0));
    TRotateTransform t;
    t.SetAngle(45);
    t.SetBackgroundColor(MakeRgb(250, 250, 250));  // nearest standard entry: white
    TDibGraphic dest;
    t.ApplyOnDest(src, dest);
    ASSERT_EQ(dest.ImageFormat(), ifColor16);
    // The corner of a 16-colour result takes the palette entry nearest the background, not the
    // background colour itself.
    EXPECT_EQ(dest.RGB(0, 0), MakeRgb(255, 255, 255));
    EXPECT_EQ(dest.RGB(dest.Width() / 2, dest.Height() / 2), MakeRgb(0, 0, 0));
}

TEST(GeometricTransforms, CropBoundsAndContent) {
    struct Case {
        TCropMode Mode;
        int32_t Left, Top, Right, Bottom;
        int32_t W, H;
    };
    // In cmRemoveBorders the four values are margins taken off each side (37 - 3 - 5 = 29
    // columns). In cmExtractRect, Right and Bottom are exclusive edges (20 - 9 = 11 columns). Both
    // modes put destination (0, 0) at source (Left, Top).
    const Case cases[] = {
        {cmRemoveBorders, 3, 2, 5, 1, 37 - 8, 21 - 3},
        {cmRemoveBorders, 0, 0, 0, 0, 37, 21},
        {cmExtractRect, 9, 4, 20, 10, 11, 6},
        {cmExtractRect, 13, 1, 500, 400, 37 - 13, 21 - 1},  // clipped to the picture
        {cmRemoveBorders, 1, 1, -5, -5, 36, 20},            // negative margins clip too
    };
    for (TImageFormat f : kAllFormats)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << ImageFormatDescription(f) << " " << c.Left << "," << c.Top);
            auto src = RandomPicture(f, 37, 21);
            TCropTransform t;
            t.SetCropMode(c.Mode);
            t.SetLeft(c.Left);
            t.SetTop(c.Top);
            t.SetRight(c.Right);
            t.SetBottom(c.Bottom);
            TDibGraphic dest;
            t.ApplyOnDest(*src, dest);
            ASSERT_EQ(dest.Width(), c.W);
            ASSERT_EQ(dest.Height(), c.H);
            EXPECT_EQ(dest.ImageFormat(), f);
            for (int32_t y = 0; y < c.H; ++y)
                for (int32_t x = 0; x < c.W; ++x) ASSERT_EQ(Raw(dest, x, y), Raw(*src, x + c.Left, y + c.Top));
            ExpectCleanPadding(dest);
        }
}

TEST(GeometricTransforms, InvalidCropIsRejectedAndPictureKept) {
    struct Case {
        TCropMode Mode;
        int32_t Left, Top, Right, Bottom;
    };
    // The rejected cases are margins that leave no width or height, an empty rectangle, a negative
    // left or top in either mode, and a rectangle starting outside the picture. Ends beyond the
    // picture are clipped instead, as the previous test shows.
    const Case cases[] = {
        {cmRemoveBorders, 20, 0, 20, 0},   // Left + Right = width
        {cmRemoveBorders, 0, 10, 0, 30},   // Top + Bottom > height
        {cmExtractRect, 5, 5, 5, 9},       // empty
        {cmExtractRect, -1, 0, 10, 10},    // negative Left
        {cmExtractRect, 0, -3, 10, 10},    // negative Top
        {cmRemoveBorders, -2, 0, 0, 0},
        {cmExtractRect, 50, 0, 60, 10},    // starts right of the picture
        {cmExtractRect, 0, 30, 10, 40},    // starts below the picture
    };
    for (const Case& c : cases) {
        auto pic = RandomPicture(ifTrueColor, 40, 20);
        // Both pictures come from the default seed and so start equal; the comparison at the end
        // proves the failed Apply left pic untouched.
        auto before = RandomPicture(ifTrueColor, 40, 20);
        TCropTransform t;
        t.SetCropMode(c.Mode);
        t.SetLeft(c.Left);
        t.SetTop(c.Top);
        t.SetRight(c.Right);
        t.SetBottom(c.Bottom);
        try {
            // Apply works on the picture in place, so the parameter check must fail before any
            // pixel changes.
            t.Apply(*pic);
            ADD_FAILURE() << "no error for " << c.Left << "," << c.Top << "," << c.Right << "," << c.Bottom;
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), "Invalid crop parameters");
        }
        EXPECT_TRUE(SamePicture(*pic, *before));
    }
}

TEST(GeometricTransforms, BaseApplyOnDestIsNotImplemented) {
    TImageTransform t;
    TDibGraphic a, b;
    try {
        // The base class throws from ApplyOnDest with a message naming the method and the class.
        t.ApplyOnDest(a, b);
        FAIL();
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Method ApplyOnDest not implemented for TImageTransform class");
    }
}

TEST(GeometricTransforms, KernelValues) {
    struct Case {
        TInterpolationFilter F;
        float X, Expected, Support;
    };
    // Worked values: the triangle at 0.25 is 1 - 0.25 = 0.75; the B-spline at 1.5 is (2 - 1.5)^3 /
    // 6 = 1/48; Mitchell at 0 is 8/9; Lanczos3 is 1 at 0, 0 at whole numbers and 0 beyond its
    // support of 3.
    const Case cases[] = {
        {ifTriangle, 0.25f, 0.75f, 1.0f},    {ifTriangle, -1.0f, 0.0f, 1.0f},     {ifHermite, 0.5f, 0.5f, 1.0f},
        {ifBell, 0.0f, 0.75f, 1.5f},         {ifBell, 1.0f, 0.125f, 1.5f},        {ifBSpline, 0.0f, 2.0f / 3, 2.0f},
        {ifBSpline, 1.5f, 1.0f / 48, 2.0f},  {ifLanczos3, 0.0f, 1.0f, 3.0f},      {ifLanczos3, 1.0f, 0.0f, 3.0f},
        {ifLanczos3, 3.5f, 0.0f, 3.0f},      {ifMitchell, 0.0f, 8.0f / 9, 2.0f},  {ifMitchell, 1.0f, 1.0f / 18, 2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(FilterKernel(c.F, c.X), c.Expected, 1e-6) << int(c.F) << " at " << c.X;
        EXPECT_EQ(FilterSupport(c.F), c.Support);
    }
}

TEST(GeometricTransforms, ContributorsMirrorAndScale) {
    std::vector<TContributor> list;
    // Shrinking by 1/2 with a triangle: centre 2 / 0.5 = 4, width 2, weights f(d/2)/2.
    BuildContributors(ifTriangle, 0.5f, 10, 2, list);
    // Offsets -1, 0 and 1 from centre 4 give pixels 3, 4 and 5, with weights 0.25, 0.5 and 0.25.
    // Offsets of ±2 have triangle weight 0, so only three entries are listed.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Pixel, 3);
    EXPECT_FLOAT_EQ(list[0].Weight, 0.25f);
    EXPECT_FLOAT_EQ(list[1].Weight, 0.5f);
    // At the left edge the columns are mirrored: -1 becomes 1.
    BuildContributors(ifBell, 1.0f, 10, 0, list);
    // Centre 0 with the Bell support of 1.5 covers pixels -1, 0 and 1; -1 is mirrored to 1, so
    // column 1 appears twice.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Pixel, 1);
    EXPECT_EQ(list[1].Pixel, 0);
    EXPECT_EQ(list[2].Pixel, 1);
    // From one source column, the mirror of column 1 is still outside: weight 0.
    BuildContributors(ifBSpline, 5.0f, 1, 0, list);
    for (const TContributor& c : list) {
        EXPECT_GE(c.Pixel, 0);
        EXPECT_LT(c.Pixel, 1);
    }
    // Every contributor must index the single column, and at least one of them must carry weight
    // 0.
    bool zero = false;
    for (const TContributor& c : list) zero |= c.Weight == 0.0f;
    EXPECT_TRUE(zero);
}

TEST(GeometricTransforms, InterpolatedResizeKeepsFlatColour) {
    for (TInterpolationFilter f : {ifTriangle, ifHermite, ifLanczos3}) {
        for (Size d : {Size{50, 20}, Size{7, 3}, Size{211, 97}}) {
            TDibGraphic src;
            src.NewImage(31, 17, ifTrueColor, nullptr, 300, 200);
            src.Fill(MakeRgb(100, 150, 200));
            TResizeTransform t;
            t.SetInterpolated(true);
            t.SetFilter(f);
            t.SetWidth(d.W);
            t.SetHeight(d.H);
            ProgressLog log;
            t.OnProgress = log.Event();
            TDibGraphic dest;
            t.ApplyOnDest(src, dest);
            ASSERT_EQ(dest.Width(), d.W);
            ASSERT_EQ(dest.Height(), d.H);
            EXPECT_EQ(dest.XDotsPerInch(), 300);
            // The interpolated true-colour result carries no palette.
            EXPECT_EQ(dest.Palette().palNumEntries, 0);
            // Only the two ends of the progress run are checked here.
            EXPECT_EQ(log.Calls.front(), 0);
            EXPECT_EQ(log.Calls.back(), 100);
            // Triangle and Hermite weights add up to 1 when enlarging; Lanczos nearly.
            for (int32_t y = 0; y < d.H; ++y)
                for (int32_t x = 0; x < d.W; ++x) {
                    TRgb c = dest.RGB(x, y);
                    // A tolerance of 12 applies to Lanczos, whose weights only nearly sum to 1,
                    // and to the 7-wide shrink. Every other case must keep the colour exactly.
                    int tol = (f == ifLanczos3 || d.W < 31) ? 12 : 0;
                    ASSERT_NEAR(c.Red, 100, tol) << int(f) << " " << x << "," << y;
                    ASSERT_NEAR(c.Blue, 200, tol);
                }
        }
    }
}

TEST(GeometricTransforms, InterpolatedResizeFollowsTheKernel) {
    // 2 x 1 pixels, black and white, enlarged to 5 columns with a triangle: 0, 64, 128, 191, 255
    // from weights 1, 0.75, 0.5, 0.25, 0 (ties to even: 127.5 gives 128, 63.75 gives 64).
    TDibGraphic src;
    src.NewImage(2, 1, ifTrueColor, nullptr, 96, 96);
    src.SetRGB(0, 0, MakeRgb(0, 0, 0));
    src.SetRGB(1, 0, MakeRgb(255, 255, 255));
    TResizeTransform t;
    t.SetInterpolated(true);
    t.SetWidth(5);
    // A height of 2 from one source row also checks that the single row repeats unchanged.
    t.SetHeight(2);
    TDibGraphic dest;
    t.ApplyOnDest(src, dest);
    const int expected[] = {0, 64, 128, 191, 255};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(dest.RGB(x, 0).Green, expected[x]) << x;
        EXPECT_EQ(dest.RGB(x, 1).Green, expected[x]) << x;
    }
}

TEST(GeometricTransforms, InterpolatedResizeFromOnePixelWide) {
    // Scale dW / 1: the single column's weight at the centre of every destination column.
    TDibGraphic src;
    src.NewImage(1, 4, ifGray256, nullptr, 96, 96);
    src.Fill(MakeRgb(90, 90, 90));
    TResizeTransform t;
    t.SetInterpolated(true);
    t.SetWidth(3);
    t.SetHeight(4);
    TDibGraphic dest;
    t.ApplyOnDest(src, dest);
    // A gray source keeps its format when no destination format is forced.
    ASSERT_EQ(dest.ImageFormat(), ifGray256);
    // Columns 1 and 2 lie at 1/3 and 2/3 of a source pixel; the mirrored column 1 is column 0
    // again, so the triangle weights 2/3 and 1/3 both fall on the one column.
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(dest.RGB(x, 2), MakeRgb(90, 90, 90)) << x;
}

TEST(GeometricTransforms, ResizeErrors) {
    auto src = RandomPicture(ifTrueColor, 10, 10);
    struct Case {
        bool Interpolated;
        int32_t W, H;
    };
    // Interpolated resizing refuses a width or height of 1 as well as 0 or less; the plain resize
    // refuses 0 and negative sizes. Each refusal must leave the picture as it was.
    for (Case c : {Case{true, 1, 5}, Case{true, 5, 1}, Case{true, 0, 5}, Case{false, 0, 5}, Case{false, 5, -3},
                   Case{true, -1, -1}}) {
        TResizeTransform t;
        t.SetInterpolated(c.Interpolated);
        t.SetWidth(c.W);
        t.SetHeight(c.H);
        auto pic = RandomPicture(ifTrueColor, 10, 10);
        try {
            t.Apply(*pic);
            ADD_FAILURE() << c.W << "x" << c.H;
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), "Destination graphic too small");
        }
        // src comes from the same default seed, so it equals pic as it was before Apply.
        EXPECT_TRUE(SamePicture(*pic, *src));
    }
    TResizeTransform t;
    t.SetInterpolated(true);
    TDibGraphic empty, dest;
    // An empty source is rejected too.
    EXPECT_THROW(t.ApplyOnDest(empty, dest), EVadareduError);
}

TEST(GeometricTransforms, InterpolatedResizeToPaletteFormat) {
    auto src = RandomPicture(ifColor256, 40, 30);
    TResizeTransform t;
    t.SetInterpolated(true);
    t.SetFilter(ifMitchell);
    t.SetWidth(17);
    t.SetHeight(11);
    t.SetOverrideDestFormat(true);
    t.SetDestFormat(ifColor16);
    TDibGraphic dest;
    t.ApplyOnDest(*src, dest);
    ASSERT_EQ(dest.ImageFormat(), ifColor16);
    // With the override, the result uses the target format's default palette rather than any
    // palette built from the source colours.
    EXPECT_EQ(dest.Palette(), DefaultPalette(ifColor16));
    // Without the override a palette picture keeps its own palette.
    t.SetOverrideDestFormat(false);
    t.ApplyOnDest(*src, dest);
    EXPECT_EQ(dest.ImageFormat(), ifColor256);
    EXPECT_EQ(dest.Palette(), src->Palette());
}

TEST(GeometricTransforms, PlainResizeUsesNearestPixels) {
    auto src = RandomPicture(ifColor256, 8, 6);
    TResizeTransform t;
    t.SetWidth(16);
    t.SetHeight(12);
    ProgressLog log;
    t.OnProgress = log.Event();
    TDibGraphic dest;
    t.ApplyOnDest(*src, dest);
    // Nearest-pixel resizing reports exactly three progress steps.
    EXPECT_EQ(log.Calls, (std::vector<int>{0, 50, 100}));
    ASSERT_EQ(dest.Width(), 16);
    ASSERT_EQ(dest.ImageFormat(), ifColor256);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(dest.RGB(x, y), src->RGB(x / 2, y / 2));
}

TEST(GeometricTransforms, BilevelRotation) {
    // Angle 0 is an exact copy.
    auto src = RandomPicture(ifBlackWhite, 77, 41);
    TDibGraphic dest;
    RotateBilevel(*src, dest, 0.0);
    EXPECT_TRUE(SamePicture(*src, dest));

    // Source positions move by at most one pixel per destination pixel, so a run whose ends map
    // n pixels apart on one row holds exactly the pixels mapped one by one.
    for (double angle : {3.0, -7.5, 30.0, 170.0}) {
        SCOPED_TRACE(angle);
        auto big = RandomPicture(ifBlackWhite, 301, 97, 7);
        RotateBilevel(*big, dest, angle);
        ASSERT_EQ(dest.Width(), 301);
        ASSERT_EQ(dest.Height(), 97);
        // Each destination pixel is turned back by -angle about the centre (150, 48) and rounded
        // to the nearest source pixel.
        const double a = angle * std::numbers::pi / 180, s = std::sin(-a), c = std::cos(-a);
        int32_t cx = 301 / 2, cy = 97 / 2;
        for (int32_t y = 0; y < 97; ++y)
            for (int32_t x = 0; x < 301; ++x) {
                int64_t sx = cx + std::llrint((x - cx) * c - (y - cy) * s);
                int64_t sy = cy + std::llrint((x - cx) * s + (y - cy) * c);
                // A position rounded onto the far edge (301 or 97) is clamped to the last column
                // or row instead of counting as outside.
                if (sx == 301) sx = 300;
                if (sy == 97) sy = 96;
                bool outside = sx < 0 || sx >= 301 || sy < 0 || sy >= 97;
                uint32_t expected = outside ? 1u : Raw(*big, int32_t(sx), int32_t(sy));
                ASSERT_EQ(Raw(dest, x, y), expected) << x << "," << y;
            }
        ExpectCleanPadding(dest);
    }

    // Outside the source the result is white (bit 1), whatever the palette says.
    TDibGraphic black;
    // NewImage leaves a bilevel picture all 0, so any 1 in the result can only come from outside
    // the source.
    black.NewImage(64, 64, ifBlackWhite, nullptr, 96, 96);
    RotateBilevel(black, dest, 30.0);
    // Turned by 30 degrees, corner (0, 0) maps outside the 64 x 64 source, while the centre (32,
    // 32) maps onto itself.
    EXPECT_EQ(Raw(dest, 0, 0), 1u);
    EXPECT_EQ(Raw(dest, 32, 32), 0u);
}

TEST(GeometricTransforms, ApplyReplacesThePicture) {
    auto pic = RandomPicture(ifGray16, 12, 5);
    auto copy = RandomPicture(ifGray16, 12, 5);
    TRotateTransform t;
    t.SetAngle(90);
    t.Apply(*pic);
    ASSERT_EQ(pic->Width(), 5);
    ASSERT_EQ(pic->Height(), 12);
    // After a quarter turn of the 12 x 5 picture, source (0, 0) sits at (H - 1, 0) = (4, 0). copy
    // shares the seed and so holds the original pixels.
    EXPECT_EQ(Raw(*pic, 4, 0), Raw(*copy, 0, 0));
}

// Halving for the view's small zooms: each pixel the rounded mean of its 2 x 2 block, the last
// column and row repeated at odd sizes; palette and bilevel pictures are refused.
TEST(GeometricTransforms, HalvingAveragesTwoByTwoBlocks) {
    struct Case {
        TImageFormat Format;
        int W, H;
    } const cases[] = {{ifTrueColor, 5, 3}, {ifGray256, 4, 4}, {ifTrueColor, 1, 1}, {ifGray256, 301, 257}};
    for (const Case& c : cases) {
        TDibGraphic source, half;
        source.NewImage(c.W, c.H, c.Format, nullptr, 300, 200);
        const int bpp = c.Format == ifTrueColor ? 3 : 1;
        for (int32_t y = 0; y < c.H; ++y)
            for (int32_t i = 0; i < c.W * bpp; ++i) source.ScanLine(y)[i] = uint8_t((i * 37 + y * 101) ^ (i * y));
        HalveByBoxAverage(source, half);
        // Odd sizes round up: 5 x 3 gives 3 x 2, and 301 x 257 gives 151 x 129.
        ASSERT_EQ(half.Width(), (c.W + 1) / 2);
        ASSERT_EQ(half.Height(), (c.H + 1) / 2);
        EXPECT_EQ(half.ImageFormat(), c.Format);
        EXPECT_EQ(half.XDotsPerInch(), 300);
        for (int32_t y = 0; y < half.Height(); ++y)
            for (int32_t x = 0; x < half.Width(); ++x)
                for (int k = 0; k < bpp; ++k) {
                    auto at = [&](int32_t sx, int32_t sy) {
                        // Clamping the coordinates repeats the last column and row, so an odd edge
                        // pixel is averaged with itself.
                        return int(source.ScanLine(std::min(sy, c.H - 1))[std::min(sx, c.W - 1) * bpp + k]);
                    };
                    const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                    // Adding 2 before dividing rounds the mean half up: a sum of 6 gives (6 + 2) /
                    // 4 = 2.
                    ASSERT_EQ(int(half.ScanLine(y)[x * bpp + k]), (sum + 2) / 4) << x << "," << y << " of " << c.W << "x" << c.H;
                }
    }
    for (TImageFormat refused : {ifBlackWhite, ifColor256}) {
        TDibGraphic source, half;
        source.NewImage(4, 4, refused, nullptr, 0, 0);
        // Bilevel and 256-colour palette pictures are both rejected with an error.
        EXPECT_THROW(HalveByBoxAverage(source, half), EVadareduError);
    }
}

}  // namespace
}  // namespace tessarin
