// tessarin-cli scanners and scan against SANE's test backend: the device list, a feeder batch read
// back by tiffinfo, and the errors: bad options, unknown device, no scanner at all, failing device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli_run.h"
#include "support/sane_test_config.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

using ScanRun = test::CliRun;
using test::kCli;

// Fixture for scan and scanners: it skips without tessarin-cli or scanimage. Cli puts the SANE
// configuration's environment in front of each command, so the tool sees only the test backend.
class CliScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kCli)) GTEST_SKIP() << "tessarin-cli is not built";
        if (!test::HaveProgram("scanimage")) GTEST_SKIP() << "sane-utils is not installed";
    }
    ScanRun Cli(const test::TSaneTestConfig& Config, const std::string& Args) {
        return test::RunCli(Dir, Args, Config.Env());
    }
    test::TempDir Dir;
};

// "*" marks the default device; the text form puts a tab between the name and the description.
TEST_F(CliScanTest, ScannersListsEveryDeviceAndTheDefault) {
    test::TSaneTestConfig config;
    ScanRun text = Cli(config, "scanners");
    EXPECT_EQ(text.Status, 0);
    EXPECT_EQ(text.Out,
              "* test:0\tNoname frontend-tester (virtual device)\n"
              "  test:1\tNoname frontend-tester (virtual device)\n");
    // Only test:1's entry is matched whole in JSON, including "default": false.
    ScanRun json = Cli(config, "scanners --json");
    EXPECT_EQ(json.Status, 0);
    EXPECT_NE(json.Out.find("{\"name\": \"test:1\", \"device\": \"test:1\", \"vendor\": \"Noname\", \"model\": "
                            "\"frontend-tester\", \"type\": \"virtual device\", \"default\": false}"),
              std::string::npos)
        << json.Out;
}

TEST_F(CliScanTest, TheFeederGivesAMultiPageTiff) {
    if (!test::HaveProgram("tiffinfo")) GTEST_SKIP() << "libtiff-tools is not installed";
    test::TSaneTestConfig config;
    const std::string out = Dir.File("stapel.tif");
    // With the feeder source the test backend delivers ten pages, which are written into one TIFF.
    ScanRun r = Cli(config, "scan '" + out + "' --device test:1 --source adf --resolution 60 --mode gray --json");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"pages\": 10, \"device\": \"test:1\", \"width\": 188"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\"format\": \"256 shades of gray\", \"dpi\": [60, 60]"), std::string::npos) << r.Out;
    std::string info;
    test::RunCommand("tiffinfo '" + out + "' 2>&1", &info);
    size_t pages = 0;
    // Each page is one TIFF directory. ++at starts the next search past the current match; without
    // it, find would return the same position forever.
    for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, 10u);
    // The pages are stored with PackBits compression.
    EXPECT_NE(info.find("PackBits"), std::string::npos);
    // The flatbed gives one page.
    ScanRun one = Cli(config, "scan '" + out + "' --resolution 60");
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_NE(one.Out.find(": 1 page, 188 x 236, Black and white, 60 x 60 dpi, from test:0"), std::string::npos)
        << one.Out;
}

TEST_F(CliScanTest, ErrorsAndUsage) {
    struct Case {
        const char* Args;
        int Status;
        const char* Message;
    };
    // Bad options exit with 2; an unknown device is a runtime failure, exit 1. Message is matched
    // as a substring of standard error.
    const Case cases[] = {
        {"scan", 2, "scan needs one output file"},
        {"scan out.png", 2, "the output of scan is a TIFF file"},
        {"scan out.tif --mode sepia", 2, "--mode is bw, gray or color"},
        {"scan out.tif --source tray", 2, "--source is flatbed or adf"},
        {"scan out.tif --resolution 0", 2, "--resolution"},
        {"scan out.tif --device nope", 1, "No scanner named \"nope\""},
    };
    test::TSaneTestConfig config;
    for (const Case& c : cases) {
        ScanRun r = Cli(config, c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Args << ": " << r.Err;
        // After every failing case no output file may exist.
        EXPECT_FALSE(fs::exists(Dir.File("out.tif")));
    }
}

TEST_F(CliScanTest, NothingScannedLeavesAnExistingFileAlone) {
    const std::string out = Dir.File("alt.tif");
    std::ofstream(out) << "keep me";
    {
        // WithDevices false gives a backend with no scanner: scan fails with status 1, while
        // listing scanners succeeds with an empty JSON array.
        test::TSaneTestConfig none({}, /*WithDevices=*/false);
        ScanRun r = Cli(none, "scan '" + out + "'");
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "tessarin-cli: No scanner found\n");
        ScanRun list = Cli(none, "scanners --json");
        EXPECT_EQ(list.Status, 0);
        EXPECT_EQ(list.Out, "[]\n");
    }
    // A jam ends the backend's reader thread while it holds memory of the allocator's: run after
    // run ends with the message and the old file, never with a crash (it did, one run in twelve).
    test::TSaneTestConfig jammed({{"read-status-code", "\"SANE_STATUS_JAMMED\""}, {"enable-test-options", "true"}});
    // Forty runs, each ASSERT naming its run, so an intermittent crash is caught and reported with
    // its run number.
    for (int run = 0; run < 40; ++run) {
        ScanRun r = Cli(jammed, "scan '" + out + "'");
        ASSERT_EQ(r.Status, 1) << "run " << run << ": " << r.Err;
        ASSERT_EQ(r.Err, "tessarin-cli: test:0: Document feeder jammed\n") << "run " << run;
        // 7 is the size of "keep me", so the old file survived every jam unchanged.
        ASSERT_EQ(fs::file_size(out), 7u) << "run " << run;
    }
}

}  // namespace
}  // namespace tessarin
