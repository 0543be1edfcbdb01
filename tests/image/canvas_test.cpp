/*
 * Draws onto TDibGraphic images through their canvas and checks the resulting pixels: point
 * queries, clipped fills, ellipses, nearest and halftone stretching, palette mapping, transparency
 * and the display palette. Several tests start from White, a true-colour image filled with white,
 * then draw black and compare Picture's rows of '#', '.' and '?' against the expected shape.
 * Palette images are checked through PaletteIndex instead, since their pixels are indexes. The
 * last test turns on the global palette-display setting and must turn it off before any assertion
 * can end the test.
 */
#include <gtest/gtest.h>

#include "image/canvas.h"
#include "image/dib_graphic.h"
#include "image/palette_builder.h"

#include <chrono>
#include <thread>

using namespace tessarin;

namespace {

// Rows of '#' (black) and '.' (white) of a true-colour picture.
std::vector<std::string> Picture(const TDibGraphic& g) {
    std::vector<std::string> rows;
    for (int y = 0; y < g.Height(); ++y) {
        std::string row;
        for (int x = 0; x < g.Width(); ++x) {
            TRgb c = g.RGB(x, y);
            // Any colour other than pure black or pure white becomes '?', so a stray grey or
            // palette colour shows up in the failed comparison.
            row += c == MakeRgb(0, 0, 0) ? '#' : c == MakeRgb(255, 255, 255) ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TDibGraphic& White(TDibGraphic& g, int w, int h) {
    // ifTrueColor stores colours as given, with no palette mapping, and the null palette and zero
    // resolutions take the defaults.
    g.NewImage(w, h, ifTrueColor, nullptr, 0, 0);
    g.Fill(MakeRgb(255, 255, 255));
    return g;
}

}  // namespace

TEST(Canvas, PixelQuery) {
    TDibGraphic g;
    g.NewImage(2, 2, ifColor16, nullptr, 0, 0);
    // Index 4 of the default 16-colour palette is (170,0,0), as the palette tests in
    // dib_graphic_test also show.
    g.SetPaletteIndex(1, 0, 4);
    EXPECT_EQ(g.Canvas().Pixels(1, 0), MakeColorRef(170, 0, 0));  // the palette colour, red low
    EXPECT_EQ(g.Canvas().Pixels(1, 0), 0x0000AAu);
    // Each coordinate just outside the 2 x 2 image, on every side, gives CLR_INVALID rather than
    // an error.
    for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}}) EXPECT_EQ(g.Canvas().Pixels(x, y), CLR_INVALID);
}

TEST(Canvas, FillRectIsClippedAndExclusive) {
    TDibGraphic g;
    White(g, 5, 3);
    g.Canvas().BrushColor = MakeColorRef(0, 0, 0);
    // The rectangle {-2,1,2,9} is clipped to x 0..1 and y 1..2. The overhang is dropped, and
    // column 2 stays white because the right edge is exclusive.
    g.Canvas().FillRect(TRect{-2, 1, 2, 9});
    EXPECT_EQ(Picture(g), (std::vector<std::string>{".....", "##...", "##..."}));

    TDibGraphic bw;
    bw.NewImage(20, 2, ifBlackWhite, nullptr, 0, 0);
    bw.Canvas().BrushColor = MakeColorRef(250, 250, 250);  // nearest: white
    // A 1-bit image maps the brush to the nearer of its two entries, index 1. The fill must set
    // exactly columns 3 to 16, crossing byte boundaries.
    bw.Canvas().FillRect(TRect{3, 0, 17, 2});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 20; ++x) EXPECT_EQ(bw.PaletteIndex(x, y), (x >= 3 && x < 17) ? 1 : 0) << x << "," << y;
}

TEST(Canvas, EllipseInBoundingBox) {
    TDibGraphic g;
    White(g, 7, 7);
    TCanvas& c = g.Canvas();
    c.PenColor = MakeColorRef(0, 0, 0);
    c.BrushColor = MakeColorRef(0, 0, 0);
    c.Ellipse(1, 1, 6, 6);  // 5 x 5 box, right and bottom exclusive
    // The 5 x 5 box gets rounded corners: rows 1 and 5 cover only the middle three columns.
    EXPECT_EQ(Picture(g), (std::vector<std::string>{
                              ".......",
                              "..###..",
                              ".#####.",
                              ".#####.",
                              ".#####.",
                              "..###..",
                              ".......",
                          }));
    TDibGraphic one;
    White(one, 3, 3);
    one.Canvas().PenColor = MakeColorRef(0, 0, 0);
    // A one-pixel box still draws that single pixel with the pen.
    one.Canvas().Ellipse(1, 1, 2, 2);
    EXPECT_EQ(Picture(one), (std::vector<std::string>{"...", ".#.", "..."}));
    // Pen and brush apart: outline with the pen, inside with the brush.
    TDibGraphic ring;
    White(ring, 5, 5);
    ring.Canvas().PenColor = MakeColorRef(0, 0, 0);
    ring.Canvas().BrushColor = MakeColorRef(255, 255, 255);
    // Row 2 crosses the middle, so only the outline at columns 0 and 4 is black and the white
    // brush fills the rest.
    ring.Canvas().Ellipse(0, 0, 5, 5);
    EXPECT_EQ(Picture(ring)[2], "#...#");
}

TEST(Canvas, NearestStretch) {
    TDibGraphic src;
    White(src, 2, 2);
    src.SetRGB(0, 0, MakeRgb(0, 0, 0));
    src.SetRGB(1, 1, MakeRgb(0, 0, 0));
    TDibGraphic big;
    White(big, 4, 4);
    // Each source pixel is doubled in both directions, from 2 x 2 to 4 x 4.
    big.Canvas().StretchDraw(TRect{0, 0, 4, 4}, src);
    EXPECT_EQ(Picture(big), (std::vector<std::string>{"##..", "##..", "..##", "..##"}));

    TDibGraphic small;
    White(small, 2, 2);
    small.Canvas().StretchDraw(TRect{0, 0, 2, 2}, big);  // shrinking drops rows and columns
    // One pixel from each 2 x 2 block survives, which here gives back the original diagonal.
    EXPECT_EQ(Picture(small), (std::vector<std::string>{"#.", ".#"}));

    TDibGraphic mirrored;
    White(mirrored, 2, 2);
    // Left 2 and right 0 reverse the rectangle, so the copy is mirrored horizontally: source row
    // "#." lands as ".#".
    mirrored.Canvas().StretchDraw(TRect{2, 0, 0, 2}, src);
    EXPECT_EQ(Picture(mirrored), (std::vector<std::string>{".#", "#."}));
}

TEST(Canvas, StretchMapsToDestinationPalette) {
    TDibGraphic src;
    src.NewImage(3, 1, ifTrueColor, nullptr, 0, 0);
    src.SetRGB(0, 0, MakeRgb(200, 10, 10));
    src.SetRGB(1, 0, MakeRgb(20, 20, 20));
    src.SetRGB(2, 0, MakeRgb(240, 240, 240));
    TDibGraphic dst;
    dst.NewImage(3, 1, ifColor16, nullptr, 0, 0);
    // Each true-colour pixel becomes the nearest entry of the default 16-colour palette:
    // (200,10,10) goes to (170,0,0), (20,20,20) to black and (240,240,240) to white.
    dst.Canvas().StretchDraw(TRect{0, 0, 3, 1}, src);
    EXPECT_EQ(dst.RGB(0, 0), MakeRgb(170, 0, 0));
    EXPECT_EQ(dst.RGB(1, 0), MakeRgb(0, 0, 0));
    EXPECT_EQ(dst.RGB(2, 0), MakeRgb(255, 255, 255));

    // Between different palettes the colour, not the index, is kept.
    TDibGraphic grey;
    grey.NewImage(3, 1, ifGray256, nullptr, 0, 0);
    grey.Canvas().StretchDraw(TRect{0, 0, 3, 1}, dst);
    EXPECT_EQ(grey.PaletteIndex(0, 0), 57);  // (170,0,0) is nearest to grey 57
    EXPECT_EQ(grey.PaletteIndex(2, 0), 255);

    // Same format and palette copies indexes, also at a bit offset.
    TDibGraphic bw1, bw2;
    bw1.NewImage(13, 1, ifBlackWhite, nullptr, 0, 0);
    for (int x = 0; x < 13; x += 3) bw1.SetPaletteIndex(x, 0, 1);
    bw2.NewImage(16, 1, ifBlackWhite, nullptr, 0, 0);
    // The destination starts at x = 3, so each source bit lands three bits later and off a byte
    // boundary; the 13 pixels end exactly at width 16.
    bw2.Canvas().StretchDraw(TRect{3, 0, 16, 1}, bw1);
    for (int x = 0; x < 13; ++x) EXPECT_EQ(bw2.PaletteIndex(x + 3, 0), bw1.PaletteIndex(x, 0)) << x;
}

TEST(Canvas, HalftoneAveragesWhenShrinking) {
    TDibGraphic src;
    src.NewImage(4, 2, ifTrueColor, nullptr, 0, 0);
    src.Fill(MakeRgb(255, 255, 255));
    src.SetRGB(0, 0, MakeRgb(0, 0, 0));
    src.SetRGB(1, 1, MakeRgb(0, 0, 0));
    TDibGraphic dst;
    dst.NewImage(2, 1, ifTrueColor, nullptr, 0, 0);
    dst.Canvas().StretchMode = TStretchMode::smHalftone;
    // Each destination pixel averages the 2 x 2 source block behind it: (0 + 0 + 255 + 255) / 4 =
    // 127.5, stored as 128.
    dst.Canvas().StretchDraw(TRect{0, 0, 2, 1}, src);
    EXPECT_EQ(dst.RGB(0, 0), MakeRgb(128, 128, 128));  // two of four pixels black
    EXPECT_EQ(dst.RGB(1, 0), MakeRgb(255, 255, 255));
}

TEST(Canvas, TransparentDrawKeepsCanvasUnderTransparentPixels) {
    TDibGraphic src;
    White(src, 2, 1);
    src.SetRGB(1, 0, MakeRgb(0, 0, 0));
    TDibGraphic dst;
    dst.NewImage(2, 1, ifTrueColor, nullptr, 0, 0);
    dst.Fill(MakeRgb(0, 255, 0));
    src.SetTransparent(true);
    src.SetTransparentPixel(tpTopLeft);  // white is transparent
    int drawn = 0;
    // AfterDraw counts finished draws, and one Draw must call it exactly once.
    src.AfterDraw = [&](const TDibGraphic*) { ++drawn; };
    src.Draw(dst.Canvas(), TRect{0, 0, 2, 1});
    // The green canvas stays under the transparent white pixel.
    EXPECT_EQ(dst.RGB(0, 0), MakeRgb(0, 255, 0));
    EXPECT_EQ(dst.RGB(1, 0), MakeRgb(0, 0, 0));
    EXPECT_EQ(drawn, 1);
    src.SetTransparent(false);
    // With transparency off, the white pixel is copied like any other.
    src.Draw(dst.Canvas(), TRect{0, 0, 2, 1});
    EXPECT_EQ(dst.RGB(0, 0), MakeRgb(255, 255, 255));
}

TEST(Canvas, DrawingOnAPaletteDisplayBuildsTheDisplayPalette) {
    TDibGraphic src, dst;
    src.NewImage(8, 8, ifTrueColor, nullptr, 0, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.SetRGB(x, y, MakeRgb(uint8_t(x * 30), uint8_t(y * 30), 77));
    dst.NewImage(8, 8, ifTrueColor, nullptr, 0, 0);
    int changes = 0;
    src.OnChange = [&](TDibGraphic*) { ++changes; };
    src.Draw(dst.Canvas(), TRect{0, 0, 8, 8});
    EXPECT_EQ(src.PaletteHandle(), nullptr);  // not a palette display: nothing is built

    // The setting is global. Draws repeat up to 2000 times, 1 ms apart, until a palette handle
    // appears, so the test does not rely on the first draw building it.
    SetPaletteDisplay(true);
    for (int i = 0; i < 2000 && !src.PaletteHandle(); ++i) {
        src.Draw(dst.Canvas(), TRect{0, 0, 8, 8});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Turned off before the ASSERT, which would return early and leave the setting on for later
    // tests.
    SetPaletteDisplay(false);
    ASSERT_NE(src.PaletteHandle(), nullptr);
    // Building the palette notifies OnChange once over all the draws that ran.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dst.RGB(3, 2), src.RGB(3, 2));  // the pixels themselves are drawn as they are
}
