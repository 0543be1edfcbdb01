// The picture view: zoom modes and limits, scroll bars, centring, the display copy and frames.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>

#include <cstring>
#include <memory>
#include <QTest>

#include "formats/picture_open.h"
#include "formats/register_formats.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "qimage/qimage_bridge.h"
#include "support/test_support.h"
#include "transforms/geometric_transforms.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"

using namespace tessarin;

namespace {

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        test::RegisterTestPagesFormat();
        Host = std::make_unique<QWidget>();
        Host->resize(400, 300);
        View = new TImageScrollBox(Host.get());
        View->setGeometry(0, 0, 400, 300);
        Host->show();
    }
    void Load(int W, int H, TImageFormat Format = ifGray256) {
        TDibGraphic g;
        if (Format == ifGray256) test::MakeGreyPicture(g, W, H);
        else g.NewImage(W, H, Format, nullptr, 0, 0);
        View->SetGraphic(g);
    }
    std::unique_ptr<QWidget> Host;
    TImageScrollBox* View = nullptr;
};

}  // namespace

TEST_F(ViewTest, StartsEmptyAndIgnoresZoomWithoutPicture) {
    EXPECT_EQ(View->ZoomMode(), zmOriginalSize);
    EXPECT_EQ(View->MouseMode(), mmDrag);
    EXPECT_NE(View->MouseHandler(), nullptr);
    EXPECT_EQ(View->MaxZoomPercent(), 1000.0);
    View->SetZoomPercent(200);
    EXPECT_EQ(View->ZoomMode(), zmOriginalSize);
    EXPECT_EQ(View->ZoomPercent(), 100.0f);
    View->Redraw(true);
    EXPECT_FALSE(View->ImageChild()->isVisible());
    EXPECT_FALSE(View->HorzScrollBarVisible());
    EXPECT_FALSE(View->VertScrollBarVisible());
}

TEST_F(ViewTest, ZoomModes) {
    struct Case {
        int W, H;
        TZoomMode Mode;
        float Zoom;
    } cases[] = {
        {200, 100, zmOriginalSize, 100.0f}, {200, 100, zmFullPage, 200.0f},  // enlarges
        {200, 100, zmFitToPage, 100.0f},    {800, 600, zmFitToPage, 50.0f},   //
        {200, 100, zmFitWidth, 200.0f},     {200, 100, zmFitHeight, 300.0f},  //
        {40, 20, zmFullPage, 1000.0f},      {30, 20, zmFullPage, 1333.3334f},  // fit modes pass the limit
    };
    // Sides are truncated from the single-precision zoom: 30 x 1333.3333 / 100 is 399.99999.
    for (const Case& c : cases) {
        Load(c.W, c.H);
        View->SetZoomMode(zmPercent);
        View->SetZoomMode(c.Mode);
        EXPECT_FLOAT_EQ(View->ZoomPercent(), c.Zoom) << c.W << "x" << c.H << " mode " << int(c.Mode);
        EXPECT_EQ(View->DisplayedGraphic().Width(), c.W == 30 ? 399 : int(double(c.W) * double(c.Zoom) / 100.0));
        EXPECT_EQ(View->HorzScrollPosition(), 0);
        EXPECT_EQ(View->VertScrollPosition(), 0);
    }
}

TEST_F(ViewTest, ZoomPercentLimits) {
    Load(200, 100);
    struct Case {
        float Set, Want;
        TZoomMode Mode;
    } cases[] = {
        {0.05f, 100.0f, zmOriginalSize},  // ignored
        {0.5f, 0.5f, zmPercent},          // 1 x 0.5 pixels: each side at least 1
        {5000.0f, 1000.0f, zmPercent},    // clamped to MaxZoomPercent
        {150.0f, 150.0f, zmPercent},
    };
    for (const Case& c : cases) {
        View->SetZoomPercent(c.Set);
        EXPECT_FLOAT_EQ(View->ZoomPercent(), c.Want) << c.Set;
        EXPECT_EQ(View->ZoomMode(), c.Mode) << c.Set;
    }
    View->SetZoomPercent(0.2f);
    EXPECT_EQ(View->DisplayedGraphic().Width(), 1);
    EXPECT_EQ(View->DisplayedGraphic().Height(), 1);

    View->SetMaxZoomPercent(50);
    EXPECT_EQ(View->MaxZoomPercent(), 100.0);
    View->SetMaxZoomPercent(20000);
    EXPECT_EQ(View->MaxZoomPercent(), 10000.0);
}

TEST_F(ViewTest, ZoomChangeEventsAndScrollBars) {
    Load(200, 100);
    std::vector<float> zooms;
    View->OnZoomChange = [&](TImageScrollBox&, float z) { zooms.push_back(z); };
    View->SetZoomPercent(400);
    // Once from the redraw (the value changed) and once from the setter itself.
    ASSERT_EQ(zooms.size(), 2u);
    EXPECT_EQ(zooms[0], 400.0f);
    EXPECT_TRUE(View->HorzScrollBarVisible());  // 800 wide in a 400 view
    EXPECT_TRUE(View->VertScrollBarVisible());  // 400 high, narrowed by the horizontal bar
    View->SetHorzScrollPosition(100);
    EXPECT_EQ(View->ImageChild()->x(), -100);
    View->Redraw(false);
    EXPECT_EQ(View->HorzScrollPosition(), 0);
    View->SetZoomPercent(50);
    EXPECT_FALSE(View->HorzScrollBarVisible());
    EXPECT_FALSE(View->VertScrollBarVisible());
}

TEST_F(ViewTest, CentringOnlyInDragMode) {
    Load(100, 50);
    View->SetCentered(true);
    EXPECT_TRUE(View->Centered());
    EXPECT_EQ(View->ImageRect(), (TRect{150, 125, 250, 175}));
    View->SetMouseMode(mmSelect);
    EXPECT_FALSE(View->Centered());  // switching to a selection mode turns it off
    EXPECT_EQ(View->ImageRect(), (TRect{0, 0, 100, 50}));
    View->SetCentered(true);
    EXPECT_FALSE(View->Centered());
    View->SetMouseMode(mmUser);
    EXPECT_EQ(View->MouseHandler(), nullptr);
}

TEST_F(ViewTest, DisplayIsMadeOncePerRedrawNotPerPaint) {
    Load(300, 200);
    View->SetZoomPercent(50);
    EXPECT_EQ(View->DisplayedWidth(), 150);
    EXPECT_EQ(View->DisplayedHeight(), 100);
    View->viewport()->grab();
    const int64_t made = View->RenderedPixels();
    EXPECT_EQ(made, 150 * 100);
    for (int i = 0; i < 3; ++i) View->viewport()->grab();
    EXPECT_EQ(View->RenderedPixels(), made);
    View->Redraw(false);
    View->viewport()->grab();
    EXPECT_EQ(View->RenderedPixels(), 2 * made);
    // The source picture is never touched by the display.
    EXPECT_EQ(View->Graphic().Width(), 300);
}

// What is painted is the zoomed picture, whichever tiles it was put together from.
TEST_F(ViewTest, PaintedPixelsAreTheDisplayedPicture) {
    struct Case {
        TImageFormat Format;
        int W, H;
        float Zoom;
        bool AntiAliased;
    } cases[] = {
        {ifTrueColor, 700, 530, 61.0f, false},  // averaged shrink over several tiles
        {ifTrueColor, 90, 70, 730.0f, false},   // enlarged: tiles cut source pixels apart
        {ifColor256, 600, 300, 100.0f, false},
        {ifBlackWhite, 900, 700, 37.0f, true},
    };
    for (const Case& c : cases) {
        TDibGraphic g;
        g.NewImage(c.W, c.H, c.Format, nullptr, 0, 0);
        for (int y = 0; y < c.H; ++y) {
            uint8_t* row = g.ScanLine(y);
            for (int i = 0; i < g.ScanLineSize(); ++i) row[i] = uint8_t(i * 7 + y * 13 + (i * y) % 5);
        }
        View->SetAntiAliased(c.AntiAliased);
        View->SetGraphic(g);
        View->SetZoomPercent(c.Zoom);
        const QSize size(View->DisplayedWidth(), View->DisplayedHeight());
        for (QPoint scroll : {QPoint(0, 0), QPoint(size.width() / 2, size.height() / 3)}) {
            View->SetHorzScrollPosition(scroll.x());
            View->SetVertScrollPosition(scroll.y());
            const QImage want = DibGraphicToDisplayImage(View->DisplayedGraphic());
            ASSERT_EQ(want.size(), size);
            // The visible part, as the screen shows it.
            const QRect visible = QRect(-View->ImageChild()->pos(), View->viewport()->size()) & want.rect();
            const QImage shown = View->ImageChild()->grab(visible).toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), visible.size());
            EXPECT_EQ(shown, want.copy(visible)) << "format " << int(c.Format) << " zoom " << c.Zoom;
        }
    }
    View->SetAntiAliased(false);
}

// Big pictures at small zooms are drawn from halved copies of themselves: the painted pixels are
// still the displayed picture, close to shrinking the picture itself, and a changed picture is
// never shown from the copies of the one before.
TEST_F(ViewTest, SmallZoomsOfBigPicturesShowThePictureAsItIsNow) {
    TDibGraphic g;
    g.NewImage(2400, 2000, ifTrueColor, nullptr, 0, 0);  // above the size where copies are made
    for (int y = 0; y < g.Height(); ++y) {
        uint8_t* row = g.ScanLine(y);
        for (int i = 0; i < g.ScanLineSize(); ++i) row[i] = uint8_t((i / 3 + y) * 255 / (2400 + 2000));
    }
    View->SetGraphic(g);
    View->SetZoomPercent(13);
    const QImage want = DibGraphicToDisplayImage(View->DisplayedGraphic());
    const QRect visible = QRect(-View->ImageChild()->pos(), View->viewport()->size()) & want.rect();
    const QImage shown = View->ImageChild()->grab(visible).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, want.copy(visible));

    TResizeTransform direct;
    direct.SetWidth(View->DisplayedWidth());
    direct.SetHeight(View->DisplayedHeight());
    direct.SetInterpolated(false);
    direct.SetOverrideDestFormat(false);
    TDibGraphic shrunk;
    direct.ApplyOnDest(View->Graphic(), shrunk);
    int worst = 0;
    for (int y = 0; y < shrunk.Height(); ++y)
        for (int i = 0; i < shrunk.ScanLineSize() - 3; ++i)
            worst = std::max(worst, std::abs(int(shrunk.ScanLine(y)[i]) - int(View->DisplayedGraphic().ScanLine(y)[i])));
    EXPECT_LE(worst, 2);

    // A command's result of the same size comes back as a new picture.
    auto changed = std::make_shared<TDibGraphic>();
    changed->Assign(&View->Graphic());
    std::memset(changed->Bits(), 0xC8, changed->ImageSize());
    View->ShowPicture(changed);
    const QImage after = View->ImageChild()->grab(QRect(0, 0, 10, 10)).toImage();
    EXPECT_EQ(after.pixelColor(5, 5), QColor(0xC8, 0xC8, 0xC8));
}

// A huge displayed picture costs what is visible: a zoom change makes one visible area, a pan
// step the newly uncovered strip, and going back makes nothing.
TEST_F(ViewTest, OnlyTheVisibleAreaIsMade) {
    Load(3000, 2000);
    View->SetZoomPercent(1000);  // 30000 x 20000 displayed pixels
    EXPECT_EQ(View->DisplayedWidth(), 30000);
    View->viewport()->grab();
    const int64_t visible = int64_t(View->ClientWidth()) * View->ClientHeight();
    const int64_t atZoom = View->RenderedPixels();
    EXPECT_GE(atZoom, visible);
    EXPECT_LE(atZoom, 512 * 512);  // the tiles under a 400 x 300 view
    View->SetHorzScrollPosition(300);
    View->viewport()->grab();
    const int64_t afterPan = View->RenderedPixels() - atZoom;
    EXPECT_GT(afterPan, 0);
    EXPECT_LE(afterPan, 256 * 512);  // one more column of tiles
    View->SetHorzScrollPosition(0);
    View->viewport()->grab();
    EXPECT_EQ(View->RenderedPixels() - atZoom, afterPan);
}

TEST_F(ViewTest, AntiAliasingShowsOneBitPicturesInGrey) {
    TDibGraphic bw;
    bw.NewImage(80, 80, ifBlackWhite, nullptr, 0, 0);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) bw.SetPaletteIndex(x, y, (x + y) & 1);
    View->SetGraphic(bw);
    View->SetZoomPercent(25);
    EXPECT_EQ(View->DisplayedGraphic().ImageFormat(), ifBlackWhite);
    View->SetAntiAliased(true);
    EXPECT_NE(View->DisplayedGraphic().ImageFormat(), ifBlackWhite);
    EXPECT_EQ(View->DisplayedGraphic().Width(), 20);
    EXPECT_EQ(View->Graphic().ImageFormat(), ifBlackWhite);

    // At its own size and larger each pixel stays black or white: a lone black pixel is not
    // smeared into grey over its neighbours.
    bw.Fill(MakeRgb(255, 255, 255));
    bw.SetPaletteIndex(40, 40, 0);
    View->SetGraphic(bw);
    for (float zoom : {100.0f, 300.0f}) {
        View->SetZoomPercent(zoom);
        const TDibGraphic& shown = View->DisplayedGraphic();
        const int scale = int(zoom / 100);
        for (int y = 0; y < shown.Height(); ++y)
            for (int x = 0; x < shown.Width(); ++x) {
                const bool black = x / scale == 40 && y / scale == 40;
                ASSERT_EQ(int(shown.RGB(x, y).Red), black ? 0 : 255) << "zoom " << zoom << " at " << x << ", " << y;
            }
    }

    // A colour picture is not redrawn by the switch.
    Load(80, 80);
    View->viewport()->grab();
    const int64_t made = View->RenderedPixels();
    View->SetAntiAliased(false);
    View->viewport()->grab();
    EXPECT_EQ(View->RenderedPixels(), made);
}

TEST_F(ViewTest, FramesAndAnimation) {
    test::TempDir dir;
    const std::string file = dir.File("three.tpg");
    test::WriteTestPages(file, 3, 10, 6);
    View->ShowPicture(OpenPicture(file, 0));
    ASSERT_EQ(View->FrameCount(), 3);
    EXPECT_EQ(View->CurrentFrame(), 1);
    const auto shown = [&] { return View->DisplayedGraphic().RGB(0, 0).Red; };
    View->SetCurrentFrame(3);
    EXPECT_EQ(shown(), 120);
    // The frame shown is the view's own: the picture stays as it was.
    EXPECT_EQ(View->Graphic().RGB(0, 0).Red, 40);
    View->SetAnimationDelayMS(5);
    View->SetAnimated(true);
    EXPECT_TRUE(View->Animated());
    // Wraps from the last frame to the first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return View->CurrentFrame() == 1; }, 60000));
    View->SetAnimated(false);
    // Stopped, the view shows the picture's own page again.
    EXPECT_EQ(shown(), 40);

    View->ShowPicture(OpenPicture(file, 2));
    EXPECT_EQ(View->FrameCount(), 0);
    View->SetAnimated(true);
    EXPECT_FALSE(View->Animated());

    View->Clear();
    EXPECT_TRUE(View->Graphic().IsEmpty());
    EXPECT_EQ(View->FrameCount(), 0);
}

