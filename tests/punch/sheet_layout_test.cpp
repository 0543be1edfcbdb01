// The plan of a laid-out sheet: panel counts, file names, and which holes a margin or a seam
// leaves out.
#include <gtest/gtest.h>

#include "image/dib_graphic.h"
#include "punch/hole_pattern.h"
#include "punch/sheet_layout.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

TEST(SheetLayout, PanelCountsAndNames) {
    const struct {
        double Sheet, Largest;
        int Panels;
    } counts[] = {{6000, 2500, 3}, {5000, 2500, 2}, {5000.004, 2500, 2}, {5000.02, 2500, 3}, {100, 2500, 1}};
    for (const auto& c : counts) EXPECT_EQ(PanelsAlong(c.Sheet, c.Largest), c.Panels) << c.Sheet << " / " << c.Largest;
    EXPECT_THROW(PanelsAlong(100, 0), std::runtime_error);

    const struct {
        std::string Dxf, Panel, Layout;
    } names[] = {
        {"wall.dxf", "wall-r2c3.dxf", "wall-layout.svg"},
        {"out/testchart.Dxf", "out/testchart-r2c3.Dxf", "out/testchart-layout.svg"},
        {"v1.2/wall", "v1.2/wall-r2c3", "v1.2/wall-layout.svg"},
        {"dir/.hidden", "dir/.hidden-r2c3", "dir/.hidden-layout.svg"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(PanelFileName(n.Dxf, 2, 3), n.Panel);
        EXPECT_EQ(PanelLayoutFileName(n.Dxf), n.Layout);
    }
}

// A 100 x 60 mm sheet, top edge at Y = 60, in 2 x 1 panels: a hole must lie wholly in the free
// area of one panel; an outer edge without a margin takes holes as the whole sheet always did.
TEST(SheetLayout, MarginsAndSeamsLeaveOutTheHolesThatReachIntoThem) {
    TSheetLayout layout;
    layout.Columns = 2;
    layout.Margin = {0, 5, 0, 0};  // the top only
    layout.Seam = 2;
    const TSheetPlan plan(layout, 100, 60, 60);
    ASSERT_EQ(plan.Panels().size(), 2u);
    EXPECT_EQ(plan.Panels()[1].Left, 5000);
    EXPECT_EQ(plan.Panels()[1].OriginX, 5000);
    EXPECT_EQ(plan.Panels()[1].OriginY, 0);
    const struct {
        int64_t X, Y, R;
        int Panel;
    } holes[] = {
        {1000, 3000, 100, 0},
        {4700, 3000, 100, 0},   // reaches 48 mm, where the seam's strip begins
        {4701, 3000, 100, -1},  // one hundredth into it
        {5000, 3000, 100, -1},  // on the seam
        {5300, 3000, 100, 1},
        {9950, 3000, 100, 1},   // over the right edge, which has no margin
        {-50, 3000, 100, 0},    // and the left
        {2000, 5400, 100, 0},   // 1 mm below the top margin
        {2000, 5401, 100, -1},
        {2000, 50, 100, 0},     // over the bottom edge
    };
    for (const auto& h : holes) EXPECT_EQ(plan.PanelOf({h.X, h.Y, h.R}), h.Panel) << h.X << ", " << h.Y;
}

// Without a layout option the drawing is the default one, byte for byte; a layout that keeps
// every hole (a zero margin with an outline) writes the same circles after the outline.
TEST(SheetLayout, TheDefaultLayoutWritesTheDefaultDrawing) {
    test::TempDir dir;
    TDibGraphic pic;
    pic.NewImage(90, 70, ifTrueColor, nullptr, 0, 0);
    for (int32_t y = 0; y < pic.Height(); ++y)
        for (int32_t x = 0; x < pic.Width(); ++x) pic.SetRGB(x, y, MakeRgb(uint8_t(x * 2), uint8_t(y * 3), 40));
    PunchToolSettings settings;
    settings.SetFactor(1.37);
    const auto run = [&](const TSheetLayout& Layout, const std::string& Name) {
        THolePatternJob job;
        job.DxfFileName = dir.File(Name);
        job.Layout = Layout;
        MakeHolePattern(pic, settings, job);
        return test::ReadAll(dir.File(Name));
    };
    const std::string plain = run({}, "plain.dxf");
    TSheetLayout outlined;
    outlined.Outline = true;
    const std::string withOutline = run(outlined, "outline.dxf");
    const size_t polyline = withOutline.find("POLYLINE"), circles = withOutline.find("CIRCLE");
    ASSERT_NE(polyline, std::string::npos);
    ASSERT_LT(polyline, circles);
    EXPECT_EQ(withOutline.substr(circles), plain.substr(plain.find("CIRCLE")));
}

}  // namespace
}  // namespace tessarin
