/*
 * Tests for the DXF writer: numbers written with two decimals and a point, output names given the
 * .Dxf extension, and the exact bytes of the header, the CIRCLE entities and the trailer, all with
 * CRLF line ends. A writer is used as BeginDxf, then WriteDxfHole once per hole, then EndDxf, and
 * each written Y is Yref minus the hole's Y. Further tests cover output spanning several buffers
 * and failures, where the file that was there before must stay unchanged and no other file may be
 * left in the folder.
 */
#include "punch/dxf_writer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>

#include "image/canvas.h"
#include "image/files.h"
#include "image/stream.h"
#include "punch/hole_generator.h"
#include "punch/hole_pattern.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

using test::ReadAll;

// Each DXF group is a code line followed by a value line; this opens the ENTITIES section.
const std::string kHeader = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\n";
// 18 bytes: 8 for ENDSEC, 5 for the code line and 5 for EOF.
const std::string kTrailer = "ENDSEC\r\n  0\r\nEOF\r\n";

TEST(DxfNumbers, TwoDecimalsWithAPoint) {
    struct Case { float Value; const char* Text; };
    // The values are floats, so 0.005f lies just below 0.005 and rounds down, while an exact 0.125
    // rounds away from zero to 0.13; -0.001 gives "0.00" with no minus sign, and large values
    // print every digit of the float's exact value.
    for (Case c : {Case{7, "7.00"}, {8.5f, "8.50"}, {99, "99.00"}, {-0.25f, "-0.25"}, {0, "0.00"},
                   {-0.001f, "0.00"}, {0.125f, "0.13"}, {-0.125f, "-0.13"}, {5.349999904f, "5.35"},
                   {1234567.0f, "1234567.00"}, {16777216.0f, "16777216.00"}, {0.005f, "0.00"} /* 0.004999999888 */, {0.015625f, "0.02"},
                   {-2.675f, "-2.67"} /* -2.674999952 */, {-0.5f, "-0.50"}, {4e13f, "39999999311872.00"},
                   {1e14f, "100000000376832.00"}, {1e20f, "100000002004087734272.00"}})
        EXPECT_EQ(FormatTwoDecimals(c.Value), c.Text) << c.Value;
}

TEST(DxfNumbers, FileNameGetsTheDxfExtension) {
    struct Case { const char* In; const char* Out; };
    // Only an extension after the last slash is replaced, only the last one counts ("a.tar.gz"
    // keeps ".tar"), and an existing ".dxf" still becomes ".Dxf".
    for (Case c : {Case{"muster.txt", "muster.Dxf"}, {"muster", "muster.Dxf"}, {"/a.b/c", "/a.b/c.Dxf"},
                   {"/bilder/muster.bmp", "/bilder/muster.Dxf"}, {"x.dxf", "x.Dxf"}, {"a.tar.gz", "a.tar.Dxf"}})
        EXPECT_EQ(DxfFileName(c.In), c.Out);
}

// One black cell at the top left of a picture 100 pixels high: one level-0 hole.
TEST(DxfWriter, OneHoleGivesTwentyLines) {
    test::TempDir dir;
    TDibGraphic pic;
    pic.NewImage(100, 100, ifTrueColor, nullptr, 0, 0);
    pic.Fill(MakeRgb(255, 255, 255));
    pic.Canvas().BrushColor = 0;
    pic.Canvas().FillRect(TRect{0, 0, 8, 8});

    const std::string name = DxfFileName(dir.File("muster.txt"));
    EXPECT_EQ(name, dir.File("muster.Dxf"));
    THolePatternJob job;
    job.DxfFileName = name;
    THolePattern r = MakeHolePattern(pic, PunchToolSettings{}, job);
    EXPECT_EQ(r.HoleCount, 1);
    // Codes 10, 20 and 40 carry a leading space, 8 and 0 do not; Z is always the literal "0.0".
    EXPECT_EQ(ReadAll(name), kHeader +
                                 "CIRCLE\r\n8\r\nCONTOUR\r\n 10\r\n7.00\r\n 20\r\n99.00\r\n 30\r\n0.0\r\n 40\r\n2.50\r\n0\r\n" +
                                 kTrailer);
    // Only the .Dxf name is created; the given name never appears on disk.
    EXPECT_FALSE(std::filesystem::exists(dir.File("muster.txt")));
}

TEST(DxfWriter, NoHolesGivesHeaderAndTrailer) {
    test::TempDir dir;
    TDxfWriter dxf;
    std::string name = dxf.BeginDxf(dir.File("leer"));
    dxf.EndDxf();
    EXPECT_EQ(ReadAll(name), kHeader + kTrailer);
}

TEST(DxfWriter, NegativeYAndLocaleIndependence) {
    // A comma locale (where installed) must not leak into the file.
    std::locale previous = std::locale::global(std::locale::classic());
    const char* german = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_ALL, name)) {
            german = name;
            break;
        }
    test::TempDir dir;
    TDxfWriter dxf;
    // With Yref 10 the Y of 12.25 is written as 10 - 12.25 = -2.25; the radius text "125.0" goes
    // into the file as given.
    dxf.Yref = 10;
    std::string name = dxf.BeginDxf(dir.File("a.dxf"));
    dxf.WriteDxfHole(1.5f, 12.25f, "125.0");
    dxf.EndDxf();
    // Both locales are restored before any check, so a failing check cannot leave the comma locale
    // set for later tests.
    std::setlocale(LC_ALL, "C");
    std::locale::global(previous);
    EXPECT_EQ(ReadAll(name), kHeader +
                                 "CIRCLE\r\n8\r\nCONTOUR\r\n 10\r\n1.50\r\n 20\r\n-2.25\r\n 30\r\n0.0\r\n 40\r\n125.0\r\n0\r\n" +
                                 kTrailer);
    RecordProperty("GermanLocale", german ? german : "not installed");
}

// The holes of a row share their Y text; a Y or a Yref that changes between two holes, even by
// a sign or where the text stays the same, gives the text of the new values.
TEST(DxfWriter, HolesOfARowShareTheirYText) {
    struct Hole {
        int32_t Yref;
        float Y;
        const char* Text;
    };
    // Traced: Yref 20 with Y -0.0 gives 20.00, Yref 0 with Y -0.0 gives 0.00 and not -0.00, Y
    // 0.006 gives -0.006 and so -0.01; the last entry returns to the first values after others.
    const Hole holes[] = {{10, 12.25f, "-2.25"}, {10, 12.25f, "-2.25"}, {20, 12.25f, "7.75"}, {20, 12.25f, "7.75"},
                          {20, 20.0f, "0.00"},   {20, -0.0f, "20.00"},  {0, -0.0f, "0.00"},   {0, 0.0f, "0.00"},
                          {0, 0.004f, "0.00"},   {0, 0.006f, "-0.01"},  {10, 12.25f, "-2.25"}};
    test::TempDir dir;
    TDxfWriter dxf;
    const std::string name = dxf.BeginDxf(dir.File("rows"));
    std::string want = kHeader;
    for (const Hole& h : holes) {
        dxf.Yref = h.Yref;
        dxf.WriteDxfHole(1.5f, h.Y, "2.50");
        want += "CIRCLE\r\n8\r\nCONTOUR\r\n 10\r\n1.50\r\n 20\r\n" + std::string(h.Text) +
                "\r\n 30\r\n0.0\r\n 40\r\n2.50\r\n0\r\n";
    }
    dxf.EndDxf();
    EXPECT_EQ(ReadAll(name), want + kTrailer);
}

TEST(DxfWriter, LargeFilesGoThroughTheBuffer) {
    test::TempDir dir;
    TDxfWriter dxf;
    dxf.Yref = 1000;
    std::string name = dxf.BeginDxf(dir.File("big"));
    for (int i = 0; i < 30000; ++i) dxf.WriteDxfHole(float(i), float(i % 1000), "2.50");
    // BytesWritten does not yet count the 18 bytes of the trailer that EndDxf adds.
    int64_t expected = dxf.BytesWritten() + 18;
    dxf.EndDxf();
    EXPECT_EQ(FileSizeOf(name), expected);
    // Several buffers, in their order.
    std::string want = kHeader;
    for (int i = 0; i < 30000; ++i)
        want += "CIRCLE\r\n8\r\nCONTOUR\r\n 10\r\n" + std::to_string(i) + ".00\r\n 20\r\n" +
                std::to_string(1000 - i % 1000) + ".00\r\n 30\r\n0.0\r\n 40\r\n2.50\r\n0\r\n";
    want += kTrailer;
    // More than 2 MiB, so the output must pass through several buffers.
    ASSERT_GT(want.size(), size_t(2) << 20);
    // Comparing with EXPECT_TRUE keeps a failure from printing megabytes of text.
    EXPECT_TRUE(ReadAll(name) == want);
}

// A file system that takes no more bytes (here: the file size limit) fails the run with a write
// error, however far ahead of the file the holes are; the old file stays and nothing is left.
TEST(DxfWriter, WriteErrorOfALaterBufferFailsTheRun) {
    test::TempDir dir;
    const std::string target = dir.File("muster.Dxf");
    { std::ofstream(target) << "old drawing"; }
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // 60000 entities of about sixty bytes each go well past this 1.5 MB limit.
    limited.rlim_cur = 1500000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // With SIGXFSZ ignored, passing the size limit makes the write fail with an error instead of
    // ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    bool raised = false;
    try {
        TDxfWriter dxf;
        dxf.BeginDxf(target);
        for (int i = 0; i < 60000; ++i) dxf.WriteDxfHole(float(i), 1.0f, "2.50");
        dxf.EndDxf();
    } catch (const EWriteError&) {
        raised = true;
    }
    // Limit and handler are restored before the checks, so a failed check cannot leave them set.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadAll(target), "old drawing");
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    // One entry means the old drawing alone remains: no partial output was left beside it.
    EXPECT_EQ(files, 1);
}

// A run that fails keeps the file that was there and leaves nothing beside it.
TEST(DxfWriter, FailedRunLeavesTheOldFile) {
    test::TempDir dir;
    std::string target = dir.File("muster.Dxf");
    { std::ofstream(target) << "old drawing"; }
    TDibGraphic pic;
    pic.NewImage(50, 50, ifTrueColor, nullptr, 0, 0);
    EXPECT_THROW(
        {
            TDxfWriter dxf;
            dxf.BeginDxf(target);
            int n = 0;
            GenerateHoles(pic, PunchToolSettings{}, true, [&](const PunchHole& h) {
                dxf.WriteDxfHole(h.X, h.Y, h.RadiusText());
                // An exception from the hole callback ends the run with the writer never reaching
                // EndDxf.
                if (++n == 5) throw EWriteError("Write error");
            });
            dxf.EndDxf();
        },
        EWriteError);
    EXPECT_EQ(ReadAll(target), "old drawing");
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(DxfWriter, UncreatableFileRaises) {
    TDxfWriter dxf;
    EXPECT_THROW(dxf.BeginDxf("/nonexistent-folder-tessarin/x.dxf"), EStreamError);
    // A failed BeginDxf leaves the writer inactive, and a later WriteDxfHole then raises
    // EStreamError as well.
    EXPECT_FALSE(dxf.Active());
    EXPECT_THROW(dxf.WriteDxfHole(1, 1, "1.00"), EStreamError);
}

}  // namespace
}  // namespace tessarin
