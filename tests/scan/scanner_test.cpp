// TScanner over the SANE source manager, against SANE's real "test" backend with a configuration
// of the test's own: source list and default, pixel formats and resolutions checked against
// scanimage, the feeder into a multi-page TIFF read back by tiffinfo, cancel paths, the single
// instance rule and a machine without scanners.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>


#include "formats/register_formats.h"
#include "formats/tiff_graphic.h"
#include "image/host_hooks.h"
#include "scan/sane_source_manager.h"
#include "scan/sane_worker.h"
#include "scan/scan_batch.h"
#include "scan/scan_platform.h"
#include "scan/scanner.h"
#include "support/sane_test_config.h"
#include "support/test_support.h"

// SANE unloads its backends at sane_exit, which leaves their frames unnamed in leak reports;
// keeping the test backend loaded names them, and what it keeps at exit is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace tessarin {
namespace {

namespace fs = std::filesystem;
using test::TSaneTestConfig;

// Runs at static initialisation, before any test, and keeps each test backend found mapped for the
// life of the process. It looks one directory level below each root, where per-architecture
// library directories sit, and also directly under the root. The error code keeps a missing root
// or path from throwing. The handle is dropped on purpose, because RTLD_NODELETE alone keeps the
// library loaded.
const bool kTestBackendStays = [] {
    for (const char* root : {"/usr/lib", "/usr/local/lib"}) {
        std::error_code ec;
        for (const auto& dir : fs::directory_iterator(root, ec)) {
            const fs::path backend = dir.path() / "sane" / "libsane-test.so.1";
            if (fs::exists(backend, ec)) dlopen(backend.c_str(), RTLD_NOW | RTLD_NODELETE);
        }
        const fs::path backend = fs::path(root) / "sane" / "libsane-test.so.1";
        if (fs::exists(backend, ec)) dlopen(backend.c_str(), RTLD_NOW | RTLD_NODELETE);
    }
    return true;
}();

// Answers the dialogs of the manager and the source the way a test wants.
class TTestPlatform : public TScanPlatform {
public:
    // Records what the manager offered; returning Select, with -1 meaning cancel, decides the
    // outcome.
    int SelectSource(const std::vector<TSourceDescription>& Sources, int DefaultIndex) override {
        Offered = Sources;
        OfferedDefault = DefaultIndex;
        return Select;
    }
    // Copies the settings before Edit changes them, so a test sees the values as offered; without
    // an Edit the dialog is accepted unchanged.
    bool EditSourceSettings(TSourceSettings& Settings) override {
        Edited = Settings;
        return Edit ? Edit(Settings) : true;
    }
    // Returns false, meaning cancel, at the call whose number equals CancelAtIndicator: with 1 the
    // very first call cancels, and with SIZE_MAX no call ever does.
    bool ShowIndicator(int Percent) override {
        Percents.push_back(Percent);
        // The first call comes before the read, the next ones while it runs.
        return Percents.size() < CancelAtIndicator;
    }
    void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }

    int Select = -1;
    std::vector<TSourceDescription> Offered;
    // -2 is never a real answer, so it shows whether the dialog was shown at all.
    int OfferedDefault = -2;
    std::function<bool(TSourceSettings&)> Edit;
    std::optional<TSourceSettings> Edited;
    size_t CancelAtIndicator = SIZE_MAX;  // the indicator's call that answers "Abbrechen"
    std::vector<int> Percents;
    std::vector<std::string> Messages;
};

// Pages and their resolutions, kept in parallel in the order they arrive.
struct TReceived {
    std::vector<std::unique_ptr<TDibGraphic>> Pages;
    std::vector<std::pair<uint16_t, uint16_t>> Dpi;
};

// Acquire callback; Data must point to a TReceived. Each page is copied into its own graphic along
// with the resolution that was reported.
void Receive(const TDibHandle& Dib, uint16_t XDpi, uint16_t YDpi, void* Data) {
    auto& received = *static_cast<TReceived*>(Data);
    auto page = std::make_unique<TDibGraphic>();
    page->AssignFromDIBHandle(Dib);
    page->SetXDotsPerInch(XDpi);
    page->SetYDotsPerInch(YDpi);
    received.Pages.push_back(std::move(page));
    received.Dpi.emplace_back(XDpi, YDpi);
}

// The page size scanimage gets from the same device and settings.
std::pair<int, int> ScanimageSize(const TSaneTestConfig& Config, const std::string& Args) {
    // Reads only the PNM header: it skips the magic line, then any blank or '#' comment lines,
    // then parses width and height. If parsing fails the result is {0, 0}.
    std::string out;
    const int status =
        test::RunCommand(Config.Env() + "scanimage -d test:0 --format=pnm " + Args + " 2>/dev/null", &out);
    EXPECT_EQ(status, 0) << Args;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);  // magic
    while (std::getline(in, line) && (line.empty() || line[0] == '#')) {
    }
    int w = 0, h = 0;
    std::istringstream(line) >> w >> h;
    return {w, h};
}

class ScannerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterCoreFormats(); }
    void SetUp() override {
        // Skipped tests never install the platform. Otherwise every dialog and message goes to
        // this fixture's Platform until TearDown removes it again.
        if (!test::HaveProgram("scanimage")) GTEST_SKIP() << "sane-utils is not installed";
        SetScanPlatform(&Platform);
    }
    // Clears the global pointer before the fixture and its Platform are destroyed.
    void TearDown() override { SetScanPlatform(nullptr); }

    // Opens, acquires and closes. The source is closed even when the acquire throws, so the next
    // scan in the same test can open it again.
    TReceived Scan(TScanner& Scanner) {
        TReceived received;
        Scanner.OpenSource();
        try {
            Scanner.AcquireWithSourceOpen(&received, Receive);
        } catch (...) {
            Scanner.CloseSource();
            throw;
        }
        Scanner.CloseSource();
        return received;
    }

    TTestPlatform Platform;
};

TEST_F(ScannerTest, EverySaneDeviceIsASourceAndTheFirstIsTheDefault) {
    TSaneTestConfig config;
    TScanner scanner;
    ASSERT_TRUE(scanner.IsConfigured());
    ASSERT_EQ(scanner.Scanners().size(), 2u);
    EXPECT_EQ(scanner.Scanners()[0].ProductName, "test:0");
    EXPECT_EQ(scanner.Scanners()[1].ProductName, "test:1");
    EXPECT_STREQ(scanner.Scanners()[0].Identity.Manufacturer, "Noname");
    EXPECT_STREQ(scanner.Scanners()[0].Identity.ProductFamily, "frontend-tester");
    EXPECT_EQ(scanner.ScannerIndex(), 0);
    EXPECT_EQ(scanner.ProductName(), "test:0");
}

// The first scanner lives in its own scope because only one scanner object may exist at a time; it
// has to be gone before the second is made.
TEST_F(ScannerTest, TheChosenSourceIsRememberedAsTheDefault) {
    TSaneTestConfig config;
    {
        TScanner scanner;
        Platform.Select = 1;
        EXPECT_TRUE(scanner.SelectScanner());
        ASSERT_EQ(Platform.Offered.size(), 2u);
        EXPECT_EQ(Platform.Offered[1].DeviceName, "test:1");
        EXPECT_EQ(Platform.OfferedDefault, 0);
        EXPECT_EQ(scanner.ScannerIndex(), 1);
        // Cancelling the selection keeps the default.
        Platform.Select = -1;
        EXPECT_FALSE(scanner.SelectScanner());
        EXPECT_EQ(scanner.ScannerIndex(), 1);
    }
    EXPECT_EQ(RememberedSource(), "test:1");
    TScanner again;
    ASSERT_TRUE(again.IsConfigured());
    EXPECT_EQ(again.ScannerIndex(), 1);
}

TEST_F(ScannerTest, ARememberedDeviceThatIsGoneFallsBackToTheFirst) {
    TSaneTestConfig config;
    // An unknown remembered device must not leave the scanner without a source.
    RememberSource("gone:7");
    TScanner scanner;
    ASSERT_TRUE(scanner.IsConfigured());
    EXPECT_EQ(scanner.ScannerIndex(), 0);
}

struct FormatCase {
    const char* Name;
    TImageFormat Format;
    const char* ScanimageMode;  // the device settings that give the same page
};

class ScannerFormatTest : public ScannerTest,
                          public ::testing::WithParamInterface<std::tuple<FormatCase, uint16_t>> {};

TEST_P(ScannerFormatTest, EachPixelFormatAtItsResolution) {
    // The test backend's default frame is 80 x 100 mm, so each page is also checked against that
    // size at the requested resolution.
    const auto [c, dpi] = GetParam();
    TSaneTestConfig config;
    TScanner scanner;
    scanner.SetShowUI(false);
    scanner.SetRequestedImageFormat(c.Format);
    scanner.SetRequestedXDpi(dpi);
    scanner.SetRequestedYDpi(dpi);
    const TReceived received = Scan(scanner);
    ASSERT_EQ(received.Pages.size(), 1u);
    const TDibGraphic& page = *received.Pages[0];
    EXPECT_EQ(page.ImageFormat(), c.Format);
    EXPECT_EQ(received.Dpi[0], std::make_pair(dpi, dpi));
    EXPECT_EQ(page.XDotsPerInch(), dpi);
    EXPECT_EQ(page.YDotsPerInch(), dpi);
    // scanimage gets the matching mode and depth, and the page must match its size exactly.
    const auto [w, h] = ScanimageSize(config, std::string(c.ScanimageMode) + " --resolution " + std::to_string(dpi));
    EXPECT_EQ(page.Width(), w);
    EXPECT_EQ(page.Height(), h);
    // 80 x 100 mm
    EXPECT_NEAR(page.Width(), 80 / 25.4 * dpi, 1.0);
    EXPECT_NEAR(page.Height(), 100 / 25.4 * dpi, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScannerFormatTest,
    ::testing::Combine(::testing::Values(FormatCase{"BlackWhite", ifBlackWhite, "--mode Gray --depth 1"},
                                         FormatCase{"Gray16", ifGray16, "--mode Gray --depth 8"},
                                         FormatCase{"Gray256", ifGray256, "--mode Gray --depth 8"},
                                         FormatCase{"Color16", ifColor16, "--mode Color --depth 8"},
                                         FormatCase{"Color256", ifColor256, "--mode Color --depth 8"},
                                         FormatCase{"TrueColor", ifTrueColor, "--mode Color --depth 8"}),
                       ::testing::Values(uint16_t(100), uint16_t(200))),
    [](const auto& Info) {
        // Names the cases like "Gray16_100".
        return std::string(std::get<0>(Info.param).Name) + "_" +
               std::to_string(std::get<1>(Info.param));
    });

struct ContentCase {
    const char* Name;
    const char* Picture;
    TImageFormat Format;
    std::map<std::string, std::string> Extra;
    bool Black;
};

// One device set-up per test: SANE reads its configuration once per process.
class ScannerContentTest : public ScannerTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ScannerContentTest, BlackStaysBlackAndWhiteStaysWhite) {
    const ContentCase& c = GetParam();
    const TRgb expected = c.Black ? MakeRgb(0, 0, 0) : MakeRgb(255, 255, 255);
    std::map<std::string, std::string> options = c.Extra;
    options["test-picture"] = c.Picture;
    // Extra device options are merged with the picture choice into this test's own configuration.
    TSaneTestConfig config(options);
    TScanner scanner;
    scanner.SetShowUI(false);
    scanner.SetRequestedImageFormat(c.Format);
    scanner.SetRequestedXDpi(50);
    scanner.SetRequestedYDpi(50);
    const TReceived received = Scan(scanner);
    ASSERT_EQ(received.Pages.size(), 1u);
    const TDibGraphic& page = *received.Pages[0];
    // Samples the two corners and the centre; only red and blue are compared.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{page.Width() / 2, page.Height() / 2},
                        std::pair{page.Width() - 1, page.Height() - 1}}) {
        const TRgb got = page.RGB(x, y);
        EXPECT_EQ(got.Red, expected.Red) << x << "," << y;
        EXPECT_EQ(got.Blue, expected.Blue) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ScannerContentTest,
    ::testing::Values(ContentCase{"BlackAsBlackWhite", "\"Solid black\"", ifBlackWhite, {}, true},
                      ContentCase{"WhiteAsBlackWhite", "\"Solid white\"", ifBlackWhite, {}, false},
                      ContentCase{"BlackAsGray256", "\"Solid black\"", ifGray256, {}, true},
                      ContentCase{"WhiteAsGray16", "\"Solid white\"", ifGray16, {}, false},
                      ContentCase{"WhiteAsTrueColor", "\"Solid white\"", ifTrueColor, {}, false},
                      // 16-bit samples and three separate colour frames give the same page.
                      ContentCase{"SixteenBitSamples", "\"Solid white\"", ifTrueColor, {{"depth", "16"}}, false},
                      ContentCase{"ThreePasses", "\"Solid white\"", ifTrueColor, {{"three-pass", "true"}}, false},
                      // A hand scanner does not know the page's height before the end.
                      ContentCase{"HandScanner", "\"Solid black\"", ifBlackWhite, {{"hand-scanner", "true"}}, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ScannerTest, ThePhysicalSizeComesFromTheScanArea) {
    TSaneTestConfig config;
    TScanner scanner;
    // The scan area is unknown until the source is open.
    EXPECT_THROW(scanner.PhysicalWidth(), EScannerError);
    scanner.SetShowUI(false);
    scanner.OpenSource();
    EXPECT_NEAR(scanner.PhysicalWidth(), 200 / 25.4, 0.001);
    EXPECT_NEAR(scanner.PhysicalHeight(), 200 / 25.4, 0.001);
    TFloatRect frame;
    ASSERT_TRUE(scanner.GetImageLayout(frame));
    EXPECT_NEAR(frame.Right, 80 / 25.4, 0.001);
    EXPECT_NEAR(frame.Bottom, 100 / 25.4, 0.001);
    // A smaller frame gives a smaller page.
    ASSERT_TRUE(scanner.SetImageLayout(TFloatRect{0, 0, 1, 2}));
    TReceived received;
    scanner.AcquireWithSourceOpen(&received, Receive);
    scanner.CloseSource();
    ASSERT_EQ(received.Pages.size(), 1u);
    EXPECT_NEAR(received.Pages[0]->Width(), 200, 4);
    EXPECT_NEAR(received.Pages[0]->Height(), 400, 4);
}

TEST_F(ScannerTest, TheFeederGivesEveryPageIntoOneTiff) {
    if (!test::HaveProgram("tiffinfo")) GTEST_SKIP() << "libtiff-tools is not installed";
    TSaneTestConfig config;
    test::TempDir dir;
    TScanner scanner;
    scanner.SetShowUI(false);
    scanner.SetUseFeeder(true);
    scanner.SetRequestedXDpi(50);
    scanner.SetRequestedYDpi(50);
    TScanBatch batch;
    // The batch receives every page through the callback; EndTiffBatch has to come after
    // CloseSource so it can finish the file.
    BeginTiffBatch(batch, dir.File("batch.tif"));
    scanner.OpenSource();
    scanner.AcquireWithSourceOpen(&batch, [](const TDibHandle& Dib, uint16_t X, uint16_t Y, void* Data) {
        AddPageToTiffBatch(*static_cast<TScanBatch*>(Data), Dib, X, Y);
    });
    scanner.CloseSource();
    EndTiffBatch(batch);
    // The test backend's feeder holds ten sheets.
    EXPECT_EQ(batch.PageCount, 10);
    std::string info;
    ASSERT_EQ(test::RunCommand("tiffinfo '" + dir.File("batch.tif") + "' 2>&1", &info), 0);
    size_t pages = 0;
    for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, 10u);
    // The file is expected to use Group 4 compression and to keep the requested 50 dpi.
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos);
    EXPECT_NE(info.find("Resolution: 50, 50 pixels/inch"), std::string::npos);
}

TEST_F(ScannerTest, TheFlatbedGivesOnePageAndTheFeederIsSwitchedOff) {
    TSaneTestConfig config;
    TScanner scanner;
    scanner.SetShowUI(false);
    scanner.SetRequestedXDpi(50);
    scanner.SetRequestedYDpi(50);
    scanner.OpenSource();
    // A loaded feeder alone does not switch it on: without SetUseFeeder only one page is read.
    EXPECT_TRUE(scanner.FeederLoaded());
    TReceived received;
    scanner.AcquireWithSourceOpen(&received, Receive);
    scanner.CloseSource();
    EXPECT_EQ(received.Pages.size(), 1u);
}

TEST_F(ScannerTest, TheSourceDialogOffersTheDeviceAndItsChoicesCount) {
    TSaneTestConfig config;
    TScanner scanner;
    ASSERT_TRUE(scanner.ShowUI());
    // Runs with the dialog shown by default and changes resolution, format and source to the
    // feeder. The checks below still see the values as offered, because EditSourceSettings copied
    // them first.
    Platform.Edit = [](TSourceSettings& S) {
        S.Resolution = 100;
        S.ImageFormat = ifGray256;
        for (size_t i = 0; i < S.Sources.size(); ++i)
            if (S.Sources[i] == "Automatic Document Feeder") S.SourceIndex = int(i);
        return true;
    };
    const TReceived received = Scan(scanner);
    ASSERT_TRUE(Platform.Edited.has_value());
    const TSourceSettings& offered = *Platform.Edited;
    EXPECT_EQ(offered.Title, "Noname frontend-tester (test:0)");
    EXPECT_EQ(offered.Resolution, 200);
    EXPECT_EQ(offered.ImageFormat, ifBlackWhite);
    EXPECT_EQ(offered.ImageFormats.size(), 6u);
    for (uint16_t dpi : {50, 100, 200, 300, 600, 1200})
        EXPECT_NE(std::find(offered.Resolutions.begin(), offered.Resolutions.end(), dpi), offered.Resolutions.end());
    EXPECT_EQ(offered.Sources, (std::vector<std::string>{"Flatbed", "Automatic Document Feeder"}));
    EXPECT_EQ(offered.SourceIndex, 0);
    // The edited choices take effect: ten feeder pages at the new format and resolution.
    ASSERT_EQ(received.Pages.size(), 10u);
    EXPECT_EQ(received.Pages.back()->ImageFormat(), ifGray256);
    EXPECT_EQ(received.Dpi.back(), std::make_pair(uint16_t(100), uint16_t(100)));
}

TEST_F(ScannerTest, CancelBeforeTheFirstPageLeavesAnEmptyFile) {
    TSaneTestConfig config;
    test::TempDir dir;
    TScanner scanner;
    // Refusing the source dialog counts as a cancel, not as an error.
    Platform.Edit = [](TSourceSettings&) { return false; };
    TScanBatch batch;
    BeginTiffBatch(batch, dir.File("empty.tiff"));
    scanner.OpenSource();
    scanner.AcquireWithSourceOpen(&batch, [](const TDibHandle& Dib, uint16_t X, uint16_t Y, void* Data) {
        AddPageToTiffBatch(*static_cast<TScanBatch*>(Data), Dib, X, Y);
    });
    scanner.CloseSource();
    EndTiffBatch(batch);
    EXPECT_EQ(batch.PageCount, 0);
    ASSERT_TRUE(fs::exists(dir.File("empty.tiff")));
    // The batch still creates the file, but writes nothing to it when no page came.
    EXPECT_EQ(fs::file_size(dir.File("empty.tiff")), 0u);
    EXPECT_TRUE(Platform.Messages.empty());
}

TEST_F(ScannerTest, CancelFromTheProgressIndicatorEndsTheScanWithoutAPage) {
    // A slow device (a page takes seconds), cancelled before its read and while the read runs:
    // SANE's cancel from the waiting thread makes the running read return.
    TSaneTestConfig config({{"read-limit", "true"}, {"read-limit-size", "2000"}, {"read-delay", "true"},
                            {"read-delay-duration", "20000"}});
    // With 1 the scan is cancelled before its read, with 2 while the read runs. The number of
    // indicator calls must equal cancelAt, showing that no call came after the cancel.
    for (const size_t cancelAt : {size_t(1), size_t(2)}) {
        TScanner scanner;
        scanner.SetShowUI(false);
        scanner.SetUseFeeder(true);
        scanner.SetRequestedImageFormat(ifGray256);
        Platform.Percents.clear();
        Platform.CancelAtIndicator = cancelAt;
        const TReceived received = Scan(scanner);
        EXPECT_TRUE(received.Pages.empty()) << cancelAt;
        EXPECT_EQ(Platform.Percents.size(), cancelAt);
        // A cancel is not reported as a message.
        EXPECT_TRUE(Platform.Messages.empty()) << Platform.Messages.front();
        // The source is closed and can scan again.
        Platform.CancelAtIndicator = SIZE_MAX;
        // The second scan uses the flatbed at a low resolution so that it stays short under the
        // slow configuration.
        scanner.SetUseFeeder(false);
        scanner.SetRequestedXDpi(50);
        scanner.SetRequestedYDpi(50);
        EXPECT_EQ(Scan(scanner).Pages.size(), 1u) << cancelAt;
    }
}

TEST_F(ScannerTest, ABackendThatDoesNotAnswerInTimeEndsTheScanWithAMessage) {
    // Every part of the page comes after a fifth of a second; the limit is far below that.
    TSaneTestConfig config({{"read-limit", "true"}, {"read-limit-size", "500"}, {"read-delay", "true"},
                            {"read-delay-duration", "200000"}});
    TSaneWorker& worker = TSaneWorker::Instance();
    const auto limit = worker.TimeLimit();
    // Puts the worker's original limit back when the test ends, even if an assertion returns
    // early.
    struct TRestore {
        TSaneWorker& Worker;
        std::chrono::milliseconds Limit;
        ~TRestore() { Worker.SetTimeLimit(Limit); }
    } restore{worker, limit};
    TScanner scanner;
    scanner.SetShowUI(false);
    scanner.SetRequestedImageFormat(ifGray256);
    scanner.OpenSource();
    // Lowered only after OpenSource, so the 50 ms limit applies to the acquire.
    worker.SetTimeLimit(std::chrono::milliseconds(50));
    TReceived received;
    scanner.AcquireWithSourceOpen(&received, Receive);
    scanner.CloseSource();
    EXPECT_TRUE(received.Pages.empty());
    ASSERT_EQ(Platform.Messages.size(), 1u);
    EXPECT_EQ(Platform.Messages[0], "test:0: The scanner does not respond.");
    // Once the late read has come back, the device scans again.
    worker.SetTimeLimit(limit);
    // Waits up to a minute for the late read to come back and clear Lost before it tries the
    // device again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (worker.Lost() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_FALSE(worker.Lost());
    Platform.Messages.clear();
    // 25 dpi keeps the page small, since every 500 bytes still take a fifth of a second.
    scanner.SetRequestedXDpi(25);
    scanner.SetRequestedYDpi(25);
    EXPECT_EQ(Scan(scanner).Pages.size(), 1u);
    EXPECT_TRUE(Platform.Messages.empty());
}

TEST_F(ScannerTest, ProgressRisesWhileAPageIsRead) {
    // A slow device: the indicator sees the page arrive in parts.
    TSaneTestConfig config({{"read-limit", "true"}, {"read-limit-size", "2000"}, {"read-delay", "true"},
                            {"read-delay-duration", "20000"}});
    TScanner scanner;
    scanner.SetShowUI(false);
    scanner.SetRequestedImageFormat(ifGray256);
    scanner.SetRequestedXDpi(100);
    scanner.SetRequestedYDpi(100);
    const TReceived received = Scan(scanner);
    ASSERT_EQ(received.Pages.size(), 1u);
    // At least three indicator calls, in rising order, show progress arriving in parts rather than
    // only at the start and the end.
    ASSERT_GE(Platform.Percents.size(), 3u);
    EXPECT_TRUE(std::is_sorted(Platform.Percents.begin(), Platform.Percents.end()));
    EXPECT_GT(Platform.Percents.back(), 0);
}

TEST_F(ScannerTest, ADeviceFailureIsReportedAndEndsTheScan) {
    // A failed read makes SANE cancel its reader thread asynchronously, which can stop it while it
    // holds a lock of the sanitizer's allocator; the leak check at exit would then wait forever.
    // Checking now does the check and leaves exit alone.
    test::CheckLeaksNow();
    // The test option makes every read fail with a jammed status; the message has the form
    // "<device>: <SANE status text>".
    TSaneTestConfig config({{"read-status-code", "\"SANE_STATUS_JAMMED\""}, {"enable-test-options", "true"}});
    TScanner scanner;
    scanner.SetShowUI(false);
    const TReceived received = Scan(scanner);
    EXPECT_FALSE(Platform.Percents.empty());
    EXPECT_TRUE(received.Pages.empty());
    ASSERT_EQ(Platform.Messages.size(), 1u);
    EXPECT_EQ(Platform.Messages[0], "test:0: Document feeder jammed");
}

TEST_F(ScannerTest, OnlyOneScannerObject) {
    TSaneTestConfig config;
    {
        TScanner first;
        try {
            // The constructor itself must throw, so the FAIL after it is reached only if a second
            // object exists.
            TScanner second;
            FAIL() << "a second scanner object was made";
        } catch (const EScannerError& e) {
            EXPECT_STREQ(e.what(), "Only one scanner object is permitted");
        }
        // The failed second one did not take the mark away from the first.
        EXPECT_THROW(TScanner(), EScannerError);
    }
    // Destroying the first object frees the rule for a new one.
    EXPECT_NO_THROW(TScanner());
}

TEST_F(ScannerTest, WithoutDevicesNothingIsConfigured) {
    TSaneTestConfig config({}, /*WithDevices=*/false);
    TScanner scanner;
    EXPECT_FALSE(scanner.IsConfigured());
    // Asking a second time must give the same answer.
    EXPECT_FALSE(scanner.IsConfigured());
    EXPECT_TRUE(scanner.Scanners().empty());
    EXPECT_THROW(scanner.OpenSource(), EScannerError);
    TReceived received;
    try {
        scanner.AcquireWithSourceOpen(&received, Receive);
        FAIL();
    } catch (const EScannerError& e) {
        // The message keeps its TWAIN wording even over SANE.
        EXPECT_STREQ(e.what(), "TWAIN source must be open; OpenSource not called");
    }
}

// Runs without the fixture, so no platform is installed and no test configuration is active.
TEST(ScannerSettings, SettersClampAndIgnore) {
    TScanner scanner;
    scanner.SetBrightness(5000);
    // Brightness and contrast are clamped to ±1000, and the threshold to 0..255.
    EXPECT_EQ(scanner.Brightness(), 1000);
    scanner.SetContrast(-5000);
    EXPECT_EQ(scanner.Contrast(), -1000);
    scanner.SetThreshold(300);
    EXPECT_EQ(scanner.Threshold(), 255);
    scanner.SetThreshold(-1);
    EXPECT_EQ(scanner.Threshold(), 0);
    scanner.SetBitDepthReduction(3);
    scanner.SetBitDepthReduction(4);
    // A bit depth reduction of 4 is ignored, so the earlier 3 stays.
    EXPECT_EQ(scanner.BitDepthReduction(), 3);
    scanner.SetScannerIndex(0);  // no sources known yet
    // With no source list the index is not taken, and it stays -1.
    EXPECT_EQ(scanner.ScannerIndex(), -1);
    EXPECT_TRUE(scanner.ShowUI());
    EXPECT_TRUE(scanner.ShowUIProgress());
    EXPECT_EQ(scanner.RequestedXDpi(), 200);
    EXPECT_EQ(scanner.RequestedImageFormat(), ifBlackWhite);
    // The threshold is still 0 from the clamped -1 above.
    EXPECT_EQ(scanner.Threshold(), 0);
}

TEST(ScannerProductNames, LongAndEqualNamesBecomeUnique) {
    const std::string longName = "hpaio:/usb/HP_LaserJet_MFP_M130fw?serial=VNC1234567";
    // The long device names are replaced by manufacturer and model, and the second identical pair
    // gets " #2". The short "test:0" keeps its device name, and every result stays within 32
    // characters.
    const auto names = UniqueProductNames({{"", "test:0", "Noname", "frontend-tester", "virtual device"},
                                           {"", longName, "HP", "LaserJet MFP M130fw", "all-in-one"},
                                           {"", longName + "x", "HP", "LaserJet MFP M130fw", "all-in-one"}});
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "test:0");
    EXPECT_EQ(names[1], "HP LaserJet MFP M130fw");
    EXPECT_EQ(names[2], "HP LaserJet MFP M130fw #2");
    for (const std::string& n : names) EXPECT_LE(n.size(), 32u);
}

}  // namespace
}  // namespace tessarin
