/*
 * Checks the defaults of a new 1 x 1 black-and-white image: a 4-byte padded row, two palette
 * entries, index 0, screen resolution, and row 0 at Bits.
 */
#include <gtest/gtest.h>

#include "image/canvas.h"
#include "image/dib_graphic.h"

using namespace tessarin;

TEST(DibGraphicBasics, OnePixelBlackWhite) {
    TDibGraphic g;
    g.NewImage(1, 1, ifBlackWhite, nullptr, 0, 0);
    EXPECT_EQ(g.ScanLineSize(), 4);
    EXPECT_EQ(g.Palette().palNumEntries, 2);
    EXPECT_EQ(g.PaletteIndex(0, 0), 0);
    EXPECT_EQ(g.XDotsPerInch(), ScreenDotsPerInch());
    EXPECT_EQ(g.ScanLine(0), g.Bits());
}
