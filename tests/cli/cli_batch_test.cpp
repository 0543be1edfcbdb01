// tessarin-cli as a batch workbench: the picture commands as options, many pictures per run,
// multi-page outputs, SVG output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "formats/register_formats.h"
#include "image/format_registry.h"
#include "cli/cli_run.h"
#include "support/test_support.h"
#include "transforms/convolution_filters.h"
#include "transforms/deskew.h"
#include "transforms/format_conversion.h"
#include "transforms/geometric_transforms.h"
#include "transforms/operations.h"
#include "transforms/tone_transforms.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

using test::CliRun;
using test::kCli;
using test::ReadAll;

// Fixture for the batch tests of the command-line tool: each test gets its own TempDir, builds its
// pictures with ImageMagick's convert and runs the tool with bare file names inside that folder.
class CliBatchTest : public ::testing::Test {
protected:
    // Runs once for the suite, so the format registry is filled before any test calls
    // CreateGraphicForFile or asks the tool's output to be read back.
    static void SetUpTestSuite() {
        RegisterCoreFormats();
        RegisterBitmapFormatIfMissing();
    }
    // A test is skipped, not failed, when the tool binary or ImageMagick's convert is absent,
    // since every test here needs both.
    void SetUp() override {
        if (!fs::exists(kCli)) GTEST_SKIP() << "tessarin-cli is not built";
        if (!test::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    }

    // Runs the tool with Args on the fixture's folder, so names like "p.png" in Args refer to
    // files made there by MakePicture.
    CliRun Cli(const std::string& Args) { return test::RunCli(Dir, Args); }

    // Draws a gradient with a black circle and a red rectangle, so that flips, rotations, tone
    // changes and filters all alter pixels. Extra options come just before the output path, so
    // they act on the whole drawn picture. The default 97x61 is what the expected resize sizes
    // below are worked from.
    std::string MakePicture(const std::string& Name, const std::string& Size = "97x61", const std::string& Extra = "") {
        std::string path = Dir.File(Name);
        std::string cmd = "convert -size " + Size + " gradient:'#f0e0d0-#102040' -fill '#000000' -draw 'circle 30,30 30,12' "
                          "-fill '#c04020' -draw 'rectangle 60,5 90,50' " + Extra + " '" + path + "'";
        // A failed convert is reported with its full command, but the path is still returned and
        // the test goes on.
        EXPECT_EQ(test::RunCommand(cmd), 0) << cmd;
        return path;
    }

    // Owned by the fixture, so every test starts from its own folder and its files are gone after
    // the test.
    test::TempDir Dir;
};

using TMake = std::function<std::unique_ptr<TImageTransform>()>;

template <typename T, typename... Setters>
TMake Make(Setters... Set) {
    // Returns a factory rather than a transform, so each call builds a fresh transform and applies
    // every setter to it in the order given; with no setters the transform keeps its defaults. The
    // setters are captured by copy, so the factory stays usable after Make returns.
    return [=] {
        auto t = std::make_unique<T>();
        (Set(*t), ...);
        return std::unique_ptr<TImageTransform>(std::move(t));
    };
}

// Every picture command of the command line gives the pixels of the transform the window runs
// for it, with the window's parameters; the options run in the order given.
TEST_F(CliBatchTest, PictureCommandsGiveTheTransformsPixels) {
    MakePicture("chart.bmp");
    // Rotated by 4 degrees, cut back to 120x90 and made black and white, this picture has a slant
    // for the deskew case to undo.
    MakePicture("page.bmp", "120x90", "-rotate 4 -gravity center -extent 120x90 -monochrome");
    // One option string, the picture it runs on, and the transforms that must give the same
    // pixels, applied in list order.
    struct Case {
        std::string Options;
        std::string Picture;
        std::vector<TMake> Steps;
    };
    // The expected resize sizes follow from the 97x61 default: 200% gives 194x122, and a width of
    // 40 gives a height of 61*40/97 = 25.15, written as 25.
    const Case cases[] = {
        {"--rotate 90", "chart.bmp", {Make<TRotateTransform>([](auto& t) { t.SetAngle(90); })}},
        {"--rotate -30", "chart.bmp", {Make<TRotateTransform>([](auto& t) { t.SetAngle(-30); })}},
        {"--flip h", "chart.bmp", {Make<TFlipHorizontalTransform>()}},
        {"--flip v", "chart.bmp", {Make<TFlipVerticalTransform>()}},
        {"--crop 3,4,5,6", "chart.bmp",
         {Make<TCropTransform>([](auto& t) { t.SetLeft(3), t.SetTop(4), t.SetRight(5), t.SetBottom(6); })}},
        {"--resize 50x20", "chart.bmp", {Make<TResizeTransform>([](auto& t) { t.SetWidth(50), t.SetHeight(20); })}},
        // One side: the other follows the aspect ratio, rounded as the window's dialog does.
        {"--resize 40x --filter lanczos3", "chart.bmp",
         {Make<TResizeTransform>([](auto& t) {
             // Asking for a filter also switches interpolation on, so the expected transform sets
             // both.
             t.SetWidth(40), t.SetHeight(25), t.SetInterpolated(true), t.SetFilter(ifLanczos3);
         })}},
        {"--resize 200%", "chart.bmp", {Make<TResizeTransform>([](auto& t) { t.SetWidth(194), t.SetHeight(122); })}},
        {"--grey", "chart.bmp", {Make<TConvertToGrayTransform>()}},
        {"--negative", "chart.bmp", {Make<TNegativeTransform>()}},
        {"--brightness 3", "chart.bmp", {Make<TBrightnessTransform>([](auto& t) { t.SetPercent(3); })}},
        {"--brightness -3", "chart.bmp", {Make<TBrightnessTransform>([](auto& t) { t.SetPercent(-3); })}},
        {"--contrast +5", "chart.bmp", {Make<TContrastTransform>([](auto& t) { t.SetIncrease(true), t.SetFactor(5); })}},
        {"--contrast -5", "chart.bmp",
         {Make<TContrastTransform>([](auto& t) { t.SetIncrease(false), t.SetFactor(5); })}},
        {"--gamma 2.2", "chart.bmp", {Make<TGammaTransform>([](auto& t) { t.SetGamma(2.2); })}},
        {"--sharpen", "chart.bmp", {Make<TSharpenTransform>([](auto& t) { t.SetFactor(10); })}},
        {"--sharpen 40", "chart.bmp", {Make<TSharpenTransform>([](auto& t) { t.SetFactor(40); })}},
        {"--smooth", "chart.bmp", {Make<TSmoothTransform>([](auto& t) { t.SetFactor(20); })}},
        {"--edges", "chart.bmp", {Make<TEdgeTransform>()}},
        {"--emboss", "chart.bmp", {Make<TEmbossTransform>()}},
        {"--deskew", "page.bmp", {Make<TNBDeskewTransform>()}},
        {"--format color16 --dither", "chart.bmp",
         {Make<TImageFormatTransform>([](auto& t) { t.SetImageFormat(ifColor16), t.SetDither(true), t.SetQuantize(false); })}},
        {"--format bw", "chart.bmp", {Make<TImageFormatTransform>([](auto& t) { t.SetImageFormat(ifBlackWhite), t.SetDither(false), t.SetQuantize(false); })}},
        // Order is kept: cropping first and resizing first give different pictures.
        {"--crop 10,0,0,0 --resize 50%", "chart.bmp",
         {Make<TCropTransform>([](auto& t) { t.SetLeft(10); }),
          Make<TResizeTransform>([](auto& t) { t.SetWidth(44), t.SetHeight(30); })}},
        {"--resize 50% --crop 10,0,0,0", "chart.bmp",
         {Make<TResizeTransform>([](auto& t) { t.SetWidth(48), t.SetHeight(30); }),
          Make<TCropTransform>([](auto& t) { t.SetLeft(10); })}},
    };
    // For each case the tool's output is compared with a picture made in-process by the listed
    // transforms, saved through the same BMP writer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options);
        // The form is "convert INPUT OUTPUT options", with the picture commands after the two
        // names.
        CliRun r = Cli("convert " + c.Picture + " out.bmp " + c.Options);
        ASSERT_EQ(r.Status, 0) << r.Err;
        // The expected picture is loaded by the same format code the tool would pick for that file
        // name.
        auto expected = CreateGraphicForFile(Dir.File(c.Picture));
        expected->LoadFromFile(Dir.File(c.Picture));
        for (const TMake& make : c.Steps) {
            // A copy of the current result is the source, and expected becomes the destination, so
            // each step works on the previous step's output, as the tool runs its options in turn.
            TDibGraphic before;
            before.Assign(expected.get());
            make()->ApplyOnDest(before, *expected);
        }
        // Writing the expected picture to disk lets the two results be compared as bytes written
        // by the same BMP writer, not as pixel buffers.
        auto written = CreateGraphicForFile(Dir.File("expected.bmp"));
        written->Assign(expected.get());
        written->SaveToFile(Dir.File("expected.bmp"));
        // Compared as a flag: the files are binary.
        EXPECT_TRUE(ReadAll(Dir.File("out.bmp")) == ReadAll(Dir.File("expected.bmp")));
    }
}

// Each bad value must end the run with status 2 before any output, and the error must begin with
// the tool's prefix and the given message; some messages are only the start of the full text.
TEST_F(CliBatchTest, BadOptionValuesAreUsageErrors) {
    MakePicture("p.png");
    struct Case { std::string Args; std::string Message; };
    const Case cases[] = {
        {"convert p.png o.png --rotate x", "option '--rotate' needs an angle in degrees from -360 to 360, not 'x'"},
        {"convert p.png o.png --flip d", "option '--flip' needs h or v, not 'd'"},
        {"convert p.png o.png --crop 1,2,3", "option '--crop' needs four margins L,T,R,B in pixels, not '1,2,3'"},
        {"convert p.png o.png --crop 1,2,3,-4", "option '--crop' needs a whole number from 0 to"},
        {"convert p.png o.png --resize 0x5", "option '--resize' needs WxH, W, xH"},
        {"convert p.png o.png --resize 50x --filter cubic", "option '--filter' needs one of triangle"},
        {"convert p.png o.png --filter bell", "option '--filter' belongs to a --resize before it"},
        {"convert p.png o.png --brightness 101", "option '--brightness' needs a percentage from -100 to 100"},
        {"convert p.png o.png --contrast 5x", "option '--contrast' needs a whole number from -100 to 100"},
        {"convert p.png o.png --gamma 9", "option '--gamma' needs a gamma value from 0.1 to 7.0, not '9'"},
        {"convert p.png o.png --sharpen 101", "option '--sharpen' needs a whole number from 0 to 100, not '101'"},
        {"convert p.png o.png --format grey", "option '--format' needs one of bw, gray16"},
        {"convert p.png o.png --dither", "option '--dither' belongs to a --format before it"},
        {"convert p.png o.png -j 0", "option '-j' needs a whole number from 1 to 256"},
        {"convert p.png p.png o.png", "with several INPUTs, OUTPUT is a folder or a .tif, .dcx or .pdf file"},
        {"convert p.png o.png --to bmp", "'--to' chooses the format of files written into a folder"},
        {"generate", "generate needs at least one PICTURE"},
        // A page beyond the file's count is a usage error too, naming the file.
        {"generate p.png --page 2", "\"p.png\": the file has 1 page; there is no page 2"},
        {"info p.png --page 3", "\"p.png\": the file has 1 page; there is no page 3"},
        {"convert p.png o.png --page 2", "\"p.png\": the file has 1 page; there is no page 2"},
        // Coordinates stay meaningful: up to a metre a pixel, and shifts within the brightness codes.
        {"generate p.png --factor 1e20", "option '--factor' needs a number from 1 to 1000"},
        {"generate p.png --factor 1001", "option '--factor' needs a number from 1 to 1000"},
        {"generate p.png --tolerance -2147483648", "option '--tolerance' needs a whole number from -255 to 255"},
        {"generate p.png --tolerance 256", "option '--tolerance' needs a whole number from -255 to 255"},
        // A word after --sharpen is a mistyped factor, never an output folder.
        {"convert p.png p.png --sharpen abc", "option '--sharpen' needs a factor from 0 to 100"},
        {"convert p.png p.png --smooth abc", "option '--smooth' needs a factor from 0 to 100"},
        // One rule for every number: one sign, '.' as the decimal point, the range named.
        {"convert p.png o.png --contrast +-5", "option '--contrast' needs a whole number from -100 to 100, not '+-5'"},
        {"convert p.png o.png --brightness ++3", "option '--brightness' needs a percentage from -100 to 100, not '++3'"},
        {"convert p.png o.png --gamma 2,2",
         "option '--gamma' needs a gamma value from 0.1 to 7.0, not '2,2' (write '.' as the decimal point)"},
        {"generate p.png --factor 1,5", "option '--factor' needs a number from 1 to 1000, not '1,5' (write '.'"},
        {"generate p.png --cell +-4", "option '--cell' needs a whole number from 1 to 65535, not '+-4'"},
        {"convert p.png o.png --sharpen=1.5", "option '--sharpen' needs a whole number from 0 to 100, not '1.5'"},
        {"convert p.png o.png --rotate 360.5", "option '--rotate' needs an angle in degrees from -360 to 360"},
        {"convert p.png o.png --crop 1,2,3,4,5", "option '--crop' needs four margins L,T,R,B in pixels, not '1,2,3,4,5'"},
        {"convert p.png o.png --crop 1,2,,4", "option '--crop' needs a whole number from 0 to 2147483647, not ''"},
        {"convert p.png o.png --resize 0%", "option '--resize' needs a percentage above 0 and up to 10000%"},
        {"convert p.png o.png --resize 50x20 --filter", "option '--filter' needs a value"},
        {"convert p.png o.png --resize 50x --resize-format grey", "option '--resize-format' needs one of bw, gray16"},
        {"convert p.png o.png --resize-format bw", "option '--resize-format' belongs to a --resize before it"},
        {"convert p.png o.png --format bw --dither=yes", "option '--dither' takes no value"},
        {"convert p.png o.png --edges=1", "option '--edges' takes no value"},
    };
    for (const Case& c : cases) {
        CliRun r = Cli(c.Args);
        EXPECT_EQ(r.Status, 2) << c.Args;
        // rfind from position 0 can only match at the start, so this checks that Err begins with
        // the message.
        EXPECT_EQ(r.Err.rfind("tessarin-cli: " + c.Message, 0), 0u) << c.Args << ": " << r.Err;
    }
    // None of the refused runs may have written anything: no o.png, no folder made from the word
    // after --sharpen, and no DXF named after the picture.
    EXPECT_FALSE(fs::exists(Dir.File("o.png")));
    EXPECT_FALSE(fs::exists(Dir.File("abc")));
    EXPECT_FALSE(fs::exists(Dir.File("p.Dxf")));
}

// A plus sign means the same for every number: "--factor +2" as "--factor 2", "--gamma +2" as
// "--gamma 2", each side of "--crop" alike.
TEST_F(CliBatchTest, NumbersWithAPlusSignReadAsWithout) {
    // Each case runs the signed and the plain form into files with the same extension, so their
    // bytes can be compared directly.
    MakePicture("p.png");
    // Signed and Plain differ only in the plus signs and in the output's base name, s or u; Output
    // is the extension both share.
    const struct {
        std::string Signed, Plain, Output;
    } cases[] = {
        {"generate p.png -o s.dxf --factor +2", "generate p.png -o u.dxf --factor 2", ".dxf"},
        {"generate p.png -o s.dxf --cell=+5 --tolerance +3", "generate p.png -o u.dxf --cell=5 --tolerance 3", ".dxf"},
        {"convert p.png s.bmp --gamma +2", "convert p.png u.bmp --gamma 2", ".bmp"},
        {"convert p.png s.bmp --contrast +7", "convert p.png u.bmp --contrast 7", ".bmp"},
        {"convert p.png s.bmp --crop +1,+2,+3,+4", "convert p.png u.bmp --crop 1,2,3,4", ".bmp"},
        {"convert p.png s.bmp --sharpen +30", "convert p.png u.bmp --sharpen 30", ".bmp"},
        {"convert p.png s.bmp --resize +50x+20", "convert p.png u.bmp --resize 50x20", ".bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Signed);
        CliRun s = Cli(c.Signed), u = Cli(c.Plain);
        ASSERT_EQ(s.Status, 0) << s.Err;
        ASSERT_EQ(u.Status, 0) << u.Err;
        // Byte-equal files show the plus sign changed nothing in the result.
        EXPECT_TRUE(ReadAll(Dir.File("s" + c.Output)) == ReadAll(Dir.File("u" + c.Output)));
    }
}

// The man page's section of picture commands names the options of the table, in its order, with
// their modifiers.
TEST(CliManPage, PictureCommandsAreTheTablesOptions) {
    // The test needs the source tree's data folder, not the build folder, since the man page is
    // read as written.
    const std::string page = ReadAll(test::SourceDir() + "/data/tessarin-cli.1");
    // The section runs from its heading to the next ".SH"; if none follows, to is npos and substr
    // takes the rest of the page.
    const size_t from = page.find(".SH PICTURE COMMANDS"), to = page.find(".SH", from + 1);
    ASSERT_NE(from, std::string::npos);
    const std::string section = page.substr(from, to - from);
    std::vector<std::string> listed;
    std::istringstream lines(section);
    std::string line, previous;
    // previous is updated after each line, so only the line right after a ".TP" macro, the tag
    // line of an entry, is taken as naming an option.
    for (; std::getline(lines, line); previous = line) {
        if (previous != ".TP") continue;
        // In roff each dash is written as "\-", so an option appears as "\-\-name"; a tag line
        // without that is a failure.
        const size_t dash = line.find("\\-\\-");
        ASSERT_NE(dash, std::string::npos) << line;
        // The name ends at the first space or quote after the four characters of "\-\-"; without
        // either, end is npos and the rest of the line is taken.
        const size_t end = line.find_first_of(" \"", dash + 4);
        std::string option = line.substr(dash, end - dash);
        // Each "\-" is turned back into "-", so "\-\-rotate" becomes "--rotate", as the option
        // table writes it.
        for (size_t at; (at = option.find("\\-")) != std::string::npos;) option.replace(at, 2, "-");
        listed.push_back(option);
    }
    std::vector<std::string> expected;
    // Only each operation's first option name is listed; its other spellings are not looked for in
    // the page.
    for (const TOperation& op : PictureOperations()) {
        expected.push_back(op.Options.front());
        for (const TOperationParam& p : op.Params) {
            std::string modifier = p.Modifier;
            // Each '-' is written as "\-"; stepping two past it skips the inserted backslash and
            // the dash, so the same dash is not found again. For example "--filter" becomes
            // "\-\-filter".
            for (size_t at = 0; (at = modifier.find('-', at)) != std::string::npos; at += 2) modifier.replace(at, 1, "\\-");
            if (!modifier.empty()) {
                // A modifier only has to appear somewhere in the section, not under its own
                // operation's entry.
                EXPECT_NE(section.find(modifier), std::string::npos) << p.Modifier;
            }
        }
    }
    // Equal vectors mean the page lists exactly the table's operations, in the same order, with
    // none extra.
    EXPECT_EQ(listed, expected);
}

// No output of a run may be one of its inputs, by any name: the same path, a symbolic or a hard
// link, a folder that holds the inputs under their own names. The run is refused before anything
// is read or written.
TEST_F(CliBatchTest, NoOutputIsOneOfTheInputs) {
    // Two inputs of different formats and sizes, so the refusal can name which input an output
    // would hit.
    MakePicture("a.tif", "30x20");
    MakePicture("b.png", "20x30");
    fs::create_directory(Dir.File("sub"));
    // hard.pdf and sub/b.png share a file with an input under another name, and soft.dcx is a
    // relative link resolved inside the folder, so only comparing the files themselves can catch
    // them.
    fs::create_hard_link(Dir.File("a.tif"), Dir.File("hard.pdf"));
    fs::create_symlink("b.png", Dir.File("soft.dcx"));
    fs::create_hard_link(Dir.File("b.png"), Dir.File("sub/b.png"));
    // The inputs' bytes are kept so each refused run can be shown to have left them unchanged.
    const std::string a = ReadAll(Dir.File("a.tif")), b = ReadAll(Dir.File("b.png"));
    const struct {
        std::string Args;
        std::string Message;
    } cases[] = {
        {"convert a.tif b.png a.tif", "the OUTPUT 'a.tif' is the INPUT; it would be overwritten"},
        {"convert a.tif b.png ./a.tif", "the OUTPUT './a.tif' is the INPUT 'a.tif'; it would be overwritten"},
        {"convert a.tif b.png hard.pdf", "the OUTPUT 'hard.pdf' is the INPUT 'a.tif'; it would be overwritten"},
        {"convert a.tif b.png soft.dcx", "the OUTPUT 'soft.dcx' is the INPUT 'b.png'; it would be overwritten"},
        {"convert a.tif b.png .", "the OUTPUT './a.tif' is the INPUT 'a.tif'; it would be overwritten"},
        {"convert b.png a.tif sub/", "the OUTPUT 'sub/b.png' is the INPUT 'b.png'; it would be overwritten"},
        {"convert a.tif b.png . --to tif", "the OUTPUT './a.tif' is the INPUT 'a.tif'; it would be overwritten"},
        {"generate a.tif b.png --simulation .", "the simulation picture './b.png' is the PICTURE 'b.png'; it would be overwritten"},
        {"generate b.png --svg sub/b.png", "the SVG output 'sub/b.png' is the PICTURE 'b.png'; it would be overwritten"},
    };
    for (const auto& c : cases) {
        CliRun r = Cli(c.Args);
        EXPECT_EQ(r.Status, 2) << c.Args;
        EXPECT_EQ(r.Out, "") << c.Args;
        // The whole error text is checked, with the hint to the help and the final newline, and
        // nothing may go to standard output.
        EXPECT_EQ(r.Err, "tessarin-cli: " + c.Message + " (see 'tessarin-cli --help')\n") << c.Args;
        EXPECT_TRUE(ReadAll(Dir.File("a.tif")) == a) << c.Args;
        EXPECT_TRUE(ReadAll(Dir.File("b.png")) == b) << c.Args;
        // The folder holds five entries, a.tif, b.png, sub, hard.pdf and soft.dcx; any other count
        // means a refused run created or removed a file.
        EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), {}), 5) << c.Args;
    }
    // Beside the inputs under other names is fine.
    CliRun r = Cli("convert a.tif b.png . --to bmp");
    EXPECT_EQ(r.Status, 0) << r.Err;
    // Both outputs must exist, each named after its input with the new extension.
    EXPECT_TRUE(fs::exists(Dir.File("a.bmp")) && fs::exists(Dir.File("b.bmp")));
}

// Mixed formats into a folder and into multi-page files. Into a folder, a picture that cannot be
// read is named, the others are still written, and the exit status is 1.
TEST_F(CliBatchTest, ConvertsABatchIntoAFolderAndIntoOneFile) {
    MakePicture("a.png");
    MakePicture("b.bmp", "40x30");
    MakePicture("c.ppm", "50x20");
    MakePicture("d.tif", "33x44");
    { std::ofstream(Dir.File("broken.png")) << "not a picture at all"; }

    // With several inputs and an output with no extension, out is used as a folder, each picture
    // keeping its name and format; -j 3 spreads the work over three threads.
    CliRun r = Cli("convert a.png b.bmp c.ppm d.tif out --grey -j 3");
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const char* name : {"out/a.png", "out/b.bmp", "out/c.ppm", "out/d.tif"}) {
        std::string info;
        // ImageMagick's identify reports the picture type, so every written file must read back as
        // Grayscale after --grey.
        ASSERT_EQ(test::RunCommand("identify -format '%[type]' '" + Dir.File(name) + "'", &info), 0) << name;
        EXPECT_EQ(info, "Grayscale") << name;
    }
    // A trailing slash names a folder too, and --to png gives b.bmp the name b.png there.
    r = Cli("convert a.png broken.png b.bmp out2/ --to png");
    EXPECT_EQ(r.Status, 1);
    // The failing picture is named in quotes at the start of the error, while status 1 marks a
    // partial result rather than a usage error.
    EXPECT_EQ(r.Err.rfind("tessarin-cli: \"broken.png\": ", 0), 0u) << r.Err;
    EXPECT_TRUE(fs::exists(Dir.File("out2/a.png")));
    EXPECT_TRUE(fs::exists(Dir.File("out2/b.png")));

    for (const char* collected : {"all.tif", "all.pdf", "all.dcx"}) {
        SCOPED_TRACE(collected);
        // Four pictures of four sizes go into one multi-page file, with two threads, so the pages
        // must still come out in input order.
        r = Cli(std::string("convert a.png b.bmp c.ppm d.tif ") + collected + " -j 2");
        ASSERT_EQ(r.Status, 0) << r.Err;
        // Page 4 is the fourth input, d.tif, whose 33x44 size tells it apart from the other pages.
        CliRun info = Cli(std::string("info ") + collected + " --page 4 --json");
        ASSERT_EQ(info.Status, 0) << info.Err;
        // PDF pages come back rendered from the page size in points, so only the others keep the pixels.
        if (std::string(collected) != "all.pdf") {
            EXPECT_NE(info.Out.find("\"width\": 33, \"height\": 44"), std::string::npos) << info.Out;
        }
        EXPECT_NE(info.Out.find("\"pages\": 4"), std::string::npos) << info.Out;
    }
    // tiffinfo is optional; when present, its count of TIFF directories confirms the four pages
    // outside the tool's own reader.
    if (test::HaveProgram("tiffinfo")) {
        std::string pages;
        test::RunCommand("tiffinfo '" + Dir.File("all.tif") + "' | grep -c 'TIFF Directory'", &pages);
        EXPECT_EQ(pages, "4\n");
    }
}

// A collection is written only when every picture went in: a picture that cannot be read, one the
// format cannot hold or a failing write ends the run with status 1, on one thread or several,
// and an existing file keeps every page it had.
TEST_F(CliBatchTest, AFailingCollectionLeavesTheOldFileAsItWas) {
    MakePicture("a.png");
    MakePicture("b.bmp", "40x30");
    { std::ofstream(Dir.File("broken.png")) << "\x89PNG\r\n\x1a\n but nothing after"; }
    {
        // Too wide for a PCX page and for a PDF page's JPEG; a TIFF holds it.
        std::ofstream wide(Dir.File("wide.pgm"), std::ios::binary);
        // A binary PGM 70000 pixels wide and 2 high at one byte a pixel needs 70000*2 = 140000
        // bytes of data.
        wide << "P5\n70000 2\n255\n" << std::string(140000, '\x80');
    }
    // Noise does not compress: three of these make far more than the file size limit below.
    ASSERT_EQ(test::RunCommand("convert -size 400x400 xc: +noise Random '" + Dir.File("noise.png") + "'"), 0);
    // Inputs are the pictures of the run, Outputs the collections tried with them, Message a text
    // the error output must contain.
    const struct {
        std::string Inputs;
        std::vector<std::string> Outputs;
        std::string Env;  // before the tool on the command line
        std::string Message;
    } cases[] = {
        {"a.png missing.png b.bmp", {"keep.tif", "keep.pdf", "keep.dcx"}, "", "\"missing.png\""},
        {"a.png broken.png b.bmp", {"keep.tif", "keep.pdf", "keep.dcx"}, "", "\"broken.png\": "},
        {"a.png wide.pgm b.bmp", {"keep.pdf", "keep.dcx"}, "", "\"wide.pgm\": writing \"keep."},
        // The signal of an exceeded file size is ignored, so that the write fails as on a full disk.
        {"noise.png noise.png noise.png", {"keep.tif", "keep.pdf", "keep.dcx"}, "trap '' XFSZ; ulimit -f 200; ",
         "\"noise.png\": Write error on \"keep."},
    };
    // Each collection file first gets three good pages, so a failed run has something to keep.
    for (const char* keep : {"keep.tif", "keep.pdf", "keep.dcx"}) {
        CliRun r = Cli(std::string("convert a.png b.bmp a.png ") + keep);
        ASSERT_EQ(r.Status, 0) << r.Err;
    }
    std::map<std::string, std::string> before;
    // Their bytes are kept so every later failed run can be checked against them.
    for (const char* keep : {"keep.tif", "keep.pdf", "keep.dcx"}) before[keep] = ReadAll(Dir.File(keep));
    // Lists the folder's entry names, so a failed run that leaves any file behind changes the set.
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Dir.Path())) names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> files = listing();
    // Every failure is tried for every collection format it applies to, on one thread and on two.
    for (const auto& c : cases)
        for (const std::string& output : c.Outputs)
            for (const char* jobs : {"1", "2"}) {
                const std::string args = "convert " + c.Inputs + " " + output + " -j " + jobs;
                SCOPED_TRACE(c.Env + args);
                // Env goes before the tool on the same shell line, so the trap and the file size
                // limit hold only for this run.
                CliRun r = test::RunCli(Dir, args, c.Env);
                EXPECT_EQ(r.Status, 1) << r.Err;
                EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
                // The error output must not contain "terminate", so the run ended through its own
                // error path and not by an abort from the runtime.
                EXPECT_EQ(r.Err.find("terminate"), std::string::npos) << r.Err;
                // The collection must match its earlier bytes exactly, not only its page count.
                EXPECT_TRUE(ReadAll(Dir.File(output)) == before[output]);
                EXPECT_EQ(listing(), files) << "no file left behind";
            }
}

// A batch of pictures gives the same DXF files as one run per picture, on any number of threads.
TEST_F(CliBatchTest, GeneratesABatchLikeSingleRuns) {
    MakePicture("a.png");
    MakePicture("b.bmp", "140x90");
    MakePicture("c.pgm", "60x60");
    { std::ofstream(Dir.File("broken.png")) << "not a picture at all"; }
    // The single runs use the same cell size and --grey as the batch below, so their DXF files are
    // the reference.
    for (const char* p : {"a", "b", "c"}) {
        // Picks the extension each picture was made with.
        std::string ext = std::string(p) == "a" ? ".png" : std::string(p) == "b" ? ".bmp" : ".pgm";
        CliRun r = Cli(std::string("generate ") + p + ext + " --cell 4 --grey -o single-" + p + ".dxf");
        ASSERT_EQ(r.Status, 0) << r.Err;
    }
    // -o dxf and --svg svg are folders that get one file per picture, and --json writes one line
    // per picture to standard output.
    CliRun r = Cli("generate a.png broken.png b.bmp c.pgm --cell 4 --grey -o dxf --svg svg --json -j 3");
    // Status 1 comes from broken.png; the three good pictures are still written.
    EXPECT_EQ(r.Status, 1);
    // 5 mm holes at a pitch of 4 mm overlap: each good picture gets its warning, not looked at here.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 4) << r.Err;
    {
        // The warnings are dropped so that the remaining text is only the error line.
        std::istringstream lines(r.Err);
        std::string kept;
        for (std::string line; std::getline(lines, line);)
            if (line.find(": warning: ") == std::string::npos) kept += line + "\n";
        r.Err = kept;
    }
    EXPECT_EQ(r.Err.rfind("tessarin-cli: \"broken.png\": ", 0), 0u) << r.Err;
    // The match at the start spans characters 15 to 24, so a search from 20 skips it and finds
    // only a second mention.
    EXPECT_EQ(r.Err.find("broken.png", 20), std::string::npos) << "named once: " << r.Err;
    for (const char* p : {"a", "b", "c"})
        EXPECT_EQ(ReadAll(Dir.File(std::string("dxf/") + p + ".Dxf")), ReadAll(Dir.File(std::string("single-") + p + ".dxf")))
            << p;
    EXPECT_TRUE(fs::exists(Dir.File("svg/b.svg")));
    // One JSON object per picture, in the order given.
    std::ofstream(Dir.File("summary.jsonl")) << r.Out;
    std::string checked;
    // For each line the script prints the picture, whether it has an error key, and the dxf and
    // svg paths, with None where a key is absent.
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 -c 'import json,sys\n"
                               "for line in open(sys.argv[1]):\n"
                               "  d=json.loads(line); print(d[\"picture\"], \"error\" in d, d.get(\"dxf\"), d.get(\"svg\"))' '" +
                                   Dir.File("summary.jsonl") + "'",
                               &checked),
              0)
        << r.Out;
    // broken.png stays second although three threads may finish in any order, and it has an error
    // and no outputs.
    EXPECT_EQ(checked,
              "a.png False dxf/a.Dxf svg/a.svg\nbroken.png True None None\nb.bmp False dxf/b.Dxf svg/b.svg\n"
              "c.pgm False dxf/c.Dxf svg/c.svg\n");
}

// The SVG holds the DXF's circles: same centres and radii, and a renderer draws it.
TEST_F(CliBatchTest, SvgHasTheDxfCircles) {
    // The repository's test chart is used, so the check covers many circles of several sizes.
    std::string sample = test::SourceDir() + "/samples/testchart.png";
    CliRun r = Cli("generate '" + sample + "' -o chart.dxf --svg chart.svg");
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::string compared;
    // The script reads the DXF with the ezdxf module and the SVG with ElementTree, sorts both
    // lists of (x, y, radius) and compares them. The DXF values are rounded to two places, so the
    // SVG must hold those rounded numbers. It prints two counts, whether they match and whether
    // the width is in millimetres.
    int status = test::RunCommand(
        "/usr/bin/python3 - '" + Dir.File("chart.dxf") + "' '" + Dir.File("chart.svg") + "' <<'EOF'\n"
        "import sys, ezdxf, xml.etree.ElementTree as ET\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "dxf = sorted((round(c.dxf.center.x, 2), round(c.dxf.center.y, 2), round(c.dxf.radius, 2))\n"
        "             for c in doc.modelspace().query('CIRCLE'))\n"
        "ns = '{http://www.w3.org/2000/svg}'\n"
        "root = ET.parse(sys.argv[2]).getroot()\n"
        "svg = sorted((float(c.get('cx')), float(c.get('cy')), float(c.get('r'))) for c in root.iter(ns + 'circle'))\n"
        "print(len(dxf), len(svg), dxf == svg, root.get('width').endswith('mm'))\n"
        "EOF",
        &compared);
    ASSERT_EQ(status, 0) << compared;
    std::istringstream in(compared);
    size_t dxfCount = 0, svgCount = 0;
    std::string same, mm;
    in >> dxfCount >> svgCount >> same >> mm;
    // More than 100 circles shows the chart gave a real pattern rather than a few stray holes.
    EXPECT_GT(dxfCount, 100u);
    EXPECT_EQ(svgCount, dxfCount);
    EXPECT_EQ(same, "True");
    EXPECT_EQ(mm, "True");
    if (test::HaveProgram("rsvg-convert")) {
        // rsvg-convert is optional; when present it must turn the SVG into a PNG without error.
        EXPECT_EQ(test::RunCommand("rsvg-convert -o '" + Dir.File("chart-svg.png") + "' '" + Dir.File("chart.svg") + "'"),
                  0);
        std::string colours;
        // identify's %k counts distinct colours, so a value of 1 would mean a blank picture.
        test::RunCommand("identify -format '%k' '" + Dir.File("chart-svg.png") + "'", &colours);
        EXPECT_NE(colours, "1");  // circles were drawn
    }
}

}  // namespace
}  // namespace tessarin
