// TDibGraphic <-> QImage: every pixel format, odd widths (row padding), bottom-up rows,
// palettes, resolution, and the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/host_hooks.h"
#include "qimage/qimage_bridge.h"
#include "ui/ui_test_support.h"

using namespace tessarin;

namespace {

// A picture whose every pixel is different from its neighbours, so that a row flip, a
// padding error or a nibble swap shows.
void FillPattern(TDibGraphic& g, TImageFormat f, int w, int h) {
    // A palette is built only for the two colour palette formats. The grey and black-and-white
    // formats pass nullptr to NewImage.
    TMaxLogPalette pal{};
    const TMaxLogPalette* ppal = nullptr;
    if (f == ifColor16 || f == ifColor256) {
        pal.palVersion = 0x300;
        pal.palNumEntries = f == ifColor16 ? 16 : 256;
        for (int i = 0; i < pal.palNumEntries; ++i)
            pal.palPalEntry[size_t(i)] = TPaletteEntry{uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11), 0};
        ppal = &pal;
    }
    // Different horizontal and vertical resolutions (150 and 300), so a swap of the two shows.
    g.NewImage(w, h, f, ppal, 150, 300);
    // The number of usable indices per format; v % colours keeps every index inside the palette.
    const int colours = f == ifBlackWhite ? 2 : (f == ifGray16 || f == ifColor16) ? 16 : 256;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The x·y term keeps the pattern from repeating along rows or columns. For example,
            // (1,0) gives 5 and (0,1) gives 3.
            int v = (x * 5 + y * 3 + x * y) % 256;
            if (f == ifTrueColor) g.SetRGB(x, y, MakeRgb(uint8_t(v), uint8_t(x * 9), uint8_t(y * 17)));
            else g.SetPaletteIndex(x, y, v % colours);
        }
}

QRgb Expected(const TDibGraphic& g, int x, int y) {
    // The expected colour is read through g.RGB, which resolves palette indices. qRgb adds full
    // alpha, matching what QImage::pixel returns.
    TRgb c = g.RGB(x, y);
    return qRgb(c.Red, c.Green, c.Blue);
}

class BridgeTest : public ::testing::TestWithParam<TImageFormat> {
protected:
    void SetUp() override { test::EnsureApplication(); }
};

}  // namespace

TEST_P(BridgeTest, ToQImageKeepsEveryPixelAndResolution) {
    const TImageFormat f = GetParam();
    TDibGraphic g;
    FillPattern(g, f, 13, 7);
    QImage image = DibGraphicToQImage(g);
    ASSERT_FALSE(image.isNull());
    // One-bit pictures become Mono and true colour becomes RGB888. All four- and eight-bit palette
    // formats become Indexed8.
    const QImage::Format want = f == ifBlackWhite   ? QImage::Format_Mono
                                : f == ifTrueColor ? QImage::Format_RGB888
                                                   : QImage::Format_Indexed8;
    EXPECT_EQ(image.format(), want);
    EXPECT_EQ(image.size(), QSize(13, 7));
    EXPECT_EQ(PixelsPerMetreToDpi(image.dotsPerMeterX()), 150);
    EXPECT_EQ(PixelsPerMetreToDpi(image.dotsPerMeterY()), 300);
    // The display image is compared pixel by pixel as well, but its format is not asserted.
    QImage display = DibGraphicToDisplayImage(g);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            ASSERT_EQ(image.pixel(x, y), Expected(g, x, y)) << x << "," << y;
            ASSERT_EQ(display.pixel(x, y), Expected(g, x, y)) << x << "," << y;
        }
}

TEST_P(BridgeTest, BackFromQImageGivesTheSameColours) {
    const TImageFormat f = GetParam();
    TDibGraphic g;
    FillPattern(g, f, 13, 7);
    TDibGraphic back;
    AssignFromQImage(back, DibGraphicToQImage(g));
    // Qt has no four-bit format and this path does no grey detection.
    const TImageFormat want = f == ifBlackWhite ? ifBlackWhite : f == ifTrueColor ? ifTrueColor : ifColor256;
    EXPECT_EQ(back.ImageFormat(), want);
    ASSERT_EQ(back.Width(), 13);
    ASSERT_EQ(back.Height(), 7);
    EXPECT_EQ(back.XDotsPerInch(), 150);
    EXPECT_EQ(back.YDotsPerInch(), 300);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(back.RGB(x, y), g.RGB(x, y)) << x << "," << y;
    // Palette pictures keep their indices, not only their colours.
    if (f != ifTrueColor && f != ifGray16 && f != ifColor16) {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(back.PaletteIndex(x, y), g.PaletteIndex(x, y));
    }
}

// Each TEST_P above runs once for each of these six formats.
INSTANTIATE_TEST_SUITE_P(AllFormats, BridgeTest,
                         ::testing::Values(ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor));

TEST(BridgeErrors, NullImageRaisesAndKeepsThePicture) {
    test::EnsureApplication();
    TDibGraphic g;
    test::MakeGreyPicture(g, 5, 4);
    // A null QImage must raise "Invalid bitmap" before the target is touched. Afterwards g is
    // still the 5-wide grey picture.
    try {
        AssignFromQImage(g, QImage());
        FAIL() << "no error";
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Invalid bitmap");
    }
    EXPECT_EQ(g.Width(), 5);
    EXPECT_EQ(g.ImageFormat(), ifGray256);
    // The reverse direction reports an empty picture as a null QImage instead of raising.
    EXPECT_TRUE(DibGraphicToQImage(TDibGraphic()).isNull());
}

TEST(BridgeImport, ThirtyTwoBitBecomesTrueColourAndTransparencyTurnsBlack) {
    test::EnsureApplication();
    QImage argb(4, 2, QImage::Format_ARGB32);
    // The fill is fully transparent (all channels zero), so every pixel not set afterwards must
    // read back as black once the alpha is dropped.
    argb.fill(Qt::transparent);
    argb.setPixel(1, 0, qRgba(255, 0, 0, 255));
    argb.setPixel(2, 1, qRgba(0, 0, 255, 255));
    TDibGraphic g;
    AssignFromPlatformGraphic(g, QPixmap::fromImage(argb));
    ASSERT_EQ(g.ImageFormat(), ifTrueColor);
    EXPECT_EQ(g.RGB(0, 0), MakeRgb(0, 0, 0));
    EXPECT_EQ(g.RGB(1, 0), MakeRgb(255, 0, 0));
    EXPECT_EQ(g.RGB(2, 1), MakeRgb(0, 0, 255));
    // The picture taken from the pixmap is expected to carry the screen resolution.
    EXPECT_EQ(g.XDotsPerInch(), ScreenDotsPerInch());

    // A 16-bit image with no palette is also widened to true colour.
    QImage rgb16(3, 1, QImage::Format_RGB16);
    rgb16.fill(QColor(0, 255, 0));
    TDibGraphic h;
    AssignFromQImage(h, rgb16);
    EXPECT_EQ(h.ImageFormat(), ifTrueColor);
    EXPECT_EQ(h.RGB(2, 0), MakeRgb(0, 255, 0));
}

TEST(BridgeClipboard, CopyAndPasteThroughTheClipboard) {
    test::EnsureApplication();
    QGuiApplication::clipboard()->clear();
    TDibGraphic bw;
    FillPattern(bw, ifBlackWhite, 9, 5);
    // The clipboard image keeps Mono for one-bit pictures and is RGB32 for the palette picture.
    EXPECT_EQ(SaveToClipboardImage(bw).format(), QImage::Format_Mono);
    TDibGraphic colour;
    FillPattern(colour, ifColor256, 9, 5);
    EXPECT_EQ(SaveToClipboardImage(colour).format(), QImage::Format_RGB32);

    CopyToClipboard(colour);
    // Offscreen or minimal platform plug-ins may offer no clipboard; the paste half is skipped
    // there.
    if (!ClipboardHasBitmap()) GTEST_SKIP() << "this platform plug-in has no clipboard";
    TDibGraphic pasted;
    ASSERT_TRUE(AssignFromClipboard(pasted));
    ASSERT_EQ(pasted.Width(), 9);
    ASSERT_EQ(pasted.Height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(pasted.RGB(x, y), colour.RGB(x, y));

    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(ClipboardHasBitmap());
    // With the clipboard empty, the paste returns false and must leave the 3 × 3 picture as it
    // was.
    TDibGraphic untouched;
    test::MakeGreyPicture(untouched, 3, 3);
    EXPECT_FALSE(AssignFromClipboard(untouched));
    EXPECT_EQ(untouched.Width(), 3);
}
