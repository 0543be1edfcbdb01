// A window of a resize or anti-alias result holds the very pixels the whole result has there:
// the view makes only what is visible and must show the same picture.
#include <gtest/gtest.h>

#include <memory>

#include "image/errors.h"
#include "transforms/convolution_filters.h"
#include "transforms/geometric_pictures.h"
#include "transforms/geometric_transforms.h"

namespace tessarin {
namespace {

using test::RandomPicture;

// One setting: source size, result size W by H, and whether anti-alias or, for resize,
// interpolation is used.
struct WindowCase {
    const char* Name;
    TImageFormat Format;
    int32_t SourceW, SourceH, W, H;
    bool AntiAlias, Interpolated;
};

// Windows at the corners, inside, one pixel, a full row and a window reaching past the edge.
std::vector<TRect> Windows(int32_t W, int32_t H) {
    // The last window runs 40 columns and 9 rows past the result and must be clipped to it. The
    // others lie inside, from a single pixel to the whole result.
    return {TRect{0, 0, W, H},         TRect{0, 0, 7, 5},          TRect{W - 9, H - 4, W, H},
            TRect{W / 3, H / 4, W / 2 + 1, H / 2 + 3}, TRect{W / 2, H / 2, W / 2 + 1, H / 2 + 1},
            TRect{0, H / 3, W, H / 3 + 1}, TRect{W - 5, H - 6, W + 40, H + 9}};
}

class TransformWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(TransformWindow, HoldsThePixelsOfTheWholeResult) {
    const WindowCase& c = GetParam();
    auto source = RandomPicture(c.Format, c.SourceW, c.SourceH, 3);
    // Builds either transform for the same result size, limited to Window.
    auto make = [&](const TRect& Window, TDibGraphic& Dest) {
        if (c.AntiAlias) {
            TAntiAliasTransform t;
            t.SetWidth(c.W);
            t.SetHeight(c.H);
            t.SetWindow(Window);
            t.ApplyOnDest(*source, Dest);
        } else {
            TResizeTransform t;
            t.SetWidth(c.W);
            t.SetHeight(c.H);
            t.SetInterpolated(c.Interpolated);
            t.SetWindow(Window);
            t.ApplyOnDest(*source, Dest);
        }
    };
    TDibGraphic whole;
    // An empty rectangle asks for the whole result.
    make(TRect{}, whole);
    ASSERT_EQ(whole.Width(), c.W);
    for (const TRect& w : Windows(c.W, c.H)) {
        TDibGraphic part;
        make(w, part);
        // The part a window must hold: its right and bottom edges cut at the result's size, its
        // top left unmoved.
        const TRect inside{w.Left, w.Top, std::min(w.Right, c.W), std::min(w.Bottom, c.H)};
        ASSERT_EQ(part.Width(), inside.Width());
        ASSERT_EQ(part.Height(), inside.Height());
        EXPECT_EQ(part.ImageFormat(), whole.ImageFormat());
        EXPECT_EQ(part.Palette(), whole.Palette());
        for (int32_t y = 0; y < inside.Height(); ++y)
            for (int32_t x = 0; x < inside.Width(); ++x)
                ASSERT_EQ(part.RGB(x, y), whole.RGB(inside.Left + x, inside.Top + y))
                    << "pixel " << inside.Left + x << "," << inside.Top + y << " of window " << w.Left << ","
                    << w.Top << "-" << w.Right << "," << w.Bottom;
    }
    TDibGraphic outside;
    // A window that starts at column W lies wholly outside the result and must throw.
    EXPECT_THROW(make(TRect{c.W, 0, c.W + 5, 5}, outside), EVadareduError);
}

// Shrinking, enlarging and unchanged sizes, interpolation, palette, 4-bit grey and bilevel
// sources. Anti-alias is tried only on bilevel.
const WindowCase kWindowCases[] = {
    {"TrueColourAveragedShrink", ifTrueColor, 301, 203, 97, 61, false, false},
    {"TrueColourEnlarge", ifTrueColor, 41, 29, 130, 95, false, false},
    {"TrueColourSameSize", ifTrueColor, 64, 48, 64, 48, false, false},
    {"TrueColourInterpolated", ifTrueColor, 50, 40, 77, 33, false, true},
    {"PaletteShrink", ifColor256, 210, 150, 83, 59, false, false},
    {"FourBitEnlarge", ifGray16, 33, 21, 101, 77, false, false},
    {"BilevelShrink", ifBlackWhite, 403, 301, 123, 95, false, false},
    {"BilevelAntiAliasShrink", ifBlackWhite, 403, 301, 123, 95, true, false},
    {"BilevelAntiAliasEnlarge", ifBlackWhite, 37, 29, 90, 70, true, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, TransformWindow, ::testing::ValuesIn(kWindowCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace tessarin
