// tessarin-cli end to end: pictures made by ImageMagick, the DXF compared with what the
// generator and DXF writer give in process, errors and exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "formats/picture_open.h"
#include "formats/register_formats.h"
#include "image/string_format.h"
#include "image/format_registry.h"
#include "punch/dxf_writer.h"
#include "punch/hole_pattern.h"
#include "punch/punch_settings_file.h"
#include "cli/cli_run.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

using test::CliRun;
using test::kCli;
using test::ReadAll;

size_t CountCircles(const std::string& Dxf) {
    size_t circles = 0;
    for (size_t at = 0; (at = Dxf.find("CIRCLE", at)) != std::string::npos; ++at) ++circles;
    return circles;
}

class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterCoreFormats();
        RegisterBitmapFormatIfMissing();
    }
    void SetUp() override {
        if (!fs::exists(kCli)) GTEST_SKIP() << "tessarin-cli is not built";
    }

    CliRun Cli(const std::string& Args) { return test::RunCli(Dir, Args); }

    // A chart of gradients and shapes, written by ImageMagick.
    std::string MakePicture(const std::string& Name, const std::string& Extra = "") {
        if (!test::HaveProgram("convert")) return "";
        std::string path = Dir.File(Name);
        std::string cmd = "convert -size 97x61 gradient:'#ffffff-#102040' -fill '#000000' -draw 'circle 30,30 30,12' "
                          "-fill '#808080' -draw 'rectangle 60,5 90,50' " + Extra + " '" + path + "'";
        EXPECT_EQ(test::RunCommand(cmd), 0) << cmd;
        return path;
    }

    // The DXF the library writes for Picture with Settings.
    std::string ExpectedDxf(const std::string& Picture, const PunchToolSettings& Settings) {
        std::string name = Dir.File("expected.Dxf");
        THolePatternJob job;
        job.DxfFileName = name;
        MakeHolePattern(*OpenPicture(Picture, 1), Settings, job);
        std::string text = ReadAll(name);
        fs::remove(name);
        return text;
    }

    void WriteAll(const std::string& Name, const std::string& Text) { std::ofstream(Dir.File(Name)) << Text; }

    test::TempDir Dir;
};

TEST_F(CliTest, Help) {
    for (const char* args : {"--help", "generate --help", "convert -h"}) {
        CliRun r = Cli(args);
        EXPECT_EQ(r.Status, 0) << args;
        EXPECT_NE(r.Out.find("tessarin-cli generate PICTURE... [-o OUT.dxf|FOLDER]"), std::string::npos) << args;
        EXPECT_EQ(r.Err, "");
    }
}

// FreeImage, the PDF renderer, Qt's image readers, libtiff and SANE are opened when a picture needs them, not
// at every start: the dynamic linker's own log of the files it loads tells.
TEST_F(CliTest, LibrariesAreOpenedOnlyWhenAPictureNeedsThem) {
    WriteAll("grey.pgm", std::string("P5\n2 2\n255\n") + std::string("\x10\x80\xff\x00", 4));
    const auto loaded = [&](const std::string& Args) {
        CliRun r = test::RunCli(Dir, Args, "LD_DEBUG=files ");
        EXPECT_EQ(r.Status, 0) << Args << "\n" << r.Err;
        std::string names;
        for (const char* library :
             {"libtessarin-freeimage", "libfreeimage", "libtessarin-poppler", "libpoppler", "libtessarin-qtreader",
              "libQt6Gui", "libtessarin-tiff", "libtiff", "libtessarin-sane", "libsane"}) {
            std::istringstream lines(r.Err);
            std::string line;
            bool found = false;
            while (!found && std::getline(lines, line))
                found = line.find("file=") != std::string::npos && line.find(library) != std::string::npos;
            if (found) names += std::string(library) + " ";
        }
        return names;
    };
    EXPECT_EQ(loaded("--help"), "");
    EXPECT_EQ(loaded("info grey.pgm"), "");
    EXPECT_EQ(loaded("generate grey.pgm -o grey.dxf"), "");
    ASSERT_EQ(Cli("convert grey.pgm page.pdf").Status, 0);
    // poppler and FreeImage need libtiff themselves.
    EXPECT_EQ(loaded("info page.pdf"), "libtessarin-poppler libpoppler libtiff ");
    if (!MakePicture("chart.png").empty()) {
        // The header of a PNG, JPEG or BMP file is read without FreeImage; its pixels need it.
        EXPECT_EQ(loaded("info chart.png"), "");
        for (const char* name : {"chart.jpg", "chart.bmp"}) {
            // (A BMP of few colours is run-length coded: FreeImage's.)
            ASSERT_FALSE(MakePicture(name, "-type TrueColor").empty());
            EXPECT_EQ(loaded(std::string("info ") + name), "") << name;
        }
        EXPECT_EQ(loaded("convert chart.jpg c.ppm"), "libtessarin-freeimage libfreeimage libtessarin-tiff libtiff ");
        ASSERT_FALSE(MakePicture("chart.tif").empty());
        EXPECT_EQ(loaded("info chart.tif"), "libtessarin-freeimage libfreeimage libtessarin-tiff libtiff ");
        ASSERT_FALSE(MakePicture("chart.xpm").empty());
        EXPECT_EQ(loaded("info chart.xpm"), "libtessarin-qtreader libQt6Gui ");
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    std::string pic = MakePicture("p.png");
    // A settings file's factor and tolerance are held to the bounds of the options.
    PunchToolSettings farOut;
    farOut.SetFactor(5000);
    SavePunchSettings(farOut, Dir.File("factor-5000.hpf"));
    farOut = PunchToolSettings();
    farOut.SetTolerance(INT32_MIN);
    SavePunchSettings(farOut, Dir.File("tolerance-min.hpf"));
    struct Case { std::string Args; std::string Message; };
    const Case cases[] = {
        {"generate p.png --settings factor-5000.hpf",
         "\"factor-5000.hpf\": the factor 5000 is out of range: it must be from 1 to 1000 (or be replaced with "
         "'--factor')"},
        {"generate p.png --settings tolerance-min.hpf",
         "\"tolerance-min.hpf\": the tolerance -2147483648 is out of range: it must be from -255 to 255 (or be "
         "replaced with '--tolerance')"},
        {"generate p.png --settings tolerance-min.hpf --factor 5000", "option '--factor' needs a number from 1 to 1000"},
        {"", "no command given"},
        {"punch p.png", "unknown command 'punch'"},
        {"generate p.png --cells 5", "unknown option '--cells'"},
        {"generate p.png --cell", "option '--cell' needs a value"},
        {"generate p.png --cell 0", "option '--cell' needs a whole number from 1 to 65535, not '0'"},
        {"generate p.png --cell=6x", "option '--cell' needs a whole number from 1 to 65535, not '6x'"},
        {"generate p.png --factor 0.5", "option '--factor' needs a number from 1 to 1000"},
        {"generate p.png --factor 1,5", "option '--factor' needs a number from 1 to 1000"},
        {"generate p.png --negative=yes", "option '--negative' takes no value"},
        {"generate p.png --json --json", "option '--json' given more than once"},
        {"generate p.png p.png -o out.dxf", "with several pictures, '-o' names a folder, not 'out.dxf'"},
        {"generate p.png --simulation sim.xyz", "cannot write pictures of type '.xyz'"},
        {"convert p.png", "convert needs an INPUT and an OUTPUT"},
        {"info p.png --page 0", "option '--page' needs a whole number"},
        {"convert p.png p.ppm --pnm raw", "option '--pnm' needs text or binary, not 'raw'"},
        {"convert p.png p.bmp --pnm binary", "'--pnm' chooses the variant of the .pbm, .pgm and .ppm files written"},
    };
    for (const Case& c : cases) {
        CliRun r = Cli(c.Args);
        EXPECT_EQ(r.Status, 2) << c.Args;
        EXPECT_EQ(r.Out, "") << c.Args;
        EXPECT_EQ(r.Err.rfind("tessarin-cli: " + c.Message, 0), 0u) << c.Args << ": " << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
    EXPECT_FALSE(fs::exists(Dir.File("p.Dxf")));
}

TEST_F(CliTest, FailuresExitWithOneAndWriteNothing) {
    std::string pic = MakePicture("p.png");
    if (pic.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    { std::ofstream(Dir.File("broken.png")) << "\x89PNG\r\n\x1a\n this is no picture"; }
    { std::ofstream(Dir.File("short.hpf")) << "too short"; }
    PunchToolSettings bad;
    bad.SetItemIndex(20, 111);  // level 0 with the empty diameter
    SavePunchSettings(bad, Dir.File("empty-level0.hpf"));
    struct Case { std::string Args; std::string Message; };
    const Case cases[] = {
        {"generate missing.png", "Cannot open file"},
        {"generate broken.png", ""},
        {"generate p.png --settings short.hpf", "Punch settings file \"short.hpf\" is too short: 9 bytes"},
        {"generate p.png --settings empty-level0.hpf", "Invalid hole diameter \"\" for level 0"},
        {"info broken.png", ""},
        {"convert missing.png out.bmp", "Cannot open file"},
        // Checked before the memory is asked for, naming the picture and the size.
        {"convert p.png out.bmp --resize 1000000x1000000",
         "\"p.png\": --resize on a picture of 97 x 61 pixels: the result needs 2,861,022 MB of "
         "memory for 1000000 x 1000000 pixels, only "},
        {"generate p.png --resize 200000x200000 --filter bell",
         "\"p.png\": --resize on a picture of 97 x 61 pixels: the result needs 114,475 MB of memory "
         "for 200000 x 200000 pixels, only "},
    };
    for (const Case& c : cases) {
        CliRun r = Cli(c.Args);
        EXPECT_EQ(r.Status, 1) << c.Args;
        EXPECT_EQ(r.Err.rfind("tessarin-cli: " + c.Message, 0), 0u) << c.Args << ": " << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
    for (const auto& e : fs::directory_iterator(Dir.Path()))
        EXPECT_NE(e.path().extension(), ".Dxf") << e.path();
    EXPECT_FALSE(fs::exists(Dir.File("out.bmp")));
}

// The tool's DXF is byte for byte what the generator and writer give, for every picture format.
TEST_F(CliTest, GenerateMatchesTheLibrary) {
    if (!test::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // One ImageMagick run writes the chart in every format; the last one has a 12-colour palette.
    const std::string names[] = {"chart.png", "chart.bmp", "chart.ppm", "chart.pgm", "chart.pbm", "chart8.bmp"};
    std::string writes;
    for (size_t i = 0; i + 1 < std::size(names); ++i) writes += "-write '" + Dir.File(names[i]) + "' ";
    MakePicture(names[5], writes + "-type Palette -colors 12");
    for (const std::string& name : names) {
        struct { std::string Name; } c{name};
        std::string pic = Dir.File(name);
        CliRun r = Cli("generate '" + c.Name + "'");
        ASSERT_EQ(r.Status, 0) << c.Name << ": " << r.Err;
        std::string dxf = ReadAll(DxfFileName(pic));
        // The fabrication figures follow; their own tests look at them.
        EXPECT_EQ(r.Out.rfind("holes: " + std::to_string(CountCircles(dxf)) + "\ndxf: " + DxfFileName(c.Name) + "\nsheet: ", 0), 0u)
            << c.Name << ": " << r.Out;
        EXPECT_GT(CountCircles(dxf), 20u) << c.Name;
        EXPECT_EQ(r.Err, "");  // no progress when standard error is no terminal
        EXPECT_EQ(dxf, ExpectedDxf(pic, PunchToolSettings{})) << c.Name;
    }
}

TEST_F(CliTest, SettingsFileAndOverrides) {
    std::string pic = MakePicture("chart.png");
    if (pic.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    PunchToolSettings fileSettings;
    fileSettings.SetCellSize(8);
    fileSettings.SetEnabled(3, false);
    fileSettings.SetItemIndex(20, 60);
    SavePunchSettings(fileSettings, Dir.File("tools.hpf"));

    CliRun r = Cli("generate chart.png --settings tools.hpf -o fromfile.dxf");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadAll(Dir.File("fromfile.dxf")), ExpectedDxf(pic, fileSettings));

    PunchToolSettings overridden = fileSettings;
    overridden.SetCellSize(5);
    overridden.SetFactor(1.5);
    overridden.SetTolerance(-20);
    overridden.SetNegative(true);
    r = Cli("generate chart.png --settings=tools.hpf --cell 5 --factor=1.5 --tolerance -20 --negative --output over.dxf");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadAll(Dir.File("over.dxf")), ExpectedDxf(pic, overridden));
    EXPECT_FALSE(fs::exists(Dir.File("chart.Dxf")));
}

TEST_F(CliTest, JsonSummaryAndSimulation) {
    std::string pic = MakePicture("chart.png");
    if (pic.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    CliRun r = Cli("generate chart.png --simulation sim.png --json");
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::ofstream(Dir.File("summary.json")) << r.Out;
    std::string checked;
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                               "print(d[\"holes\"], sum(l[\"holes\"] for l in d[\"levels\"]), len(d[\"levels\"]), "
                               "d[\"levels\"][0][\"level\"], d[\"levels\"][20][\"radius\"], d[\"width\"], d[\"height\"], "
                               "d[\"dxf\"], d[\"simulation\"])' '" + Dir.File("summary.json") + "'",
                               &checked),
              0)
        << r.Out;
    size_t circles = CountCircles(ReadAll(Dir.File("chart.Dxf")));
    EXPECT_GT(circles, 20u);
    std::string n = std::to_string(circles);
    EXPECT_EQ(checked, n + " " + n + " 21 200 2.50 97 61 chart.Dxf sim.png\n");

    // The simulation is a PNG of the picture's size: black disks on white.
    CliRun info = Cli("info sim.png --json");
    ASSERT_EQ(info.Status, 0) << info.Err;
    EXPECT_NE(info.Out.find("\"class\": \"TPngGraphic\", \"width\": 97, \"height\": 61, \"bits_per_pixel\": 24"),
              std::string::npos)
        << info.Out;
    if (test::HaveProgram("identify")) {
        std::string colours;
        test::RunCommand("identify -format '%k %w %h' '" + Dir.File("sim.png") + "'", &colours);
        EXPECT_EQ(colours, "2 97 61");
    }
}

// On a terminal the rows show as a percentage on standard error, cleared at the end.
TEST_F(CliTest, ProgressOnlyOnATerminal) {
    std::string pic = MakePicture("chart.png");
    if (pic.empty() || !test::HaveProgram("script")) GTEST_SKIP() << "ImageMagick or script is not installed";
    std::string out;
    ASSERT_EQ(test::RunCommand("cd '" + Dir.Path().string() + "' && script -qec '" + kCli +
                                   " generate chart.png 2>&1 >/dev/null' /dev/null",
                               &out),
              0);
    EXPECT_NE(out.find("\rGenerating holes:   1%\rGenerating holes:  11%"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\033[K"), std::string::npos) << out;
}

// A failure after the run started leaves an existing DXF untouched.
TEST_F(CliTest, FailedRunKeepsTheOldDxf) {
    std::string pic = MakePicture("chart.png");
    if (pic.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    { std::ofstream(Dir.File("chart.Dxf")) << "old drawing"; }
    CliRun r = Cli("generate chart.png --simulation no/such/folder/sim.png");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(ReadAll(Dir.File("chart.Dxf")), "old drawing");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir.Path())) ++files;
    EXPECT_EQ(files, 2u);
}

// The tool speaks English whatever the user's language; the window's German catalogue is
// beside it in the build tree.
TEST_F(CliTest, MessagesStayEnglishUnderAGermanLocale) {
    const CliRun r = RunCli(Dir, "info '" + test::DataFile("broken/ppm-header-only.ppm") + "'",
                            "LANGUAGE=de LANG=de_DE.UTF-8 LC_ALL=C.UTF-8 ");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("the header promises 40 x 30 pixels (3,600 bytes), the file holds 0 bytes"), std::string::npos)
        << r.Err;
}

// Small broken files of every kind: each command fails with status 1 and one line that names
// the file and the fault, and an existing output stays byte for byte as it was. info reads the
// headers only: a fault in the pixel data alone ("data") is not its to find.
TEST_F(CliTest, BrokenFilesFailNamingFileAndFault) {
    const struct {
        const char* File;
        const char* Fault;
        bool InData = false;
    } cases[] = {
        {"tiff-bilevel-planar-2.tif", "TIFF page 1 cannot be read: 1-bit samples in separate planes are not supported"},
        {"tiff-compression-99.tif", "TIFF page 1 cannot be read: unknown compression 99"},
        {"tiff-strip-offset-0.tif", "TIFF page 1 cannot be read: strip 1 starts at offset 0"},
        {"tiff-strip-bytes-0.tif", "TIFF page 1 cannot be read: strip 1 is empty"},
        {"empty.png", "the file is empty"},
        {"ppm-header-only.ppm", "the header promises 40 x 30 pixels (3,600 bytes), the file holds 0 bytes"},
        {"pnm-negative-width.ppm", "the header gives an invalid width \"-40\""},
        {"pnm-width-beyond-32-bits.ppm", "the header gives an invalid picture size of 4294967336 x 30 pixels"},
        {"pnm-maxval-negative.pgm", "the header gives an invalid maximum value \"-1\""},
        {"pnm-promises-more-than-the-file.ppm",
         "the header promises 40030 x 255 pixels (30,622,950 bytes), the file holds 3,600 bytes"},
        {"pcx-bytes-per-line-0.pcx", "Invalid PCX file header (0 bytes per line cannot hold a row of 3 pixels)"},
        {"bmp-rows-beyond-the-file.bmp",
         "the header promises 8 x 60000 pixels (480,000 bytes), the file holds 16 bytes"},
        // Found by fuzzing: an OS/2 header's 16-bit sizes.
        {"bmp-os2-rows-beyond-the-file.bmp",
         "the header promises 15360 x 64037 pixels (1,967,216,640 bytes), the file holds 6 bytes"},
        {"bmp-rle4-row-wider-than-its-data.bmp",
         "the header gives 33554444 pixels per row; the file's 92 bytes of run-length data draw at most 11730"},
        {"png-ten-gigapixels.png",
         "the header declares 100000 x 100000 pixels, more than the limit of 1,073,741,824 pixels (1 gigapixel)"},
        // Found by fuzzing: 10 s and 1.6 GB before.
        {"png-text-chunk-beyond-the-file.png",
         "PNG chunk \"tEXt\" at byte 56 declares 1,694,498,853 bytes, the file holds 24 more"},
        {"jpeg-truncated.jpg", "the JPEG data is damaged or incomplete (Premature end of JPEG file)", true},
        // Found by fuzzing: 16 s and 2 GB before.
        {"jpeg-declares-more-than-its-data.jpg",
         "the header declares 26892 x 27749 pixels, more than the file's 273 bytes can hold"},
        {"dcx-page-past-the-end.dcx", "The DCX file header is not valid"},
        // FreeImage ended the program (SIGABRT) on these.
        {"tiff-ccitt-eight-samples.tif",
         "TIFF page 1 cannot be read: CCITT compression holds 1 sample of 1 bit per pixel, the page declares 8 "
         "samples of 1 bit"},
        // Memory before data: these took gigabytes before failing.
        {"tiff-deflate-declares-more-than-its-data.tif",
         "TIFF page 1 promises 30000 x 30000 pixels (2,700,000,000 bytes); its 13 bytes of Deflate data expand to "
         "at most 13,416"},
        {"png-declares-more-than-its-data.png",
         "the header promises 20000 x 20000 pixels (1,600,020,000 bytes); its 11 bytes of Deflate data expand to at "
         "most 11,352"},
        {"ico-png-declares-more-than-its-data.ico",
         "the header promises 20000 x 20000 pixels (1,600,020,000 bytes); its 11 bytes of Deflate data expand to at "
         "most 11,352"},
        {"bmp-rle8-delta-rows-beyond-its-data.bmp",
         "the header gives 60000 rows; the file's 38 bytes of run-length data reach at most 2296"},
        // Cut files are errors, not pictures with black where the data is missing.
        {"bmp-rle8-cut-short.bmp", "the run-length data ends at row 5 of 8, before the end-of-picture code"},
        {"pcx-palette-cut.pcx", "the 256-colour palette at the end of the file is cut: 556 of its 768 bytes are there"},
        // Pixel data cut short: refused unless --partial is given.
        {"pcx-cut-after-3-rows.pcx", "the pixel data ends after 3 of 8 rows"},
        {"tiff-cut-in-strip-3.tif", "TIFF page 1 cannot be read: strip 3 lies outside the file"},
        {"png-cut-in-row-7.png", "PNG chunk \"IDAT\" at byte 33 declares 147 bytes, the file holds 113 more"},
        // Damaged strips that libtiff complains about: FreeImage made black pictures of them.
        {"tiff-lzw-strip-damaged.tif", "the TIFF data is damaged or incomplete (Using code not yet in table)", true},
        {"tiff-jpeg-strip-not-jpeg.tif",
         "the TIFF data is damaged or incomplete (JPEGLib: Not a JPEG file: starts with 0x00 0x00)", true},
        // PDF pages and their images are checked before poppler draws them; info reads the page size.
        {"pdf-page-larger-than-the-renderer-draws.pdf",
         "PDF page 1 (6000 x 6000 points) at 300 dots per inch gives 25000 x 25000 pixels, more than the renderer "
         "can draw (536,870,911 pixels); choose a lower resolution",
         true},
        {"pdf-image-height-2147483647.pdf",
         "PDF page 1 cannot be drawn: image /Im1 declares 10 x 2147483647 pixels, more than the limit of "
         "1,073,741,824 pixels",
         true},
        {"pdf-image-declares-more-than-its-data.pdf",
         "PDF page 1 cannot be drawn: image /Im1 declares 30000 x 30000 pixels (900,000,000 bytes); its 17 bytes of "
         "data cannot hold them",
         true},
        {"pdf-image-bits-7.pdf", "PDF page 1 cannot be drawn: image /Im1 declares 7 bits per component", true},
        {"pdf-image-data-short.pdf",
         "PDF page 1 cannot be drawn: image /Im1 declares 100 x 100 pixels (10,000 bytes); its 50 bytes of data "
         "cannot hold them",
         true},
        {"pdf-fax-image-wider-than-its-columns.pdf",
         "PDF page 1 cannot be drawn: image /Im1 is 99999 pixels wide, its fax data 96 columns", true},
        {"pdf-fax-image-lower-than-its-rows.pdf",
         "PDF page 1 cannot be drawn: image /Im1 is 7 pixels high, its fax data 64 rows", true},
        // Contents poppler cannot draw: bare paper and a complaint, not an empty page.
        {"pdf-page-contents-not-a-stream.pdf", "PDF page 1 is damaged: nothing on it could be drawn (error: Weird page contents)",
         true},
        {"pdf-page-draws-a-missing-image.pdf",
         "PDF page 1 is damaged: nothing on it could be drawn (error: XObject 'Im2' is unknown)", true},
        {"pdf-page-dictionary-damaged.pdf",
         "PDF page 1 is damaged: nothing on it could be drawn (error (186): Dictionary key must be a name object;error "
         "(188): Dictionary key must be a name object;error (190): Dictionary key must be a name object;error (192): "
         "Dictionary key must be a name object;error (203): Dictionary key must be a name object)",
         true},
    };
    for (const auto& c : cases) {
        fs::copy_file(test::DataFile(std::string("broken/") + c.File), Dir.File(c.File),
                      fs::copy_options::overwrite_existing);
        WriteAll("out.Dxf", "old drawing");
        WriteAll("sim.png", "old simulation");
        WriteAll("out.bmp", "old picture");
        for (const std::string command : {"info %s", "generate %s -o out.Dxf --simulation sim.png", "convert %s out.bmp"}) {
            const std::string args = Format(command.c_str(), c.File);
            CliRun r = Cli(args);
            if (c.InData && command == "info %s") {
                EXPECT_EQ(r.Status, 0) << args << ": " << r.Err;
                continue;
            }
            EXPECT_EQ(r.Status, 1) << args << ": " << r.Err;
            EXPECT_EQ(r.Out, "") << args;
            EXPECT_EQ(r.Err, "tessarin-cli: \"" + std::string(c.File) + "\": " + c.Fault + "\n") << args;
        }
        EXPECT_EQ(ReadAll(Dir.File("out.Dxf")), "old drawing") << c.File;
        EXPECT_EQ(ReadAll(Dir.File("sim.png")), "old simulation") << c.File;
        EXPECT_EQ(ReadAll(Dir.File("out.bmp")), "old picture") << c.File;
        fs::remove(Dir.File(c.File));
        EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), {}), 3) << c.File;
    }
}

// With --partial a cut file gives the rows before the cut, the rest white, and a warning that names
// the file, the rows and the reader's reason; the input stays as it was.
TEST_F(CliTest, PartialReadsCutFilesWithAWarning) {
    const struct {
        const char* File;
        const char* Page;
        const char* Warning;
        int RowsRead;
    } cases[] = {
        {"pcx-cut-after-3-rows.pcx", "1",
         "only 3 of 8 rows could be read, the rest is white (the pixel data ends after 3 of 8 rows)", 3},
        {"dcx-page-2-cut-after-5-rows.dcx", "2",
         "only 5 of 8 rows of page 2 could be read, the rest is white (the pixel data ends after 5 of 8 rows)", 5},
        {"tiff-cut-in-strip-3.tif", "1",
         "only 4 of 8 rows could be read, the rest is white (TIFF page 1 cannot be read: strip 3 lies outside the "
         "file)",
         4},
        {"png-cut-in-row-7.png", "1",
         "only 6 of 8 rows could be read, the rest is white (PNG chunk \"IDAT\" at byte 33 declares 147 bytes, the "
         "file holds 113 more)",
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string original = ReadAll(test::DataFile(std::string("broken/") + c.File));
        WriteAll(c.File, original);
        CliRun r = Cli(Format("convert %s out.pgm --page %s", c.File, c.Page));
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_FALSE(fs::exists(Dir.File("out.pgm")));

        r = Cli(Format("convert %s out.pgm --page %s --partial", c.File, c.Page));
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Err, "tessarin-cli: warning: \"" + std::string(c.File) + "\": damaged: " + c.Warning + "\n");
        // The first column as ImageMagick reads it back from the written file.
        if (test::HaveProgram("convert")) {
            std::string grey;
            test::RunCommand("convert '" + Dir.File("out.pgm") + "' -colorspace gray -depth 8 gray:-", &grey);
            ASSERT_EQ(grey.size(), 16u * 8u);
            for (int y = 0; y < 8; ++y)
                EXPECT_EQ(int(uint8_t(grey[size_t(y) * 16])), y < c.RowsRead ? 10 + 20 * y : 255) << "row " << y;
        }
        EXPECT_EQ(ReadAll(Dir.File(c.File)), original);

        r = Cli(Format("generate %s -o out.Dxf --page %s --partial", c.File, c.Page));
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_NE(r.Err.find("damaged: only"), std::string::npos) << r.Err;
        fs::remove(Dir.File("out.pgm"));
        fs::remove(Dir.File("out.Dxf"));
    }
}

// Outputs never replace an input, each other, or a file the user could not write; a run that
// fails part-way puts none of its outputs in place.
TEST_F(CliTest, OutputsAreCheckedAndCommittedTogether) {
    std::string pic = MakePicture("p.png");
    if (pic.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string picture = ReadAll(pic);
    fs::create_directory(Dir.File("folder"));
    fs::create_symlink("p.png", Dir.File("alias.dxf"));
    WriteAll("sim.png", "old simulation");
    WriteAll("locked.Dxf", "locked drawing");
    fs::permissions(Dir.File("locked.Dxf"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    WriteAll("locked.svg", "locked svg");
    fs::permissions(Dir.File("locked.svg"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const struct {
        std::string Args;
        int Status;
        std::string Message;
    } cases[] = {
        {"generate p.png -o p.png", 2, "the DXF output 'p.png' is the PICTURE; it would be overwritten"},
        {"generate p.png -o alias.dxf", 2, "the DXF output 'alias.dxf' is the PICTURE 'p.png'; it would be overwritten"},
        {"generate p.png -o ./p.png", 2, "the DXF output './p.png' is the PICTURE 'p.png'; it would be overwritten"},
        {"generate p.png --simulation p.png", 2, "the simulation picture 'p.png' is the PICTURE; it would be overwritten"},
        {"generate p.png -o x.png --simulation x.png", 2, "the DXF output and the simulation picture are the same file 'x.png'"},
        {"convert p.png p.png", 2, "the OUTPUT 'p.png' is the INPUT; it would be overwritten"},
        // A failed write names the picture first, then the file.
        {"generate p.png -o folder --simulation sim.png", 1, "\"p.png\": Cannot create file \"folder\". Is a directory"},
        {"generate p.png -o locked.Dxf --simulation sim.png", 1,
         "\"p.png\": Cannot create file \"locked.Dxf\": the file is read-only"},
        // The last file of the run fails: neither the drawing nor the simulation is put in place.
        {"generate p.png -o new.Dxf --simulation sim.png --svg locked.svg", 1,
         "\"p.png\": Cannot create file \"locked.svg\": the file is read-only"},
    };
    for (const auto& c : cases) {
        CliRun r = Cli(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args;
        EXPECT_EQ(r.Err.rfind("tessarin-cli: " + c.Message, 0), 0u) << c.Args << ": " << r.Err;
        EXPECT_EQ(ReadAll(pic), picture) << c.Args;
        EXPECT_EQ(ReadAll(Dir.File("sim.png")), "old simulation") << c.Args;
        EXPECT_EQ(ReadAll(Dir.File("locked.Dxf")), "locked drawing") << c.Args;
    }
    EXPECT_FALSE(fs::exists(Dir.File("x.png")));
    EXPECT_FALSE(fs::exists(Dir.File("new.Dxf")));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), {}), 6);
}

namespace {

uint32_t Crc32(const uint8_t* Data, size_t Size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < Size; ++i) {
        crc ^= Data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutLe(std::string& B, size_t At, uint64_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) B[At + size_t(i)] = char(V >> (8 * i));
}
void PutBe(std::string& B, size_t At, uint64_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) B[At + size_t(i)] = char(V >> (8 * (Bytes - 1 - i)));
}

// The header of a file written by tessarin-cli, changed to declare a picture of W x H pixels.
bool SetDeclaredSize(const std::string& Ext, std::string& B, uint32_t W, uint32_t H) {
    if (Ext == "bmp") {
        PutLe(B, 18, W, 4);
        PutLe(B, 22, H, 4);
    } else if (Ext == "pcx" || Ext == "dcx") {
        const size_t at = Ext == "dcx" ? 4100 : 0;
        PutLe(B, at + 8, W - 1, 2);
        PutLe(B, at + 10, H - 1, 2);
    } else if (Ext == "png") {
        PutBe(B, 16, W, 4);
        PutBe(B, 20, H, 4);
        PutBe(B, 29, Crc32(reinterpret_cast<const uint8_t*>(B.data()) + 12, 17), 4);
    } else if (Ext == "ppm" || Ext == "pgm") {
        const size_t line = B.find('\n', B.find('\n') + 1) + 1;  // after the magic and the comment
        B.replace(line, B.find('\n', line) - line, std::to_string(W) + " " + std::to_string(H));
    } else if (Ext == "tif") {
        // Little-endian: the first directory's width and length entries.
        const uint32_t ifd = uint8_t(B[4]) | uint8_t(B[5]) << 8 | uint8_t(B[6]) << 16 | uint32_t(uint8_t(B[7])) << 24;
        const unsigned count = uint8_t(B[ifd]) | uint8_t(B[ifd + 1]) << 8;
        for (unsigned i = 0; i < count; ++i) {
            const size_t e = ifd + 2 + 12 * i;
            const unsigned tag = uint8_t(B[e]) | uint8_t(B[e + 1]) << 8;
            if (tag != 256 && tag != 257) continue;
            PutLe(B, e + 2, 4, 2);  // as LONG
            PutLe(B, e + 8, tag == 256 ? W : H, 4);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Damaged copies of the sample picture in every format (cut short, header sizes changed, bytes
// flipped) end at once: exit status 1 and one line naming the file; none takes more than 500 MB.
TEST_F(CliTest, DamagedSamplePicturesFailFast) {
    const std::string sample = test::SourceDir() + "/samples/testchart.png";
    const std::vector<std::string> formats = {"bmp", "png", "jpg", "ppm", "pgm", "pbm", "tif", "pcx", "dcx", "pdf"};
    struct Damaged {
        std::string Name;
        bool MustFail;
    };
    std::vector<Damaged> files;
    for (const std::string& ext : formats) {
        const std::string clean = "clean." + ext;
        ASSERT_EQ(Cli("convert '" + sample + "' " + clean).Status, 0) << ext;
        const std::string bytes = ReadAll(Dir.File(clean));
        auto put = [&](const std::string& name, const std::string& data, bool mustFail) {
            WriteAll(name, data);
            files.push_back({name, mustFail});
        };
        for (size_t keep : {size_t(9), bytes.size() / 3, bytes.size() - 64})
            put("cut-" + std::to_string(keep) + "." + ext, bytes.substr(0, keep), true);
        for (auto [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{40030, 255}, {0, 30}}) {
            std::string changed = bytes;
            if (SetDeclaredSize(ext, changed, w, h))
                put("size-" + std::to_string(w) + "x" + std::to_string(h) + "." + ext, changed, true);
        }
        // Flipped bytes: a picture or an error, never a crash, a hang or a flood of memory.
        uint32_t seed = 12345;
        for (int n = 0; n < 3; ++n) {
            std::string flipped = bytes;
            for (int k = 0; k < 4; ++k) {
                seed = seed * 1103515245u + 12345u;
                flipped[(seed >> 8) % flipped.size()] ^= char(1 + (seed >> 24) % 255);
            }
            put("flip-" + std::to_string(n) + "." + ext, flipped, false);
        }
        fs::remove(Dir.File(clean));
    }
    // The sanitizer reserves far more address space than it uses.
    const std::string limit = test::UnderAddressSanitizer() ? "" : "ulimit -v 512000; ";
    for (const Damaged& f : files) {
        CliRun r;
        const std::string err = Dir.File("stderr.txt");
        // convert decodes every pixel; info reads the headers only.
        r.Status = test::RunCommand("cd '" + Dir.Path().string() + "' && (" + limit + kCli + " convert " + f.Name +
                                    " out.bmp >/dev/null) 2>'" + err + "'");
        r.Err = ReadAll(err);
        if (f.MustFail || r.Status != 0) {
            EXPECT_EQ(r.Status, 1) << f.Name << ": " << r.Err;
            EXPECT_EQ(r.Err.rfind("tessarin-cli: \"" + f.Name + "\": ", 0), 0u) << f.Name << ": " << r.Err;
            EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << f.Name << ": " << r.Err;
        }
    }
}

TEST_F(CliTest, InfoAndConvert) {
    std::string pic = MakePicture("chart.png");
    if (pic.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    CliRun r = Cli("info chart.png");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("size: 97 x 61\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("pages: 1\n"), std::string::npos) << r.Out;

    for (const char* out : {"c.bmp", "c.ppm", "c.tif", "c.jpg"}) {
        r = Cli(std::string("convert chart.png ") + out);
        ASSERT_EQ(r.Status, 0) << out << ": " << r.Err;
        std::string size;
        test::RunCommand("identify -format '%w %h' '" + Dir.File(out) + "'", &size);
        EXPECT_EQ(size, "97 61") << out;
    }
    // PNM files are text unless --pnm binary says otherwise, into a file or a folder.
    const struct {
        std::string Args, File, Magic;
    } pnm[] = {{"chart.png t.ppm", "t.ppm", "P3"},
               {"chart.png b.ppm --pnm binary", "b.ppm", "P6"},
               {"chart.png t2.ppm --pnm text", "t2.ppm", "P3"},
               {"chart.png --grey g.pgm --pnm binary", "g.pgm", "P5"},
               {"chart.png --format bw w.pbm --pnm binary", "w.pbm", "P4"},
               {"chart.png pnm-folder/ --to pgm --pnm binary", "pnm-folder/chart.pgm", "P6"}};
    for (const auto& c : pnm) {
        r = Cli("convert " + c.Args);
        ASSERT_EQ(r.Status, 0) << c.Args << ": " << r.Err;
        EXPECT_EQ(test::ReadAll(Dir.File(c.File)).substr(0, 3), c.Magic + "\n") << c.Args;
        std::string size;
        test::RunCommand("identify -format '%w %h' '" + Dir.File(c.File) + "'", &size);
        EXPECT_EQ(size, "97 61") << c.Args;
    }
    // Two pages in, the second one out.
    ASSERT_EQ(test::RunCommand("convert -size 20x10 xc:red -size 33x17 xc:blue '" + Dir.File("two.tif") + "'"), 0);
    r = Cli("info two.tif --json");
    EXPECT_NE(r.Out.find("\"pages\": 2"), std::string::npos) << r.Out << r.Err;
    r = Cli("convert two.tif second.png --page 2");
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::string size;
    test::RunCommand("identify -format '%w %h' '" + Dir.File("second.png") + "'", &size);
    EXPECT_EQ(size, "33 17");
}

// Files FreeImage refuses go to the same fallback reader as in the window: ImageMagick's RLE8
// palette BMP, and a format nobody registered (XPM).
TEST_F(CliTest, FallbackReaderOpensWhatTheWindowOpens) {
    for (const char* name : {"rle8.bmp", "chart.xpm"}) {
        std::string pic = MakePicture(name, std::string(name) == "rle8.bmp" ? "-type palette -compress RLE" : "");
        if (pic.empty()) GTEST_SKIP() << "ImageMagick is not installed";
        CliRun r = Cli(std::string("info ") + name);
        ASSERT_EQ(r.Status, 0) << name << ": " << r.Err;
        EXPECT_NE(r.Out.find("size: 97 x 61\n"), std::string::npos) << r.Out;
        r = Cli(std::string("convert ") + name + " back.png");
        ASSERT_EQ(r.Status, 0) << name << ": " << r.Err;
        std::string differing;
        // ImageMagick's XPM keeps 16-bit colours; ours are 8-bit.
        test::RunCommand("compare -metric AE -fuzz 1% '" + pic + "' '" + Dir.File("back.png") + "' null: 2>&1", &differing);
        EXPECT_EQ(differing, "0") << name;
        r = Cli(std::string("generate ") + name);
        EXPECT_EQ(r.Status, 0) << name << ": " << r.Err;
    }
}

// ImageMagick writes run-length BMPs only with 8 bits per pixel; this 4-bit one (runs, a row of
// literal pixels, end of line and of bitmap) is read as ImageMagick reads it.
TEST_F(CliTest, Rle4BitmapHasImageMagicksPixels) {
    if (!test::HaveProgram("compare")) GTEST_SKIP() << "ImageMagick is not installed";
    std::string palette;
    const uint8_t colours[16][3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {64, 64, 64}, {80, 80, 80},
                                    {96, 96, 96}, {112, 112, 112}, {128, 128, 128}, {144, 144, 144},
                                    {160, 160, 160}, {176, 176, 176}, {192, 192, 192}, {208, 208, 208},
                                    {224, 224, 224}, {240, 240, 240}};
    for (const auto& c : colours) palette += std::string{char(c[0]), char(c[1]), char(c[2]), '\0'};
    const uint8_t rle[] = {8, 0x12, 0, 0,                          // 8 pixels alternating 1 and 2
                           4, 0x33, 4, 0x44, 0, 0,                  // 4 of 3, 4 of 4
                           0, 8, 0x56, 0x78, 0x9a, 0xbc, 0, 1};     // 8 literal pixels, end
    const std::string data(reinterpret_cast<const char*>(rle), sizeof rle);
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    const uint32_t offset = 14 + 40 + uint32_t(palette.size());
    const std::string file = "BM" + le(offset + uint32_t(data.size()), 4) + le(0, 4) + le(offset, 4) + le(40, 4) +
                             le(8, 4) + le(3, 4) + le(1, 2) + le(4, 2) + le(2, 4) + le(uint32_t(data.size()), 4) +
                             le(2835, 4) + le(2835, 4) + le(16, 4) + le(0, 4) + palette + data;
    { std::ofstream(Dir.File("rle4.bmp"), std::ios::binary) << file; }
    CliRun r = Cli("convert rle4.bmp back.png");
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::string differing;
    test::RunCommand("compare -metric AE '" + Dir.File("rle4.bmp") + "' '" + Dir.File("back.png") + "' null: 2>&1",
                     &differing);
    EXPECT_EQ(differing, "0");
}

// Bytes of a file and of its name reach the terminal escaped: a message cannot change the
// terminal's colours or title.
TEST_F(CliTest, MessagesShowFileBytesEscaped) {
    const std::string name = "ti\x1btle.ppm";
    { std::ofstream(Dir.File(name), std::ios::binary) << "P6\n\x1b]0;owned\x07\x08 30\n255\n" << std::string(90, 'x'); }
    for (const std::string command : {"info", "convert", "generate"}) {
        CliRun r = Cli(command + " 'ti\x1btle.ppm'" + (command == "convert" ? " out.bmp" : ""));
        EXPECT_EQ(r.Status, 1) << command;
        EXPECT_EQ(r.Err, "tessarin-cli: \"ti\\x1btle.ppm\": the header gives an invalid width \"\\x1b]0;owned\\x07\\x08\"\n")
            << command;
    }
}

// The summary of generate names the picture and its outputs escaped as the messages do.
TEST_F(CliTest, GenerateSummaryShowsNamesEscaped) {
    const std::string name = "ti\x1b]0;owned\x07tle.png";
    if (MakePicture(name).empty()) GTEST_SKIP() << "ImageMagick is not installed";
    MakePicture("plain.png");
    for (const std::string& args : {"'" + name + "' --simulation 'sim\x1b[2J.png' --svg 'svg\x1b[2J.svg'",
                                   "'" + name + "' plain.png -o dxf --simulation sim --svg svg"}) {
        CliRun r = Cli("generate " + args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Out.find_first_of("\x1b\x07"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("ti\\x1b]0;owned\\x07tle"), std::string::npos) << r.Out;
    }
}

// A picture too big for the memory the process may take (here its address space) fails with one
// line that names the picture and the memory, before any library runs out and says so itself.
TEST_F(CliTest, AMemoryShortageIsOneLineNamingThePicture) {
    // The sanitizer reserves far more address space than any limit left here.
    if (test::UnderAddressSanitizer()) GTEST_SKIP() << "address space limits do not apply under AddressSanitizer";
    // One page of 5000 x 5000 points: 20834 x 20834 pixels at 300 dpi.
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    const std::string content = "0 0 1 rg 100 100 4000 4000 re f";
    for (const std::string& object : std::vector<std::string>{
             "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 5000 5000] /Contents 4 0 R >>",
          "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"}) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t at : offsets) pdf += Format("%010zu 00000 n \n", at);
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    WriteAll("big.pdf", pdf);
    for (const std::string args : {"generate big.pdf", "convert big.pdf big.bmp", "convert big.pdf big.pdf big.tif -j 2"}) {
        SCOPED_TRACE(args);
        CliRun r = test::RunCli(Dir, args, "ulimit -v 1000000; ");
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err.rfind("tessarin-cli: \"big.pdf\": PDF page 1 (5000 x 5000 points) at 300 dots per inch needs ", 0),
                  0u)
            << r.Err;
        EXPECT_NE(r.Err.find(" MB of memory for 20834 x 20834 pixels, only "), std::string::npos) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), args.find(".tif") == std::string::npos ? 1 : 3)
            << r.Err;
    }
}

// Temporary files that killed runs left in a folder go with the next run that writes there: only
// ours (by name and owner), and only those no running writer holds.
TEST_F(CliTest, ARunSweepsTemporaryFilesOfKilledRuns) {
    if (MakePicture("p.png").empty()) GTEST_SKIP() << "ImageMagick is not installed";
    fs::create_directory(Dir.File("out"));
    const auto file = [&](const std::string& Name) {
        WriteAll("out/" + Name, "left");
        // Written an hour ago: before this run began.
        fs::last_write_time(Dir.File("out/" + Name), fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    for (const char* stale : {".x.dxf.tessarin-part", ".p.Dxf.tessarin-part7", ".a b.tif.tessarin-part"}) file(stale);
    const char* kept[] = {".notes", "x.dxf.tessarin-part", ".x.tessarin-part.txt", ".tessarin-part", ".held.tessarin-part",
                          ".new.tessarin-part"};
    for (const char* other : kept) file(other);
    // Another run writing right now: its file is locked, or written after this run began.
    const int held = ::open(Dir.File("out/.held.tessarin-part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    fs::last_write_time(Dir.File("out/.new.tessarin-part"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    fs::create_symlink("p.png", Dir.File("out/.link.tessarin-part"));

    CliRun r = Cli("generate p.png -o out/p.Dxf");
    ::close(held);
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(Dir.File("out"))) left.insert(e.path().filename().string());
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert({".link.tessarin-part", "p.Dxf"});
    EXPECT_EQ(left, expected);
}

// generate puts its drawing, simulation and SVG in place together: a run interrupted at any
// moment leaves the three old files or the three new ones, and no temporary file.
TEST_F(CliTest, InterruptedGenerateLeavesAllOldOrAllNew) {
    std::string pic = MakePicture("big.png", "-resize 1500x1500!");
    if (pic.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    const char* outputs[] = {"big.Dxf", "sim.png", "big.svg"};
    int mixed = 0, newRuns = 0;
    // Killed after growing delays until a run finishes before its kill: 150 ms steps up to 3 s,
    // then doubling, so that a busy machine, where the run takes longer, still gets there.
    for (int delay = 0; delay <= 100000; delay += delay < 3000 ? 150 : delay) {
        for (const char* o : outputs) WriteAll(o, "old");
        const std::string cmd = "cd '" + Dir.Path().string() + "' && (" + test::kCli +
                                " generate big.png --cell 2 --simulation sim.png --svg big.svg >/dev/null 2>&1 & "
                                "pid=$!; sleep " + Format("%d.%03d", delay / 1000, delay % 1000) +
                                "; kill -TERM $pid; wait $pid; true) 2>/dev/null";
        test::RunCommand(cmd);
        int old = 0;
        for (const char* o : outputs) old += ReadAll(Dir.File(o)) == "old";
        if (old != 0 && old != 3) ++mixed;
        if (old == 0) ++newRuns;
        for (const auto& e : fs::directory_iterator(Dir.Path()))
            EXPECT_EQ(e.path().filename().string().find("tessarin-part"), std::string::npos) << delay;
        if (old == 0 && delay > 0) break;  // the run finishes before the kill from here on
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(newRuns, 0);
}

}  // namespace
}  // namespace tessarin
