// The main window's selection and clipboard commands driven through the mouse: "Auswahl
// kopieren", "Auswahl als neues Bild", "In Auswahl einfügen" with undo, their enabled states,
// the quick-select zoom and the double click that zooms to the band.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <memory>

#include "image/dib_graphic.h"
#include "qimage/qimage_bridge.h"
#include "support/test_support.h"
#include "transforms/geometric_pictures.h"
#include "transforms/geometric_transforms.h"
#include "ui/mouse/rubberband_mouse_handler.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

// Expected grey level of pixel X,Y in the picture the fixture shows, by the same rule the picture
// is filled with: Grey(3, 2) = (21 + 26) % 256 = 47.
uint8_t Grey(int X, int Y) { return uint8_t((X * 7 + Y * 13) % 256); }

// Each test starts a scripted main window and shows a 900×800 grey picture at 100 %, so one client
// pixel of the view is one picture pixel plus the scroll offset.
class SelectionCommandsTest : public test::TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        Start();
        // Mouse events sent before the window is exposed would not reach the view.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
        TDibGraphic g;
        test::MakeGreyPicture(g, 900, 800);  // larger than the view both ways
        Show(g);
        A("ActualSizeMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
    }
    // Client pixels of the view to window pixels.
    QPoint At(QPoint Client) const { return View().viewport()->mapTo(Main.get(), Client); }
    void Drag(QPoint From, QPoint To) const { test::TMouse(Main->windowHandle()).Drag(At(From), At(To)); }
    // Both checks are needed: "not all on" would also pass when only one of the three commands is
    // wrong.
    bool SelectionCommandsOn() const { return On("CopySelection") && On("PasteSelection") && On("CropButton"); }
    bool SelectionCommandsOff() const { return !On("CopySelection") && !On("PasteSelection") && !On("CropButton"); }
};

}  // namespace

TEST_F(SelectionCommandsTest, SelectionFromTheLeftEdgeIsCopiedPixelForPixel) {
    ASSERT_EQ(View().MouseMode(), mmSelect);
    EXPECT_TRUE(SelectionCommandsOff());
    // At 100 % a vertical offset of 30 moves every client y down by 30 picture rows: the drag from
    // client y 10 to 35 selects rows 40 to 65.
    View().SetVertScrollPosition(30);
    Drag({0, 10}, {40, 35});
    // Right and Bottom lie one past the band, so the band covers 40 columns and 25 rows, as the
    // clipboard size below shows.
    ASSERT_EQ(View().RubberbandHandler().GetSelection(), (TRect{0, 40, 40, 65}));
    EXPECT_TRUE(SelectionCommandsOn());  // also with the left edge at 0

    // Clearing first means an image left on the clipboard by an earlier test cannot pass the size
    // and pixel checks.
    QGuiApplication::clipboard()->clear();
    A("CopySelection")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    if (!ClipboardHasBitmap()) GTEST_SKIP() << "no clipboard";
    const QImage clip = QGuiApplication::clipboard()->image();
    ASSERT_EQ(clip.size(), QSize(40, 25));
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 40; ++x) {
            // Clipboard row y is picture row y + 40 because of the scroll offset, and column x is
            // picture column x because the band starts at the left edge.
            const uint8_t g = Grey(x, y + 40);
            // The alpha byte is masked off so that only the grey level is compared.
            ASSERT_EQ(clip.pixel(x, y) & 0xFFFFFF, qRgb(g, g, g) & 0xFFFFFF) << x << "," << y;
        }
    EXPECT_TRUE(On("PasteMenu"));  // the menu state was refreshed
}

TEST_F(SelectionCommandsTest, ZeroSizeBandClickAndModeChangeDisableTheCommands) {
    // The same x at both ends gives a band of width zero, which counts as no selection.
    Drag({10, 10}, {10, 60});
    EXPECT_TRUE(SelectionCommandsOff());
    Drag({10, 10}, {60, 60});
    EXPECT_TRUE(SelectionCommandsOn());
    // A single click away from the band drops it.
    test::TMouse(Main->windowHandle()).Click(At({300, 300}));
    EXPECT_TRUE(SelectionCommandsOff());
    Drag({10, 10}, {60, 60});
    // Switching the mouse to drag mode also drops the band, and selecting again brings back select
    // mode.
    A("DragMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(SelectionCommandsOff());
    A("SelectMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(View().MouseMode(), mmSelect);
}

TEST_F(SelectionCommandsTest, SelectionAsNewPictureEqualsTheCoreCrop) {
    View().SetZoomPercent(250);
    View().SetHorzScrollPosition(100);
    Drag({20, 30}, {170, 130});
    const TRect r = View().RubberbandHandler().GetSourceSelection();
    // At 250 % with horizontal offset 100 the displayed points map as (20 + 100) / 2.5 = 48, 30 /
    // 2.5 = 12, (170 + 100) / 2.5 = 108 and 130 / 2.5 = 52, so the vertical offset here is 0.
    EXPECT_EQ(r, (TRect{48, 12, 108, 52}));
    // The expected picture comes from the core crop transform, so the command is compared with the
    // transform rather than with hand-made pixels.
    TDibGraphic expected;
    TCropTransform crop;
    crop.SetCropMode(cmExtractRect);
    crop.SetLeft(r.Left);
    crop.SetTop(r.Top);
    crop.SetRight(r.Right);
    crop.SetBottom(r.Bottom);
    crop.ApplyOnDest(View().Graphic(), expected);

    // A copy of the full picture, to compare with what undo gives back.
    TDibGraphic original;
    original.Assign(&View().Graphic());
    Main->SetFileName(Dir.File("bild.tpg"));
    A("CropButton")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    const TDibGraphic& g = View().Graphic();
    ASSERT_EQ(g.Width(), expected.Width());
    ASSERT_EQ(g.Height(), expected.Height());
    EXPECT_EQ(g.ImageFormat(), expected.ImageFormat());
    // Width bytes per row hold every pixel here, because the grey picture uses one byte per pixel.
    for (int y = 0; y < g.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(g.ScanLine(y), expected.ScanLine(y), size_t(g.Width()))) << y;
    // The selection is used up; the crop is a change that undo takes back.
    EXPECT_TRUE(SelectionCommandsOff());
    EXPECT_TRUE(Main->Dirty());
    ASSERT_TRUE(Main->UndoMenu->isEnabled());
    Main->UndoMenu->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(test::SamePicture(View().Graphic(), original));
    EXPECT_FALSE(Main->Dirty());
}

TEST_F(SelectionCommandsTest, PasteIntoSelectionStretchesTheClipboardAndUndoRestores) {
    // A 2×2 checkerboard: black top-left and bottom-right, white in the other corners.
    TDibGraphic two;
    two.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
    two.SetRGB(0, 0, MakeRgb(0, 0, 0));
    two.SetRGB(1, 0, MakeRgb(255, 255, 255));
    two.SetRGB(0, 1, MakeRgb(255, 255, 255));
    two.SetRGB(1, 1, MakeRgb(0, 0, 0));
    CopyToClipboard(two);
    if (!ClipboardHasBitmap()) GTEST_SKIP() << "no clipboard";

    // The band is 40×40, so each of the four clipboard pixels is stretched over a 20×20 square.
    Drag({100, 50}, {140, 90});
    A("PasteSelection")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    const TDibGraphic& g = View().Graphic();
    auto px = [&](int X, int Y) { return g.ScanLine(Y)[X]; };
    // Pixels 100..119 and 50..69 come from clipboard pixel (0, 0), and 120..139 from (1, 0). The
    // picture is read as one byte per pixel because it is grey.
    EXPECT_EQ(px(100, 50), 0);
    EXPECT_EQ(px(119, 69), 0);
    EXPECT_EQ(px(120, 50), 255);
    EXPECT_EQ(px(100, 70), 255);
    EXPECT_EQ(px(139, 89), 0);
    EXPECT_EQ(px(99, 50), Grey(99, 50));    // outside the band untouched
    // Column 140 and row 90 are the band's exclusive right and bottom ends, so they stay
    // unchanged.
    EXPECT_EQ(px(140, 90), Grey(140, 90));
    EXPECT_TRUE(SelectionCommandsOn());      // the band stays
    EXPECT_TRUE(On("UndoMenu"));

    A("UndoMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    // A margin of five pixels around the band is checked too, so undo must restore the band
    // exactly and leave its border as it was.
    for (int y = 45; y < 95; ++y)
        for (int x = 95; x < 145; ++x) ASSERT_EQ(View().Graphic().ScanLine(y)[x], Grey(x, y)) << x << "," << y;
}

TEST_F(SelectionCommandsTest, QuickSelectZoomsToTheFrameAndCopiesIt) {
    A("QickSelectMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_EQ(View().MouseMode(), mmQuickSelect);
    View().SetHorzScrollPosition(40);
    View().SetVertScrollPosition(20);
    QGuiApplication::clipboard()->clear();
    // Scroll offsets 40 and 20 shift the client points by that much in the displayed picture; at
    // 100 % that is the same as picture pixels.
    Drag({10, 15}, {310, 265});  // displayed 50,35 .. 350,285
    // The expected zoom divides by 301 and 251, one more than the drag's span in each direction.
    // Only the width term is capped at 1000 %.
    const float a = std::min(float(View().width()) / 301.0f * 100.0f, 1000.0f);
    const float b = float(View().height()) / 251.0f * 100.0f;
    const float zoom = std::min(a, b);
    EXPECT_FLOAT_EQ(View().ZoomPercent(), zoom);
    EXPECT_EQ(Main->ZoomSpinner()->value(), int(std::lround(zoom)));
    // The new offset puts the band's displayed left edge at the view's left. For a zoom of 200 %
    // that is trunc(50 × 2) = 100.
    EXPECT_EQ(View().HorzScrollPosition(), int(std::trunc(50.0 * zoom / 100.0)));
    EXPECT_EQ(View().VertScrollPosition(), int(std::trunc(35.0 * zoom / 100.0)));
    if (!ClipboardHasBitmap()) GTEST_SKIP() << "no clipboard";
    const QImage clip = QGuiApplication::clipboard()->image();
    // The copied frame is 300×250, one less than the zoom's divisors, starting at picture pixel
    // 50,35.
    ASSERT_EQ(clip.size(), QSize(300, 250));
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 300; ++x) {
            const uint8_t g = Grey(x + 50, y + 35);
            ASSERT_EQ(clip.pixel(x, y) & 0xFFFFFF, qRgb(g, g, g) & 0xFFFFFF) << x << "," << y;
        }
}

TEST_F(SelectionCommandsTest, DoubleClickInsideTheBandZoomsToIt) {
    Drag({50, 20}, {349, 219});
    test::TMouse(Main->windowHandle()).DoubleClick(At({200, 100}));
    // The divisors count both end pixels of the band: 349 − 50 + 1 = 300 and 219 − 20 + 1 = 200.
    const float zoom = std::min(float(View().width()) / 300.0f * 100.0f, float(View().height()) / 200.0f * 100.0f);
    EXPECT_FLOAT_EQ(View().ZoomPercent(), std::min(zoom, 1000.0f));
    EXPECT_FALSE(View().RubberbandHandler().SelectionActive());
    EXPECT_TRUE(SelectionCommandsOff());
}
