#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "image/dib_graphic.h"
#include "transforms/deskew.h"
#include "transforms/geometric_pictures.h"

using namespace tessarin;
using deskew_detail::CombineWindowAngles;
using deskew_detail::WindowLineAngle;

namespace {

void SetInk(TDibGraphic& g, int x, int y) { g.SetPaletteIndex(x, y, 0); }

std::unique_ptr<TDibGraphic> WhitePage(int W, int H, uint16_t Dpi) {
    auto g = std::make_unique<TDibGraphic>();
    g->NewImage(W, H, ifBlackWhite, nullptr, Dpi, Dpi);
    g->Fill(MakeRgb(255, 255, 255));
    return g;
}

// A page of text-like lines (24-pixel line pitch, words of random glyph pixels with an inked
// baseline and x-height line, as printed text has) whose lines rise to the right by Degrees,
// drawn by mapping every page pixel back into the straight layout.
std::unique_ptr<TDibGraphic> TextPage(int W, int H, uint16_t Dpi, double Degrees) {
    const int margin = 60, pitch = 24, glyphTop = 6, glyphHeight = 12;
    const int lineCount = (H - 2 * margin) / pitch;
    // Straight layout: one ink bitmap of glyphHeight rows per line.
    std::vector<std::vector<uint8_t>> lines(size_t(lineCount), std::vector<uint8_t>(size_t(W * glyphHeight), 0));
    std::mt19937 rng(42);
    for (auto& line : lines) {
        int x = margin;
        while (x < W - margin) {
            int word = 20 + int(rng() % 70);
            for (int t = 0; t < word && x + t < W - margin; ++t) {
                if (t % 7 == 6) continue;  // gap between letters
                for (int r = 0; r < glyphHeight; ++r) {
                    unsigned p = rng() % 100;
                    bool ink = (r == 0 || r == glyphHeight - 1) ? p < 70 : p < 30;
                    line[size_t(r * W + x + t)] = ink;
                }
            }
            x += word + 12;
        }
    }
    auto g = WhitePage(W, H, Dpi);
    const double a = Degrees * M_PI / 180.0, s = std::sin(a), c = std::cos(a), cx = W / 2.0, cy = H / 2.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double u = cx + (x - cx) * c - (y - cy) * s;
            double v = cy + (x - cx) * s + (y - cy) * c;
            int iu = int(std::floor(u)), iv = int(std::floor(v)) - margin;
            if (iu < 0 || iu >= W || iv < 0) continue;
            int line = iv / pitch, inLine = iv % pitch;
            if (line >= lineCount || inLine < glyphTop || inLine >= glyphTop + glyphHeight) continue;
            if (lines[size_t(line)][size_t((inLine - glyphTop) * W + iu)]) SetInk(*g, x, y);
        }
    return g;
}

using test::SameBits;

}  // namespace

TEST(DeskewCombine, OutliersRejectedThenAveraged) {
    struct Case {
        std::vector<float> Angles;
        double Expected;
    };
    const Case cases[] = {
        {{2.0f, 2.1f, 2.2f, 2.05f, 2.15f, 9.0f}, 2.1},  // 9.0 has no neighbour within 0.5
        {{3.0f}, 0.0},                                  // one window is not enough
        {{}, 0.0},
        {{0.08f, 0.08f, 0.07f}, 0.0},  // too small to turn
        {{-0.3f, -0.2f}, -0.25},
        {{1.0f, 5.0f}, 0.0},  // both rejected: nothing left to average
    };
    for (const Case& c : cases) EXPECT_NEAR(CombineWindowAngles(c.Angles), c.Expected, 1e-6);
}

TEST(DeskewWindow, FindsSlopeOfStripesWithSign) {
    // Stripes 4 rows of ink, 4 rows gap, falling 10 rows over 200 columns: angle atan2(-10, 200).
    auto g = WhitePage(201, 100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x <= 200; ++x) {
            int shift = (x * 10 + 100) / 200;
            if (((y - shift) % 8 + 8) % 8 < 4) SetInk(*g, x, y);
        }
    const float expected = float(std::atan2(-10.0, 200.0) * 180.0 / M_PI);
    EXPECT_FLOAT_EQ(WindowLineAngle(*g, 0, 200, 0, 100), expected);
    // Mirrored top to bottom, the stripes rise: the angle turns positive.
    auto m = WhitePage(201, 100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x <= 200; ++x)
            if (g->PaletteIndex(x, y) == 0) SetInk(*m, x, 99 - y);
    EXPECT_FLOAT_EQ(WindowLineAngle(*m, 0, 200, 0, 100), -expected);
}

TEST(DeskewDetect, WindowAnglesBeyondMaxAngleAreDropped) {
    // 100 dpi: windows 275 x 144. Two windows side by side, ink only in 140 columns of each, stripes
    // steeper than 15 degrees: each window finds about 16 degrees, both are dropped, the result is 0.
    auto g = WhitePage(550, 144, 100);
    for (int win = 0; win < 2; ++win)
        for (int y = 0; y < 144; ++y)
            for (int x = 60; x <= 200; ++x) {
                int shift = ((x - 60) * 40 + 70) / 140;
                if (((y + shift) % 10 + 10) % 10 < 5) SetInk(*g, win * 275 + x, y);
            }
    EXPECT_GT(WindowLineAngle(*g, 60, 200, 0, 144), 15.0f);
    EXPECT_EQ(DetectSkew(*g, 15.0), 0.0);
}

TEST(DeskewDetect, ZeroResolutionOrTinyPageEndsWithZero) {
    auto g = TextPage(300, 300, 150, 3.0);
    g->SetXDotsPerInch(0);
    EXPECT_EQ(DetectSkew(*g, 15.0), 0.0);
    auto tiny = WhitePage(1, 1, 300);
    EXPECT_EQ(DetectSkew(*tiny, 15.0), 0.0);
}

class DeskewPage : public testing::TestWithParam<double> {};

TEST_P(DeskewPage, StraightensTurnedTextPage) {
    const double degrees = GetParam();
    // Upper half of an A4 page at 150 dpi: room for three columns of seven windows.
    auto page = TextPage(1240, 880, 150, degrees);
    // One step of the detector: two rows over a window width (2.75 inches).
    const double step = std::atan2(2.0, 2.75 * 150) * 180.0 / M_PI;
    const double detected = DetectSkew(*page, 15.0);
    EXPECT_NEAR(detected, degrees, step) << "detected " << detected;

    TNBDeskewTransform deskew;
    deskew.Apply(*page);
    EXPECT_EQ(page->Width(), 1240);
    EXPECT_EQ(page->Height(), 880);
    EXPECT_EQ(page->ImageFormat(), ifBlackWhite);
    EXPECT_NEAR(DetectSkew(*page, 15.0), 0.0, step);
}

INSTANTIATE_TEST_SUITE_P(Angles, DeskewPage, testing::Values(3.0, -2.0, 7.5));

TEST(DeskewTransform, StraightPageIsCopiedUnchanged) {
    auto page = TextPage(1240, 880, 150, 0.0);
    EXPECT_EQ(DetectSkew(*page, 15.0), 0.0);
    TDibGraphic dest;
    TNBDeskewTransform().ApplyOnDest(*page, dest);
    EXPECT_TRUE(SameBits(*page, dest));
}

TEST(DeskewTransform, BlankPageIsLeftAsItIs) {
    auto page = WhitePage(1240, 1754, 150);
    TDibGraphic before;
    before.Assign(page.get());
    TNBDeskewTransform deskew;
    int calls = 0;
    deskew.OnProgress = [&](const void*, uint8_t) { ++calls; };
    deskew.Apply(*page);
    EXPECT_TRUE(SameBits(before, *page));
    EXPECT_EQ(page->XDotsPerInch(), 150);
    EXPECT_EQ(calls, 0);
}

TEST(DeskewTransform, OtherFormatsAreNotTurned) {
    TDibGraphic grey;
    grey.NewImage(50, 40, ifGray256, nullptr, 200, 200);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) grey.SetPaletteIndex(x, y, (x * 7 + y * 3) % 256);
    TDibGraphic before;
    before.Assign(&grey);
    TNBDeskewTransform deskew;
    deskew.Apply(grey);
    EXPECT_TRUE(SameBits(before, grey));

    TDibGraphic colour;
    colour.NewImage(30, 20, ifTrueColor, nullptr, 96, 96);
    colour.Fill(MakeRgb(10, 200, 30));
    TDibGraphic dest;
    dest.NewImage(5, 5, ifBlackWhite, nullptr, 0, 0);
    deskew.ApplyOnDest(colour, dest);
    EXPECT_TRUE(SameBits(colour, dest));
}
