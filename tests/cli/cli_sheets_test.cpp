// generate's sheet options: margins, outline, corner origin and panels, cross-checked with ezdxf
// against the default drawing of the same picture, and a failing panel that keeps every old file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "cli/cli_run.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::ReadAll;

class CliSheets : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::kCli)) GTEST_SKIP() << "tessarin-cli is not built";
        if (test::RunCommand("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-ezdxf is not installed";
    }
    std::set<std::string> Listing() {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Dir.Path())) names.insert(e.path().filename().string());
        return names;
    }
    const std::string Sample = test::SourceDir() + "/samples/testchart.png";
    test::TempDir Dir;
};

// No circle reaches into a margin; the panels' circles, each shifted by its panel's corner, are
// exactly the whole pattern's circles less those in margins and seams; every outline is closed
// and as large as its sheet; with the corner origin every circle is the default's, shifted.
TEST_F(CliSheets, LayoutsHoldTheWholePatternsCircles) {
    const struct {
        std::string Options;
        std::string Factor;
        std::string Seam;  // as the run keeps it
    } cases[] = {
        {"--margin 0 --outline", "1", "0"},
        {"--margin 20", "1", "0"},
        {"--margin 20,5,0,35 --outline", "1", "0"},
        {"--corner-origin", "1", "0"},
        {"--corner-origin --margin 12.5 --outline", "1.37", "0"},
        {"--panels 2x1", "1", "0"},
        {"--panels 3x2 --margin 20", "1", "20"},
        {"--panels 3x2 --margin 10,0,4,7 --seam 3", "1.37", "3"},
        // An odd sheet: 657.6 x 438.4 mm into panels of at most 250 x 300 mm, 3 x 2 of them.
        {"--panel-size 250x300 --margin 10", "1.37", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Options);
        CliRun whole = test::RunCli(Dir, "generate '" + Sample + "' -o whole.dxf --factor " + c.Factor);
        ASSERT_EQ(whole.Status, 0) << whole.Err;
        CliRun laid = test::RunCli(Dir, "generate '" + Sample + "' -o laid.dxf --json --factor " + c.Factor + " " + c.Options);
        ASSERT_EQ(laid.Status, 0) << laid.Err;
        std::ofstream(Dir.File("laid.json")) << laid.Out;
        std::string out;
        EXPECT_EQ(test::RunCommand("cd '" + Dir.Path().string() + "' && /usr/bin/python3 '" + test::SourceDir() +
                                       "/tests/punch/sheet_layout_check.py' whole.dxf laid.json " + c.Factor + " " + c.Seam,
                                   &out),
                  0)
            << out;
        EXPECT_EQ(out.rfind("ok ", 0), 0u) << out;
        for (const auto& e : fs::directory_iterator(Dir.Path()))
            if (e.path().filename().string().rfind("laid", 0) == 0) fs::remove(e.path());
    }
    // The margins cut holes in this picture, and the panel size gave 3 x 2 panels.
    CliRun r = test::RunCli(Dir, "generate '" + Sample + "' -o m.dxf --margin 20");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("margin: 20.00, 20.00, 20.00, 20.00 mm (left, top, right, bottom); 137 holes left out"),
              std::string::npos)
        << r.Out;
    r = test::RunCli(Dir, "generate '" + Sample + "' -o p.dxf --factor 1.37 --panel-size 250x300");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("panel r2c3: p-r2c3.dxf, 219.20 x 219.20 mm, "), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("r3"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("c4"), std::string::npos) << r.Out;
    EXPECT_TRUE(fs::exists(Dir.File("p-layout.svg")));
}

// The files of a split sheet go in place together: a panel that cannot be written leaves none
// of the run's new files and every old one as it was.
TEST_F(CliSheets, AFailingPanelKeepsEveryOldFile) {
    const char* names[] = {"p-r1c1.dxf", "p-r1c2.dxf", "p-r2c1.dxf", "p-r2c2.dxf", "p-layout.svg", "p.svg"};
    for (const char* name : names) std::ofstream(Dir.File(name)) << "old " << name;
    const struct {
        std::string Setup;  // shell commands in the folder before the run
        std::string Env;
        std::string Message;
    } cases[] = {
        // The disk full after some panels: the signal of an exceeded size ignored, the write fails.
        {"", "trap '' XFSZ; ulimit -f 40; ", "File too large"},
        // A folder where a panel's file goes.
        {"rm p-r2c1.dxf && mkdir p-r2c1.dxf", "", "testchart.png\": Cannot create file \"p-r2c1.dxf\". Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setup + c.Env);
        if (!c.Setup.empty()) {
            ASSERT_EQ(test::RunCommand("cd '" + Dir.Path().string() + "' && " + c.Setup), 0);
        }
        const std::set<std::string> before = Listing();
        CliRun r = test::RunCli(Dir, "generate '" + Sample + "' -o p.dxf --panels 2x2 --svg p.svg --cell 2", c.Env);
        EXPECT_EQ(r.Status, 1) << r.Out;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(Listing(), before);
        for (const char* name : names) {
            if (!fs::is_regular_file(Dir.File(name))) continue;
            EXPECT_EQ(ReadAll(Dir.File(name)), std::string("old ") + name);
        }
    }
}

TEST_F(CliSheets, BadSheetOptionsAreUsageErrors) {
    const struct {
        std::string Options, Message;
    } cases[] = {
        {"--margin 1,2,3", "option '--margin' needs one margin or four L,T,R,B in millimetres, not '1,2,3'"},
        {"--margin -5", "option '--margin' needs millimetres from 0 to 10000, not '-5'"},
        {"--margin 2,5", "option '--margin' needs one margin or four L,T,R,B in millimetres, not '2,5'"},
        {"--panels 3", "option '--panels' needs two numbers joined by 'x', not '3'"},
        {"--panels 0x2", "option '--panels' needs a whole number from 1 to 16, not '0'"},
        {"--panels 3x17", "option '--panels' needs a whole number from 1 to 16, not '17'"},
        {"--panel-size 1250", "option '--panel-size' needs two numbers joined by 'x', not '1250'"},
        {"--panel-size 0x100", "option '--panel-size' needs millimetres from 0.01 to 167772.16, not '0'"},
        {"--seam 3", "option '--seam' belongs to a split sheet ('--panels' or '--panel-size')"},
    };
    for (const auto& c : cases) {
        CliRun r = test::RunCli(Dir, "generate '" + Sample + "' -o x.dxf " + c.Options);
        EXPECT_EQ(r.Status, 2) << c.Options;
        EXPECT_EQ(r.Err.rfind("tessarin-cli: " + c.Message, 0), 0u) << c.Options << ": " << r.Err;
    }
    // Panels fewer than the size needs: the picture is named, nothing is written.
    CliRun r = test::RunCli(Dir, "generate '" + Sample + "' -o x.dxf --panels 2x1 --panel-size 200x400");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("2 x 1 panels of a 480.00 x 320.00 mm sheet are larger than the panel size 200 x 400 mm; "
                         "3 x 1 panels are needed"),
              std::string::npos)
        << r.Err;
    // A panel size that would need thousands of panels is refused before any is made.
    r = test::RunCli(Dir, "generate '" + Sample + "' -o x.dxf --panel-size 1x400");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "tessarin-cli: \"" + Sample + "\": a side of 480.00 mm needs 480 panels of at most 1 mm; a side "
                     "can have at most 16\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), {}), 0);
}

}  // namespace
}  // namespace tessarin
