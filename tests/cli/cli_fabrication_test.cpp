// generate's fabrication check on the command line: the JSON fields and the summary, the minimum
// bridge with its warning and exit status, and the brightness option.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_run.h"
#include "punch/punch_settings_file.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;
using test::CliRun;

// Fixture for the fabrication tests: it skips when tessarin-cli or ImageMagick's convert is
// missing, then writes the all-black 120 x 60 picture and large.hpf into the test's folder, and
// every test here reads both through Dir.
class CliFabrication : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::kCli)) GTEST_SKIP() << "tessarin-cli is not built";
        if (!test::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        // Black, so every cell takes the largest tool.
        ASSERT_EQ(test::RunCommand("convert -size 120x60 xc:black '" + Dir.File("black.png") + "'"), 0);
        PunchToolSettings large;
        // Every level gets the same large tool, so on black each cell takes a hole too big for its
        // neighbours, and the second test expects a bridge of -6.0 mm with overlapping pairs.
        for (int i = 0; i < kPunchLevelCount; ++i) large.SetItemIndex(i, 110);  // 12.0 mm
        SavePunchSettings(large, Dir.File("large.hpf"));
    }
    // One JSON field of standard output, read by Python's json module.
    std::string Field(const CliRun& Run, const std::string& Expression) {
        const std::string file = Dir.File("out.json");
        std::ofstream(file) << Run.Out;
        std::string value;
        // Expression goes inside a single-quoted shell argument, so it must hold no single quote;
        // keys are written with escaped double quotes. The check is EXPECT, not ASSERT, so a
        // failed run still returns whatever was printed, possibly nothing.
        EXPECT_EQ(test::RunCommand("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" +
                                       Expression + ")' '" + file + "'",
                                   &value),
                  0)
            << Run.Out;
        // Python's print ends with a newline; removing it lets callers compare the value exactly.
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    test::TempDir Dir;
};

TEST_F(CliFabrication, DefaultToolsKeepOneMillimetre) {
    CliRun r = test::RunCli(Dir, "generate black.png --json");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(Field(r, "d[\"sheet_mm\"], d[\"min_bridge_mm\"], d[\"overlapping_pairs\"], d[\"below_minimum\"]"),
              "[120.0, 60.0] 1.0 0 False");
    EXPECT_EQ(Field(r, "d[\"min_bridge_at\"][0][\"row\"], d[\"min_bridge_at\"][0][\"column\"], "
                       "d[\"min_bridge_at\"][1][\"diameter\"]"),
              "1 1 5.0");
    // Only a lower bound is checked, so small changes in the hole pattern don't break this test.
    EXPECT_GT(std::stod(Field(r, "d[\"open_area_percent\"]")), 30.0);

    // The same figures appear in the text summary, with two decimals.
    r = test::RunCli(Dir, "generate black.png");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("sheet: 120.00 x 60.00 mm\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("smallest bridge: 1.00 mm at row 1, column 1 (holes of 5.00 and 5.00 mm)\n"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("overlapping pairs: 0\n"), std::string::npos) << r.Out;
}

TEST_F(CliFabrication, BridgeBelowTheMinimumWarnsAndWithTheOptionEndsWithThree) {
    // Without --min-bridge: the warning, but the status scripts knew before.
    CliRun r = test::RunCli(Dir, "generate black.png --settings large.hpf --json");
    EXPECT_EQ(r.Status, 0) << r.Err;
    // "> 0" checks only that overlapping pairs exist; the exact count is read back into the
    // warning below.
    EXPECT_EQ(Field(r, "d[\"min_bridge_mm\"], d[\"below_minimum\"], d[\"overlapping_pairs\"] > 0"), "-6.0 True True");
    // The warning is built from the run's own JSON counts, so only its wording and the -6.00
    // figure are fixed here.
    EXPECT_EQ(r.Err,
              "tessarin-cli: warning: black.png: smallest bridge -6.00 mm is below the minimum of 1.00 mm (" +
                  Field(r, "d[\"narrow_pairs\"]") + " narrow pairs, " + Field(r, "d[\"overlapping_pairs\"]") +
                  " overlapping)\n");

    // Removing the drawing first means the existence check below proves that this run wrote it.
    fs::remove(Dir.File("black.Dxf"));
    r = test::RunCli(Dir, "generate black.png --settings large.hpf --min-bridge 0.5");
    // Status 3 marks a bridge below a minimum given with --min-bridge; without that option the
    // warning alone leaves the status at 0.
    EXPECT_EQ(r.Status, 3) << r.Err;
    EXPECT_TRUE(fs::exists(Dir.File("black.Dxf")));  // the files are still written
    EXPECT_NE(r.Err.find("below the minimum of 0.50 mm"), std::string::npos) << r.Err;

    // The default tools pass a minimum of 1 mm, and fail one of 1.5 mm.
    EXPECT_EQ(test::RunCli(Dir, "generate black.png --min-bridge 1").Status, 0);
    EXPECT_EQ(test::RunCli(Dir, "generate black.png --min-bridge 1.5").Status, 3);
    // A negative minimum is rejected as a usage error, status 2.
    EXPECT_EQ(test::RunCli(Dir, "generate black.png --min-bridge -1").Status, 2);
}

TEST_F(CliFabrication, BrightnessFromLuminance) {
    ASSERT_EQ(test::RunCommand("convert -size 120x12 gradient:blue-yellow -rotate 90 '" + Dir.File("bar.png") + "'"), 0);
    // Each call checks that the run succeeded, returns whether the JSON counts any holes, and
    // leaves bar.Dxf for comparison.
    auto firstAndLast = [this](const std::string& Option) {
        CliRun r = test::RunCli(Dir, "generate bar.png --json " + Option);
        EXPECT_EQ(r.Status, 0) << r.Err;
        return Field(r, "d[\"holes\"] > 0");
    };
    EXPECT_EQ(firstAndLast(""), "True");
    const std::string code = test::ReadAll(Dir.File("bar.Dxf"));
    // "code" gives the same DXF bytes as no option, so it is the default.
    EXPECT_EQ(firstAndLast("--brightness-from code"), "True");
    EXPECT_EQ(test::ReadAll(Dir.File("bar.Dxf")), code);
    // The return value is not needed here; the lambda still checks the status, and only the
    // changed drawing matters.
    firstAndLast("--brightness-from luminance");
    EXPECT_NE(test::ReadAll(Dir.File("bar.Dxf")), code);
    EXPECT_EQ(test::RunCli(Dir, "generate bar.png --brightness-from eye").Status, 2);
}

}  // namespace
}  // namespace tessarin
