// The fabrication report: open area, smallest bridge, overlapping pairs and holes cut by the edge,
// checked against figures worked out from the DXF file's circles alone (ezdxf and geometry).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sstream>

#include "image/canvas.h"
#include "punch/dxf_writer.h"
#include "punch/fabrication_report.h"
#include "punch/hole_pattern.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

// A true-colour picture of one colour.
void Plain(TDibGraphic& pic, int32_t W, int32_t H, TRgb Colour) {
    pic.NewImage(W, H, ifTrueColor, nullptr, 0, 0);
    pic.Fill(Colour);
}

// A grey gradient with a dark disk and a white band: many levels, empty cells between holes.
void Gradient(TDibGraphic& pic, int32_t W, int32_t H) {
    pic.NewImage(W, H, ifTrueColor, nullptr, 0, 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t g = uint8_t(x * 255 / (W - 1));
            pic.SetRGB(x, y, y > H / 2 && y < H / 2 + 12 ? MakeRgb(255, 255, 255) : MakeRgb(g, g, g));
        }
    pic.Canvas().BrushColor = 0x101010;
    pic.Canvas().Ellipse(W / 4, H / 5, W / 2, H / 2);
}

struct TCase {
    const char* Name;
    int32_t Cell;
    double Factor;
    bool Negative;
    double LargestDiameter;  // 0: the default tools
    int32_t Width = 200, Height = 150;
};

class FabricationCrossCheck : public ::testing::TestWithParam<TCase> {};

TEST_P(FabricationCrossCheck, AgreesWithTheDxfCircles) {
    if (test::RunCommand("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed";
    const TCase& c = GetParam();
    test::TempDir dir;
    TDibGraphic pic;
    Gradient(pic, c.Width, c.Height);
    PunchToolSettings settings;
    settings.SetCellSize(c.Cell);
    settings.SetFactor(c.Factor);
    settings.SetNegative(c.Negative);
    if (c.LargestDiameter > 0)
        for (int i = 0; i < kPunchLevelCount; ++i)
            settings.SetDiameter(i, FormatTwoDecimals(float(1.0 + (c.LargestDiameter - 1.0) * i / 20.0)));
    THolePatternJob job;
    job.DxfFileName = dir.File("pattern.Dxf");
    const THolePattern pattern = MakeHolePattern(pic, settings, job);
    const TFabricationReport& r = pattern.Report;
    ASSERT_GT(r.HoleCount, 50);
    if (c.Width > 200) {
        ASSERT_GT(r.HoleCount, int64_t(3 * TFabricationCheck::kBatchSize));
    }

    std::string out;
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 " + test::SourceDir() + "/tests/punch/fabrication_check.py '" +
                                   job.DxfFileName + "' " + std::to_string(c.Width) + " " +
                                   std::to_string(c.Height) + " " + std::to_string(c.Factor) + " " +
                                   std::to_string(c.Cell),
                               &out),
              0);
    std::map<std::string, std::string> peer;
    std::istringstream in(out);
    for (std::string key, value; in >> key >> value;) peer[key] = value;
    EXPECT_EQ(std::stoll(peer["holes"]), r.HoleCount);
    EXPECT_NEAR(std::stod(peer["open_area"]), r.OpenAreaPercent, 0.01);
    ASSERT_TRUE(r.HasBridge);
    EXPECT_NEAR(std::stod(peer["min_bridge"]), r.MinBridge, 0.01);
    EXPECT_EQ(std::stoll(peer["overlapping"]), r.OverlappingPairs);
    EXPECT_EQ(std::stoll(peer["cut"]), r.HolesCutByEdge);
    EXPECT_DOUBLE_EQ(r.SheetWidth, c.Width * c.Factor);
    EXPECT_DOUBLE_EQ(r.SheetHeight, c.Height * c.Factor);
    // The place named is a pair with that bridge.
    const double d = std::hypot(r.BridgeFirst.X - r.BridgeSecond.X, r.BridgeFirst.Y - r.BridgeSecond.Y);
    EXPECT_NEAR(d - (r.BridgeFirst.Diameter + r.BridgeSecond.Diameter) / 2, r.MinBridge, 1e-9);
    EXPECT_EQ(r.BelowMinimum(), r.MinBridge < 1.0 || r.OverlappingPairs > 0);
    if (c.LargestDiameter >= 12) {
        EXPECT_GT(r.OverlappingPairs, 0);
        EXPECT_LT(r.MinBridge, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, FabricationCrossCheck,
                         ::testing::Values(TCase{"Default", 6, 1.0, false, 0}, TCase{"OddCell", 5, 1.0, false, 0},
                                           TCase{"Factor15", 6, 1.5, false, 0},
                                           TCase{"Upto12mm", 6, 1.0, false, 12.0},
                                           TCase{"Negative", 6, 1.0, true, 0},
                                           TCase{"OddCellFactor", 7, 1.3, false, 9.0},
                                           // Many batches of holes for the checking thread, and
                                           // holes reaching over two rows.
                                           TCase{"ManyHolesOverTwoRows", 2, 1.0, false, 0, 400, 300}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A black picture with the default tools: every hole is 5 mm at a pitch of 6 mm.
TEST(FabricationReport, DefaultToolsOnBlackLeaveOneMillimetre) {
    TDibGraphic pic;
    Plain(pic, 480, 320, MakeRgb(0, 0, 0));
    test::TempDir dir;
    THolePatternJob job;
    job.DxfFileName = dir.File("black.Dxf");
    job.MaxMarks = 10;
    const TFabricationReport r = MakeHolePattern(pic, PunchToolSettings(), job).Report;
    EXPECT_DOUBLE_EQ(r.SheetWidth, 480);
    EXPECT_DOUBLE_EQ(r.SheetHeight, 320);
    EXPECT_NEAR(r.MinBridge, 1.0, 1e-12);
    EXPECT_EQ(r.OverlappingPairs, 0);
    EXPECT_FALSE(r.BelowMinimum());
    EXPECT_TRUE(r.Marks.empty());
    // The first pair in scan order: the first two holes of the first row.
    EXPECT_EQ(r.BridgeFirst.Row, 1);
    EXPECT_EQ(r.BridgeFirst.Column, 1);
    EXPECT_EQ(r.BridgeSecond.Column, 2);
    EXPECT_EQ(r.BridgeFirst.Diameter, 5.0);
    // 5 mm holes, smaller at the right and bottom edges, where cells reach beyond the picture.
    EXPECT_GT(r.OpenAreaPercent, 50.0);
    EXPECT_LT(r.OpenAreaPercent, 100.0 * r.HoleCount * M_PI * 6.25 / (480.0 * 320.0));
    // The first row touches the top edge (Y = 1, r = 2.5) and the last column lies beyond the right.
    EXPECT_GT(r.HolesCutByEdge, 80);

    // A minimum of 1.5 mm: the pairs along the rows are narrow (1 mm), those across them not
    // (1.71 mm); the marks stop at their limit.
    job.MinimumBridge = 1.5;
    const TFabricationReport narrow = MakeHolePattern(pic, PunchToolSettings(), job).Report;
    EXPECT_TRUE(narrow.BelowMinimum());
    EXPECT_EQ(narrow.Marks.size(), 10u);
    EXPECT_EQ(narrow.Marks[0].Y1, narrow.Marks[0].Y2);
    EXPECT_GT(narrow.NarrowPairs, r.HoleCount * 9 / 10);
    EXPECT_LT(narrow.NarrowPairs, r.HoleCount);
}

// A run ended by its progress while batches of holes are still being checked: the exception
// reaches the caller, and the next run's report is whole.
TEST(FabricationReport, RunEndedMidwayLeavesTheNextWhole) {
    TDibGraphic pic;
    Plain(pic, 600, 600, MakeRgb(0, 0, 0));
    test::TempDir dir;
    THolePatternJob job;
    job.DxfFileName = dir.File("ended.Dxf");
    PunchToolSettings s;
    s.SetCellSize(2);  // 90000 holes
    job.OnRowProgress = [](int32_t Y) {
        if (Y > 500) throw std::runtime_error("cancelled");
    };
    EXPECT_THROW(MakeHolePattern(pic, s, job), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(job.DxfFileName));

    job.OnRowProgress = {};
    const THolePattern pattern = MakeHolePattern(pic, s, job);
    const TFabricationReport& r = pattern.Report;
    EXPECT_GT(pattern.HoleCount, 300 * 299);
    EXPECT_EQ(r.HoleCount, pattern.HoleCount);
    EXPECT_GT(r.OverlappingPairs, r.HoleCount);  // 5 mm holes 2 mm apart
}

TEST(FabricationReport, OneHoleHasNoBridge) {
    TDibGraphic pic;
    Plain(pic, 20, 20, MakeRgb(255, 255, 255));
    for (int32_t y = 1; y <= 7; ++y)
        for (int32_t x = 1; x <= 7; ++x) pic.SetRGB(x, y, MakeRgb(0, 0, 0));
    test::TempDir dir;
    THolePatternJob job;
    job.DxfFileName = dir.File("one.Dxf");
    PunchToolSettings s;
    s.SetTolerance(-200);  // only the black cell, at level 200
    const TFabricationReport none = MakeHolePattern(pic, s, job).Report;
    EXPECT_EQ(none.HoleCount, 1);
    EXPECT_FALSE(none.HasBridge);
    EXPECT_NEAR(none.OpenAreaPercent, 100 * M_PI * 0.5 * 0.5 / 400, 1e-9);  // level 200: 1 mm
    EXPECT_FALSE(none.BelowMinimum());
}

}  // namespace
}  // namespace tessarin
