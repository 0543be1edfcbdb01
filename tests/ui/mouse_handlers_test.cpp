// The view's mouse handlers driven by real mouse events through the window: panning, the
// quick-select frame, the rubber band (drawing, grab handles, moving, zoom) and the view's
// selection operations.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "image/dib_graphic.h"
#include "ui/mouse/drag_mouse_handler.h"
#include "ui/mouse/quick_select_mouse_handler.h"
#include "ui/mouse/rubberband_mouse_handler.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"

using namespace tessarin;

namespace {

uint8_t Grey(int X, int Y) { return uint8_t((X * 7 + Y * 13) % 256); }

// The grey value (palette index) of an 8-bit grey picture.
uint8_t Px(const TDibGraphic& G, int X, int Y) { return G.ScanLine(Y)[X]; }

class MouseTest : public test::TViewTest {
protected:
    void SetUp() override {
        TViewTest::SetUp();
        View->OnRubberbandChange = [this](const TRect& r) { Changes.push_back(r); };
    }
    void Load(int W, int H) {
        TDibGraphic g;
        test::MakeGreyPicture(g, W, H);
        View->SetGraphic(g);
    }
    TRubberbandMouseHandler& Band() const { return View->RubberbandHandler(); }

    std::vector<TRect> Changes;
};

TRect Rect(int L, int T, int R, int B) { return TRect{L, T, R, B}; }

}  // namespace

// ---------------------------------------------------------------- rubber band

TEST_F(MouseTest, BandFollowsTheMouseAtEveryZoomAndScrollPosition) {
    struct Case {
        const char* Name;
        int W, H;
        TZoomMode Mode;
        float Zoom;
        int ScrollX, ScrollY;
    } cases[] = {
        {"100 %", 600, 450, zmPercent, 100.0f, 50, 40},
        {"250 %", 300, 200, zmPercent, 250.0f, 300, 120},
        {"fit width", 300, 900, zmFitWidth, 0.0f, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        View->SetMouseMode(mmSelect);
        Load(c.W, c.H);
        if (c.Mode == zmPercent) View->SetZoomPercent(c.Zoom);
        else View->SetZoomMode(c.Mode);
        View->SetHorzScrollPosition(c.ScrollX);
        View->SetVertScrollPosition(c.ScrollY);
        ASSERT_EQ(View->HorzScrollPosition(), c.ScrollX);
        ASSERT_EQ(View->VertScrollPosition(), c.ScrollY);
        const int sx = c.ScrollX, sy = c.ScrollY;
        Changes.clear();

        Press({30, 40});
        Move({200, 100});
        Move({150, 120});
        Release({150, 120});
        const TRect want = Rect(30 + sx, 40 + sy, 150 + sx, 120 + sy);
        ASSERT_TRUE(Band().SelectionActive());
        EXPECT_EQ(Band().GetSelection(), want);
        ASSERT_EQ(Changes.size(), 2u);
        EXPECT_EQ(Changes[0], Rect(30 + sx, 40 + sy, 200 + sx, 100 + sy));
        EXPECT_EQ(Changes[1], want);
        // Source pixels: each edge times the source/displayed ratio, rounded.
        const double fx = double(c.W) / View->DisplayedWidth(), fy = double(c.H) / View->DisplayedHeight();
        EXPECT_EQ(Band().GetSourceSelection(),
                  Rect(int(std::nearbyint(want.Left * fx)), int(std::nearbyint(want.Top * fy)),
                       int(std::nearbyint(want.Right * fx)), int(std::nearbyint(want.Bottom * fy))));
        EXPECT_EQ(View->HorzScrollPosition(), sx);  // selecting never scrolls
        EXPECT_EQ(View->VertScrollPosition(), sy);

        // Up and to the left from a point off the band: the old band goes, reported as empty.
        Changes.clear();
        Drag({160, 130}, {40, 50});
        EXPECT_EQ(Changes.front(), Rect(0, 0, 0, 0));
        EXPECT_EQ(Band().GetSelection(), Rect(40 + sx, 50 + sy, 160 + sx, 130 + sy));
        EXPECT_EQ(Band().X1(), 40 + sx);  // normalised on release
        EXPECT_EQ(Band().Y2(), 130 + sy);
    }
}

TEST_F(MouseTest, EachGrabHandleResizesItsSideAndShowsItsCursor) {
    View->SetMouseMode(mmSelect);
    Load(380, 280);  // fits: no scroll bars
    struct Case {
        const char* Name;
        QPoint At, To;
        Qt::CursorShape Cursor;
        TRect Want;
    } cases[] = {
        {"top left", {100, 80}, {90, 73}, Qt::SizeFDiagCursor, Rect(90, 73, 200, 160)},
        {"top left, 3 off", {103, 77}, {93, 70}, Qt::SizeFDiagCursor, Rect(93, 70, 200, 160)},
        {"top", {150, 80}, {155, 70}, Qt::SizeVerCursor, Rect(100, 70, 200, 160)},
        {"top right", {200, 80}, {210, 70}, Qt::SizeBDiagCursor, Rect(100, 70, 210, 160)},
        {"right", {200, 120}, {215, 125}, Qt::SizeHorCursor, Rect(100, 80, 215, 160)},
        {"bottom right", {200, 160}, {210, 170}, Qt::SizeFDiagCursor, Rect(100, 80, 210, 170)},
        {"bottom", {150, 162}, {150, 177}, Qt::SizeVerCursor, Rect(100, 80, 200, 177)},
        {"bottom left", {100, 160}, {90, 170}, Qt::SizeBDiagCursor, Rect(90, 80, 200, 170)},
        {"left", {98, 120}, {78, 120}, Qt::SizeHorCursor, Rect(78, 80, 200, 160)},
        {"inside", {150, 120}, {160, 130}, Qt::OpenHandCursor, Rect(110, 90, 210, 170)},
        // An edge dragged across the opposite one: the band turns over and is normalised.
        {"left past right", {100, 120}, {250, 120}, Qt::SizeHorCursor, Rect(200, 80, 250, 160)},
        // Four pixels off the band is no handle: a new band starts there.
        {"off the band", {204, 120}, {250, 200}, Qt::ArrowCursor, Rect(204, 120, 250, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TMouse(Win()).Click({350, 250});  // away from any band: clears it
        Drag({100, 80}, {200, 160});
        ASSERT_EQ(Band().GetSelection(), Rect(100, 80, 200, 160));
        Move({350, 250});
        Move(c.At);  // hovering shows what a press would grab
        EXPECT_EQ(View->ImageCursor().shape(), c.Cursor);
        Drag(c.At, c.To);
        EXPECT_EQ(Band().GetSelection(), c.Want);
    }
    // Away from the band the arrow comes back.
    Move({20, 20});
    EXPECT_EQ(View->ImageCursor().shape(), Qt::ArrowCursor);
}

TEST_F(MouseTest, MovingTheBandStopsAtThePictureEdges) {
    View->SetMouseMode(mmSelect);
    Load(380, 280);
    Drag({100, 80}, {200, 160});
    Press({150, 120});
    Move({90, 110});  // 60 to the left
    EXPECT_EQ(Band().GetSelection(), Rect(40, 70, 140, 150));
    Move({30, 110});  // another 60 would cross the left edge: the band stays
    EXPECT_EQ(Band().GetSelection(), Rect(40, 70, 140, 150));
    Move({40, 110});  // moving back moves it again at once
    EXPECT_EQ(Band().GetSelection(), Rect(50, 70, 150, 150));
    Release({40, 110});
    Press({100, 110});
    Move({329, 239});  // right and bottom edge onto the last column and row
    EXPECT_EQ(Band().GetSelection(), Rect(279, 199, 379, 279));
    Move({329, 299});  // further down would leave the picture: the band stays
    EXPECT_EQ(Band().GetSelection(), Rect(279, 199, 379, 279));
    Release({329, 299});
    EXPECT_EQ(Band().GetSelection(), Rect(279, 199, 379, 279));
}

TEST_F(MouseTest, ClicksAndZeroSizeBandsLeaveNoSelection) {
    View->SetMouseMode(mmSelect);
    Load(380, 280);
    // A drag straight down has no width: nothing is selected after the release.
    Drag({50, 50}, {50, 90});
    EXPECT_FALSE(Band().SelectionActive());
    EXPECT_EQ(Changes.back(), Rect(50, 50, 50, 90));
    EXPECT_THROW(Band().GetSelection(), ERubberbandError);
    // A click off an existing band removes it and says so.
    Drag({10, 10}, {60, 40});
    Changes.clear();
    Press({300, 250});
    Release({300, 250});
    EXPECT_FALSE(Band().SelectionActive());
    ASSERT_EQ(Changes.size(), 1u);
    EXPECT_EQ(Changes[0], Rect(0, 0, 0, 0));
    // Beyond the picture the moving corner holds the last row and column; a press beside
    // the picture starts at its nearest pixel.
    Drag({300, 200}, {399, 299});
    EXPECT_EQ(Band().GetSelection(), Rect(300, 200, 379, 279));
    Drag({395, 290}, {350, 250});
    EXPECT_EQ(Band().GetSelection(), Rect(350, 250, 379, 279));
}

TEST_F(MouseTest, BandKeepsItsPlaceOnThePictureAcrossZooming) {
    View->SetMouseMode(mmSelect);
    Load(380, 280);
    Drag({40, 30}, {140, 90});
    const TRect source = Band().GetSourceSelection();
    for (float zoom : {250.0f, 33.0f, 100.0f}) {
        SCOPED_TRACE(zoom);
        Changes.clear();
        View->SetZoomPercent(zoom);
        const double w = View->DisplayedWidth(), h = View->DisplayedHeight();
        const TRect want = Rect(int(std::trunc(w * (40.0 / 380))), int(std::trunc(h * (30.0 / 280))),
                                int(std::trunc(w * (140.0 / 380))), int(std::trunc(h * (90.0 / 280))));
        ASSERT_TRUE(Band().SelectionActive());
        EXPECT_EQ(Band().GetSelection(), want);
        ASSERT_FALSE(Changes.empty());
        EXPECT_EQ(Changes.back(), want);
        const TRect now = Band().GetSourceSelection();
        // Truncation to displayed pixels: up to one displayed pixel, plus the rounding.
        const double tolerance = 380.0 / w + 0.5;
        EXPECT_NEAR(now.Left, source.Left, tolerance);
        EXPECT_NEAR(now.Top, source.Top, tolerance);
        EXPECT_NEAR(now.Right, source.Right, tolerance);
        EXPECT_NEAR(now.Bottom, source.Bottom, tolerance);
    }
    // A new picture ends the selection.
    Changes.clear();
    Load(50, 50);
    EXPECT_FALSE(Band().SelectionActive());
    ASSERT_FALSE(Changes.empty());
    EXPECT_EQ(Changes.front(), Rect(0, 0, 0, 0));
}

TEST_F(MouseTest, BandIsPaintedOverThePictureAndRemovedByRepainting) {
    View->SetMouseMode(mmSelect);
    Load(380, 280);
    Drag({20, 20}, {60, 50});
    auto shot = [this] { return View->ImageChild()->grab().toImage(); };
    const QRgb white = qRgb(255, 255, 255), navy = qRgb(0, 0, 128);
    auto picture = [](int X, int Y) { return qRgb(Grey(X, Y), Grey(X, Y), Grey(X, Y)); };

    QImage img = shot();
    int whites = 0, navies = 0;
    for (int x = 20; x <= 60; ++x) {
        for (int y : {20, 50}) {
            const QRgb p = img.pixel(x, y) & 0xFFFFFF;
            whites += p == (white & 0xFFFFFF);
            navies += p == (navy & 0xFFFFFF);
        }
    }
    EXPECT_EQ(whites + navies, 82);  // dotted: white dots, navy gaps, nothing else
    EXPECT_GT(whites, 0);
    EXPECT_GT(navies, 0);
    EXPECT_EQ(img.pixel(40, 35), picture(40, 35));  // the inside is the picture

    // Marching ants: the colours change places.
    Band().DrawBandTimerEvent();
    EXPECT_EQ(Band().ForegroundColor(), QColor(navy));
    EXPECT_EQ(Band().BackgroundColor(), QColor(white));

    // Grips: squares in the grip colour at the corners, cut at the picture's edge.
    Band().SetShowGrips(true);
    Band().SetGripColor(QColor(255, 0, 0));
    img = shot();
    EXPECT_EQ(img.pixel(58, 48), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(17, 17), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(16, 16), picture(16, 16));

    Band().ClearSelection();
    img = shot();
    for (int x = 14; x <= 66; ++x) ASSERT_EQ(img.pixel(x, 20), picture(x, 20)) << x;
}

TEST_F(MouseTest, SelectionOperationsNeedTheBand) {
    Load(100, 100);
    auto message = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    };
    TDibGraphic dest;
    const std::vector<std::function<void()>> operations = {
        [&] { View->CopySelectionToClipboard(); },  [&] { View->CropToSelection(dest); },
        [&] { View->ExtractSelection(&dest); },     [&] { View->CopyGraphicIntoSelection(dest, dest); },
        [&] { View->ZoomToSelection(); },
    };
    for (const auto& op : operations) EXPECT_EQ(message(op), "Rubberband mouse handler not active");
    View->SetMouseMode(mmSelect);
    for (const auto& op : operations) EXPECT_EQ(message(op), "A region is not selected");
    EXPECT_EQ(message([&] { View->ExtractSelection(nullptr); }), "Graphic not assigned!");
    EXPECT_EQ(message([&] { Band().SetLineStyle(5); }), "Invalid rubberband line style");
    EXPECT_EQ(message([&] { GrabHandleToCursor(TGrabHandle(9)); }), "Invalid GrabHandle, GrabHandleToCursor");
    EXPECT_EQ(message([&] { GrabHandleToBandMovement(TGrabHandle(9)); }),
              "Invalid GrabHandle, GrabHandleToBandMovement");
    // Leaving the selection mode takes the band along and reports it.
    Drag({10, 10}, {50, 50});
    Changes.clear();
    View->SetMouseMode(mmDrag);
    ASSERT_EQ(Changes.size(), 1u);
    EXPECT_EQ(Changes[0], Rect(0, 0, 0, 0));
}

TEST_F(MouseTest, ExtractCropAndPasteWorkInSourcePixels) {
    View->SetMouseMode(mmSelect);
    Load(160, 120);
    View->SetZoomPercent(300);
    View->SetHorzScrollPosition(40);
    Drag({10, 20}, {113, 97});  // displayed 50,20 .. 153,97
    const TRect r = Band().GetSourceSelection();
    EXPECT_EQ(r, Rect(17, 7, 51, 32));  // 50 / 3 = 16.7, 20 / 3 = 6.7, 153 / 3, 97 / 3 = 32.3

    TDibGraphic extracted;
    View->ExtractSelection(&extracted);
    ASSERT_EQ(extracted.Width(), 34);
    ASSERT_EQ(extracted.Height(), 25);
    EXPECT_EQ(extracted.ImageFormat(), ifGray256);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 34; ++x) ASSERT_EQ(Px(extracted, x, y), Grey(x + 17, y + 7)) << x << "," << y;

    // Paste: a 2 x 1 picture stretched over the source rectangle, half black, half white.
    TDibGraphic two;
    two.NewImage(2, 1, ifTrueColor, nullptr, 0, 0);
    two.SetRGB(0, 0, MakeRgb(0, 0, 0));
    two.SetRGB(1, 0, MakeRgb(255, 255, 255));
    TDibGraphic g;
    g.Assign(&View->Graphic());
    View->CopyGraphicIntoSelection(two, g);
    EXPECT_EQ(Px(g, 17, 7), 0);
    EXPECT_EQ(Px(g, 33, 31), 0);
    EXPECT_EQ(Px(g, 34, 7), 255);
    EXPECT_EQ(Px(g, 50, 31), 255);
    EXPECT_EQ(Px(g, 16, 7), Grey(16, 7));  // outside untouched
    EXPECT_EQ(Px(g, 51, 32), Grey(51, 32));

    // Crop: the copy becomes the part, the selection goes; the picture shown stays.
    Changes.clear();
    View->CropToSelection(g);
    EXPECT_EQ(g.Width(), 34);
    EXPECT_EQ(g.Height(), 25);
    EXPECT_EQ(Px(g, 0, 0), Grey(17, 7));
    EXPECT_EQ(View->Graphic().Width(), 160);
    EXPECT_FALSE(Band().SelectionActive());
    ASSERT_FALSE(Changes.empty());
    EXPECT_EQ(Changes.back(), Rect(0, 0, 0, 0));
}

TEST_F(MouseTest, ZoomToSelectionFillsTheViewAndScrollsToTheCorner) {
    View->SetMouseMode(mmSelect);
    Load(400, 300);
    View->SetZoomPercent(100);
    Drag({50, 20}, {149, 69});
    View->ZoomToSelection();
    // 400 / 100 x 100 = 400, 300 / 50 x 100 = 600: the smaller wins.
    EXPECT_FLOAT_EQ(View->ZoomPercent(), 400.0f);
    EXPECT_EQ(View->HorzScrollPosition(), 200);
    EXPECT_EQ(View->VertScrollPosition(), 80);
    EXPECT_FALSE(Band().SelectionActive());
    EXPECT_THROW(View->ZoomToSelection(), ERubberbandError);
}

// ---------------------------------------------------------------- panning

TEST_F(MouseTest, DragModePansWithLeftAndMiddleButton) {
    Load(800, 600);
    ASSERT_EQ(View->MouseMode(), mmDrag);
    EXPECT_EQ(View->ImageCursor().shape(), Qt::OpenHandCursor);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        SCOPED_TRACE(int(button));
        View->SetHorzScrollPosition(0);
        View->SetVertScrollPosition(0);
        Press({200, 150}, button);
        EXPECT_EQ(View->ImageCursor().shape(), Qt::ClosedHandCursor);
        Move({150, 120});
        EXPECT_EQ(View->HorzScrollPosition(), 50);
        EXPECT_EQ(View->VertScrollPosition(), 30);
        Move({100, 100});  // the grabbed pixel stays under the mouse
        EXPECT_EQ(View->HorzScrollPosition(), 100);
        EXPECT_EQ(View->VertScrollPosition(), 50);
        Move({300, 250});  // back past the start: scrolls to the top-left end
        EXPECT_EQ(View->HorzScrollPosition(), 0);
        EXPECT_EQ(View->VertScrollPosition(), 0);
        Release({300, 250}, button);
        EXPECT_EQ(View->ImageCursor().shape(), Qt::OpenHandCursor);
        Move({100, 100});  // no button: nothing moves
        EXPECT_EQ(View->HorzScrollPosition(), 0);
    }
    // The right button does not drag, and a picture that fits is never dragged.
    Press({200, 150}, Qt::RightButton);
    Move({100, 100});
    Release({100, 100}, Qt::RightButton);
    EXPECT_EQ(View->HorzScrollPosition(), 0);
    Load(300, 200);
    Press({100, 100});
    EXPECT_FALSE(View->MouseHandler()->MouseIsDown());
    Release({100, 100});
}

// ---------------------------------------------------------------- quick select

TEST_F(MouseTest, QuickSelectReportsTheFramedPartOfTheDisplayedPicture) {
    View->SetMouseMode(mmQuickSelect);
    Load(800, 600);
    View->SetHorzScrollPosition(100);
    View->SetVertScrollPosition(50);
    std::vector<TRect> rects;
    TDibGraphic part;
    View->OnQuickSelect = [&](TImageScrollBox&, const TDibGraphic& g, const TRect& r) {
        rects.push_back(r);
        part.Assign(&g);
    };
    auto* handler = dynamic_cast<TQuickSelectMouseHandler*>(View->MouseHandler());
    ASSERT_NE(handler, nullptr);
    Press({120, 110});
    Move({20, 30});
    EXPECT_TRUE(handler->FrameVisible());
    EXPECT_EQ(handler->X2(), 120);  // displayed pixels
    EXPECT_EQ(handler->Y2(), 80);
    // The frame is drawn inverted over the picture.
    const QImage img = View->ImageChild()->grab().toImage();
    int inverted = 0;
    for (int x = 120; x <= 220; ++x) {
        const uint8_t g = Grey(x, 80);
        inverted += img.pixel(x, 80) == qRgb(255 - g, 255 - g, 255 - g);
    }
    EXPECT_GT(inverted, 20);
    Release({20, 30});
    EXPECT_FALSE(handler->FrameVisible());
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], Rect(120, 80, 220, 160));
    ASSERT_EQ(part.Width(), 100);
    ASSERT_EQ(part.Height(), 80);
    for (int y = 0; y < 80; y += 7)
        for (int x = 0; x < 100; x += 9) ASSERT_EQ(Px(part, x, y), Grey(x + 120, y + 80)) << x << "," << y;
    // A frame without area reports nothing.
    Press({50, 50});
    Move({50, 90});
    Release({50, 90});
    EXPECT_EQ(rects.size(), 1u);
}
