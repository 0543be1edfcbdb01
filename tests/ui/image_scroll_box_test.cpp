// The picture view: zoom modes and limits, scroll bars, centring, the display copy, frames,
// and its file operations (registry, fallback reader, read-ahead).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImageWriter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "formats/register_formats.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/format_registry.h"
#include "image/stream.h"
#include "support/test_support.h"
#include "transforms/geometric_transforms.h"
#include "ui/image_scroll_box.h"
#include "qimage/qimage_bridge.h"
#include "ui/ui_test_support.h"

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

    // Changed in place, as the picture commands change it.
    std::memset(View->Graphic().Bits(), 0xC8, View->Graphic().ImageSize());
    View->Redraw(true);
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
    View->LoadFromFile(file, 0, "");
    ASSERT_EQ(View->FrameCount(), 3);
    EXPECT_EQ(View->CurrentFrame(), 1);
    View->SetCurrentFrame(3);
    EXPECT_EQ(View->Graphic().RGB(0, 0).Red, 120);
    View->SetAnimationDelayMS(5);
    View->SetAnimated(true);
    EXPECT_TRUE(View->Animated());
    // Wraps from the last frame to the first.
    for (int i = 0; i < 200 && View->CurrentFrame() != 1; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(View->CurrentFrame(), 1);
    View->SetAnimated(false);

    View->LoadFromFile(file, 2, "");
    EXPECT_EQ(View->FrameCount(), 0);
    View->SetAnimated(true);
    EXPECT_FALSE(View->Animated());
}

TEST_F(ViewTest, FilesThroughTheRegistry) {
    test::TempDir dir;
    const std::string file = dir.File("two.tpg");
    test::WriteTestPages(file, 2, 7, 5);
    EXPECT_EQ(View->ImageCountFromFile(file, ""), 2);
    // An extension nobody registered counts as one picture.
    std::ofstream(dir.File("x.unknownext")) << "data";
    EXPECT_EQ(View->ImageCountFromFile(dir.File("x.unknownext"), ""), 1);

    int newGraphics = 0;
    View->OnNewGraphic = [&](TDibGraphic&) { ++newGraphics; };
    View->SetFileName(file);
    EXPECT_EQ(View->FileName(), file);
    EXPECT_EQ(View->Graphic().Width(), 7);
    EXPECT_EQ(newGraphics, 1);

    const std::string saved = dir.File("saved.TPG");
    std::vector<std::string> beforeSave;
    View->OnBeforeSave = [&](TImageScrollBox&, TDibGraphic& g) { beforeSave.push_back(g.ClassName()); };
    View->SaveToFile(saved);
    EXPECT_EQ(View->FileName(), saved);
    ASSERT_EQ(beforeSave.size(), 1u);
    EXPECT_EQ(beforeSave[0], "TTestPagesGraphic");
    View->AppendToFile(saved);
    EXPECT_EQ(View->ImageCountFromFile(saved, ""), 2);

    try {
        View->SaveToFile(dir.File("out.nosuchformat"));
        FAIL() << "no error";
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Graphic files of .nosuchformat format are not supported or not registered");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.nosuchformat")));
    // Nothing but the two files written on purpose: no temporary left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 3);

    View->SetFileName("");
    EXPECT_TRUE(View->Graphic().IsEmpty());
    EXPECT_TRUE(View->FileName().empty());
}

TEST_F(ViewTest, ContentDetectionAndBrokenFilesKeepThePicture) {
    test::TempDir dir;
    Load(9, 9);
    std::ofstream(dir.File("broken.tpg")) << "TPG1";
    EXPECT_THROW(View->LoadFromFile(dir.File("broken.tpg"), 1, ""), std::exception);
    EXPECT_EQ(View->Graphic().Width(), 9);

    TMemoryStream unknown(std::vector<uint8_t>{'n', 'o', 'p', 'e'});
    try {
        View->LoadFromStream(unknown, 1, "");
        FAIL() << "no error";
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Unable to determine graphic format");
    }
    EXPECT_EQ(View->Graphic().Width(), 9);

    test::WriteTestPages(dir.File("pages.bin"), 2, 4, 3);
    TMemoryStream pages;
    pages.LoadFromFile(dir.File("pages.bin"));
    View->LoadFromStream(pages, 2, "");
    EXPECT_EQ(View->Graphic().Width(), 4);
    EXPECT_EQ(View->Graphic().RGB(0, 0).Red, 80);
}

TEST_F(ViewTest, FallbackReaderForUnregisteredFormats) {
    test::TempDir dir;
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    image.setPixel(5, 3, qRgb(255, 0, 0));
    const std::string file = dir.File("picture.xpm");
    ASSERT_TRUE(QImageWriter(QString::fromStdString(file), "xpm").write(image));
    std::vector<int> progress;
    View->OnReadWriteProgress = [&](const void*, uint8_t p) { progress.push_back(p); };
    View->LoadFromFile(file, 1, "");
    EXPECT_EQ(progress, (std::vector<int>{0, 25, 90, 100}));
    ASSERT_EQ(View->Graphic().Width(), 6);
    EXPECT_EQ(View->Graphic().RGB(0, 0), MakeRgb(10, 200, 30));
    EXPECT_EQ(View->Graphic().RGB(5, 3), MakeRgb(255, 0, 0));

    std::ofstream(dir.File("x.wmf")) << "not a picture";
    try {
        View->LoadFromFile(dir.File("x.wmf"), 1, "");
        FAIL() << "no error";
    } catch (const EVadareduError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "\"" + dir.File("x.wmf") + "\": Graphic files of .wmf format are not supported or not registered");
    }
    EXPECT_EQ(View->Graphic().Width(), 6);
}

// ImageMagick's RLE8 palette BMP: FreeImage refuses it, the fallback reader takes it.
TEST_F(ViewTest, Rle8PaletteBitmapOpens) {
    if (!test::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    RegisterBitmapFormatIfMissing();
    test::TempDir dir;
    const std::string file = dir.File("rle8.bmp");
    ASSERT_EQ(test::RunCommand("convert -size 40x30 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 0,15 39,29' "
                               "-type palette -compress RLE '" + file + "'"),
              0);
    View->LoadFromFile(file, 1, "");
    ASSERT_EQ(View->Graphic().Width(), 40);
    EXPECT_EQ(View->Graphic().Height(), 30);
    EXPECT_EQ(View->Graphic().RGB(3, 2), MakeRgb(255, 0, 0));
    EXPECT_EQ(View->Graphic().RGB(3, 27), MakeRgb(0, 0, 255));
}

TEST_F(ViewTest, ReadAheadIsTakenBySameNameAndDroppedWhenSuperseded) {
    test::TempDir dir;
    const std::string first = dir.File("first.tpg"), second = dir.File("second.tpg");
    test::WriteTestPages(first, 1, 11, 3);
    test::WriteTestPages(second, 1, 12, 3);
    View->SetReadAheadFileName(first);
    View->SetReadAheadFileName(second);  // the first result is freed with its job
    for (int i = 0; i < 500 && !View->ReadAheadReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(View->ReadAheadReady());
    // The file is gone: only the read-ahead copy can deliver it.
    std::filesystem::remove(second);
    View->LoadFromFile(dir.File("SECOND.TPG"), 1, "");
    EXPECT_EQ(View->Graphic().Width(), 12);
    EXPECT_TRUE(View->ReadAheadFileName().empty());
    // A missing file leaves the slot empty and the next load reads the file itself.
    View->SetReadAheadFileName(dir.File("missing.tpg"));
    View->SetReadAheadFileName(first);
    View->LoadFromFile(first, 1, "");
    EXPECT_EQ(View->Graphic().Width(), 11);
}
