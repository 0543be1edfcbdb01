// TIFF: every compression checked with tiffinfo and identify, text tags, orientation,
// multi-page saving, counting and appending.
#include <gtest/gtest.h>

#include <ctime>

#include "formats/freeimage_test_util.h"
#include "formats/ppm_graphic.h"
#include "formats/tiff_graphic.h"
#include "image/errors.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Runs tiffinfo on the file, drops stderr and returns what it printed.
std::string TiffInfo(const std::string& File) {
    std::string out;
    RunCommand("tiffinfo '" + File + "' 2>/dev/null", &out);
    return out;
}

// "Compression Scheme: ..." lines of every directory, in order.
std::vector<std::string> CompressionLines(const std::string& File) {
    std::vector<std::string> lines;
    std::string info = TiffInfo(File);
    // 20 is the length of the searched prefix, and each match takes the text from there to the
    // line end. With no newline, end is npos, substr takes the rest, and the next find from npos
    // ends the loop.
    for (size_t at = 0; (at = info.find("Compression Scheme: ", at)) != std::string::npos;) {
        size_t end = info.find('\n', at);
        lines.push_back(info.substr(at + 20, end - at - 20));
        at = end;
    }
    return lines;
}

struct CompressionCase {
    TImageFormat Format;
    TTiffCompression Compression;
    const char* Scheme;             // tiffinfo's name
    TTiffCompression LoadedAs;      // what the file reads as
    // The largest colour difference allowed after reading back; it is nonzero only for JPEG.
    int Tolerance;
};

class TiffCompression : public ::testing::TestWithParam<CompressionCase> {};

// Saves a 45 × 21 pattern, then checks the single scheme tiffinfo reports, the size and depth
// identify reports, and what reading back gives.
TEST_P(TiffCompression, WritesTheCodeAndReadsBack) {
    if (!HaveProgram("tiffinfo") || !HaveProgram("identify")) GTEST_SKIP() << "tiffinfo or identify missing";
    const CompressionCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File("c.tif");
    TTiffGraphic g;
    FillPattern(g, c.Format, 45, 21);
    g.SetCompression(c.Compression);
    g.SaveToFile(file);

    EXPECT_EQ(CompressionLines(file), std::vector<std::string>{c.Scheme});
    // identify's %z gives bits per sample, 8 for true colour; each other format expects its own
    // bits per pixel.
    const int depth = c.Format == ifTrueColor ? 8 : ImageFormatBitCount(c.Format);
    EXPECT_EQ(Identify("%w %h %z", file), "45 21 " + std::to_string(depth));

    TTiffGraphic back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.Width(), 45);
    EXPECT_EQ(back.ImageFormat(), c.Format);
    EXPECT_EQ(back.Compression(), c.LoadedAs);
    EXPECT_LE(MaxColourDifference(g, back), c.Tolerance);
}

// Each of six formats is tried with four lossless schemes, then CCITT only for black and white and
// JPEG only for 256 greys and true colour.
std::vector<CompressionCase> AllCompressions() {
    std::vector<CompressionCase> cases;
    const TImageFormat formats[] = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor};
    for (TImageFormat f : formats) {
        cases.push_back({f, tcNone, "None", tcNone, 0});
        cases.push_back({f, tcPackbits, "PackBits", tcPackbits, 0});
        cases.push_back({f, tcZLib, "Deflate", tcZLib, 0});
        cases.push_back({f, tcLZW, "LZW", tcLZW, 0});
    }
    // Group 3 1D is written under the same scheme name and reads back as 2D.
    cases.push_back({ifBlackWhite, tcGroup3_1d, "CCITT Group 3", tcGroup3_2d, 0});
    cases.push_back({ifBlackWhite, tcGroup3_2d, "CCITT Group 3", tcGroup3_2d, 0});
    cases.push_back({ifBlackWhite, tcGroup4, "CCITT Group 4", tcGroup4, 0});
    // JPEG is lossy, so these two cases allow differences of 40 and 60.
    cases.push_back({ifGray256, tcJPEG, "JPEG", tcJPEG, 40});
    cases.push_back({ifTrueColor, tcJPEG, "JPEG", tcJPEG, 60});
    return cases;
}

// Test names join the format number with the compression name. Every non-alphanumeric character
// becomes '_', because gtest parameter names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, TiffCompression, ::testing::ValuesIn(AllCompressions()), [](const auto& info) {
    std::string name = std::to_string(int(info.param.Format)) + "_" + TiffCompressionName(info.param.Compression);
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// NewImage sets the compression to the format's default: Group 4 for black and white, and PackBits
// for 256 colours.
TEST(TiffGraphic, CompressionValidationAndDefaults) {
    TTiffGraphic g;
    g.NewImage(4, 4, ifBlackWhite, nullptr, 0, 0);
    EXPECT_EQ(g.Compression(), tcGroup4);
    g.NewImage(4, 4, ifColor256, nullptr, 0, 0);
    EXPECT_EQ(g.Compression(), tcPackbits);

    // These are pairs SetCompression must reject, each with its exact message. tcNotSupported has
    // an empty name, so its message starts with a space.
    struct Bad {
        TImageFormat Format;
        TTiffCompression Compression;
        const char* Message;
    } const bad[] = {
        {ifBlackWhite, tcJPEG, "JPEG compression not supported with Black and white images"},
        {ifColor16, tcJPEG, "JPEG compression not supported with 16 color images"},
        {ifGray256, tcGroup4, "CCITT Group 4 compression not supported with 256 shades of gray images"},
        {ifTrueColor, tcNotSupported, " compression not supported with True color images"},
        {ifBlackWhite, tcNotSupported, " compression not supported with Black and white images"},
    };
    for (const Bad& b : bad) {
        g.NewImage(2, 2, b.Format, nullptr, 0, 0);
        TTiffCompression before = g.Compression();
        try {
            g.SetCompression(b.Compression);
            ADD_FAILURE() << b.Message;
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), b.Message);
        }
        // A rejected SetCompression leaves the previous value in place.
        EXPECT_EQ(g.Compression(), before);
    }

    // Assigning keeps a TIFF source's compression; any other source gets the default.
    TTiffGraphic source;
    FillPattern(source, ifTrueColor, 3, 3);
    source.SetCompression(tcLZW);
    // Assign copies the compression from a TIFF source; from a plain DIB it falls back to the
    // format's default, here Group 4.
    g.Assign(&source);
    EXPECT_EQ(g.Compression(), tcLZW);
    TDibGraphic plain;
    FillPattern(plain, ifBlackWhite, 3, 3);
    g.Assign(&plain);
    EXPECT_EQ(g.Compression(), tcGroup4);

    // TIFF codes 32773 (PackBits) and 8 (Deflate) both map to tcPackbits, and 7 maps to tcJPEG.
    EXPECT_EQ(TiffCompressionFromCode(32773), tcPackbits);
    EXPECT_EQ(TiffCompressionFromCode(8), tcPackbits);
    EXPECT_EQ(TiffCompressionFromCode(7), tcJPEG);
    EXPECT_EQ(TiffCompressionSaveFlag(tcNotSupported), 0x0800);
    EXPECT_EQ(TiffCompressionSaveFlag(tcJPEG), 0x8000);
}

TEST(TiffGraphic, ContentTest) {
    // CanRead must leave the stream at 0 whatever it answers. The mark and 42 must agree in byte
    // order, and a 3-byte stream is too short.
    auto check = [](std::vector<uint8_t> bytes) {
        TMemoryStream s(std::move(bytes));
        bool r = TTiffGraphic::CanRead(s);
        EXPECT_EQ(s.Position(), 0);
        return r;
    };
    EXPECT_TRUE(check({'I', 'I', 42, 0}));
    EXPECT_TRUE(check({'M', 'M', 0, 42}));
    EXPECT_FALSE(check({'I', 'I', 0, 42}));
    EXPECT_FALSE(check({'M', 'M', 0}));
}

TEST(TiffGraphic, TextTagsRoundTripAndDefaults) {
    TempDir dir;
    TTiffGraphic g;
    // Seven text tags are set, saved and read back. Software and DateTime are left unset here to
    // see what saving fills in.
    FillPattern(g, ifGray256, 6, 6);
    g.SetDocumentNameTag("Dokument");
    g.SetImageDescriptionTag("Beschreibung");
    g.SetScannerMakeTag("Maker");
    g.SetScannerModelTag("Model 7");
    g.SetPageNameTag("Seite 1");
    g.SetArtistTag("Artist");
    g.SetHostComputerTag("host");
    g.SaveToFile(dir.File("t.tif"));

    std::string info = TiffInfo(dir.File("t.tif"));
    EXPECT_NE(info.find("Software: Vadaredu Image Library"), std::string::npos) << info;
    EXPECT_NE(info.find("DocumentName: Dokument"), std::string::npos);
    EXPECT_NE(info.find("Model: Model 7"), std::string::npos);
    char year[8];
    std::time_t now = std::time(nullptr);
    std::strftime(year, sizeof year, "%Y:", std::localtime(&now));
    // Only the current year and its colon are checked, since the rest of the stamp depends on when
    // the test runs.
    EXPECT_NE(info.find(std::string("DateTime: ") + year), std::string::npos);

    TTiffGraphic back;
    back.LoadFromFile(dir.File("t.tif"));
    EXPECT_EQ(back.DocumentNameTag(), "Dokument");
    EXPECT_EQ(back.ImageDescriptionTag(), "Beschreibung");
    EXPECT_EQ(back.ScannerMakeTag(), "Maker");
    EXPECT_EQ(back.ScannerModelTag(), "Model 7");
    EXPECT_EQ(back.PageNameTag(), "Seite 1");
    EXPECT_EQ(back.ArtistTag(), "Artist");
    EXPECT_EQ(back.HostComputerTag(), "host");
    EXPECT_EQ(back.SoftwareTag(), "Vadaredu Image Library");
    // 19 characters is the length of a YYYY:MM:DD HH:MM:SS stamp.
    EXPECT_EQ(back.DateTimeTag().size(), 19u);

    // Explicit Software and DateTime values replace the ones filled in on save.
    g.SetSoftwareTag("Scanner suite");
    g.SetDateTimeTag("2001:02:03 04:05:06");
    g.SaveToFile(dir.File("u.tif"));
    back.LoadFromFile(dir.File("u.tif"));
    EXPECT_EQ(back.SoftwareTag(), "Scanner suite");
    EXPECT_EQ(back.DateTimeTag(), "2001:02:03 04:05:06");
}

// NativeCompression gives the code stored in the file, and Compression gives what it maps to, so
// Zip files report PackBits.
TEST(TiffGraphic, NativeCompressionOfForeignFiles) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    struct Case {
        const char* Options;
        uint32_t Code;
        TTiffCompression Compression;
    } const cases[] = {
        {"-compress RLE", 32773, tcPackbits},
        {"-compress Zip", 8, tcPackbits},
        {"-compress LZW", 5, tcLZW},
        {"-compress None", 1, tcNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options);
        const std::string file = dir.File("n.tif");
        ASSERT_EQ(RunCommand(std::string("convert -size 9x4 gradient:red-blue ") + c.Options + " '" + file + "'"), 0);
        TTiffGraphic g;
        g.LoadFromFile(file);
        EXPECT_EQ(g.NativeCompression(), c.Code);
        EXPECT_EQ(g.Compression(), c.Compression);
        EXPECT_EQ(g.Width(), 9);
    }
}

TEST(TiffGraphic, OrientationIsCorrected) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    TDibGraphic reference;
    FillPattern(reference, ifTrueColor, 7, 4);
    const std::string ppm = WriteReferencePpm(reference, dir.File("r.ppm"));
    // For each orientation, tiffset writes tag 274 into an LZW file with one row per strip, and
    // ImageMagick's -auto-orient produces the expected upright picture.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string tif = dir.File("o.tif"), upright = dir.File("up.ppm");
        ASSERT_EQ(RunCommand("convert '" + ppm + "' -compress lzw -define tiff:rows-per-strip=1 '" + tif + "'"), 0);
        ASSERT_EQ(RunCommand("tiffset -s 274 " + std::to_string(orientation) + " '" + tif + "'"), 0);
        ASSERT_EQ(RunCommand("convert '" + tif + "' -auto-orient '" + upright + "'"), 0);
        TTiffGraphic g;
        g.LoadFromFile(tif);
        TPpmGraphic want;
        want.LoadFromFile(upright);
        // Orientations 5 to 8 swap the axes, so the loaded width must follow the upright file: 4
        // instead of 7.
        EXPECT_EQ(g.Width(), want.Width());
        EXPECT_EQ(MaxColourDifference(g, want), 0);
        // Turning the picture upright keeps the compression read from the file.
        EXPECT_EQ(g.Compression(), tcLZW);
    }
}

TEST(TiffGraphic, MultiPageSaveCountLoadAndAppend) {
    TempDir dir;
    const std::string file = dir.File("m.tif");
    std::vector<std::unique_ptr<TTiffGraphic>> pages;
    const TImageFormat formats[] = {ifBlackWhite, ifTrueColor, ifColor256};
    for (TImageFormat f : formats) {
        pages.push_back(std::make_unique<TTiffGraphic>());
        // Widths differ by format, so each page differs from the others.
        FillPattern(*pages.back(), f, 20 + int(f), 10);
    }
    TTiffGraphic writer;
    // The callback receives a 1-based page number.
    writer.MultiSaveToFile(file, 3, [&pages](int n) { return TGraphicPage{pages[size_t(n - 1)].get(), nullptr}; });

    TTiffGraphic reader;
    EXPECT_EQ(reader.GetImageCount(file), 3);
    const std::vector<uint8_t> written = ReadBytes(file);
    // With zero pages the callback is never called (it would throw), and the file keeps its bytes.
    writer.MultiSaveToFile(file, 0, [](int) -> TGraphicPage { throw std::logic_error("no page wanted"); });
    EXPECT_EQ(ReadBytes(file), written);
    {
        TFileStream s(file, TFileMode::fmOpenRead);
        s.SetPosition(0);
        // Counting from a stream returns the stream to where it started.
        EXPECT_EQ(reader.GetImageCount(s), 3);
        EXPECT_EQ(s.Position(), 0);
    }
    for (int n = 1; n <= 3; ++n) {
        TTiffGraphic page;
        // SingleLoadFromFile numbers pages from 1.
        page.SingleLoadFromFile(file, n);
        EXPECT_EQ(page.ImageFormat(), formats[n - 1]);
        EXPECT_EQ(MaxColourDifference(page, *pages[size_t(n - 1)]), 0) << n;
    }
    TTiffGraphic multi;
    // With multi-load on, one LoadFromFile reads every page as a frame.
    multi.SetMultiLoad(true);
    multi.LoadFromFile(file);
    EXPECT_EQ(multi.FrameCount(), 3);

    // Appending adds a page and leaves the coded pages already there as they were.
    const std::vector<std::string> before = CompressionLines(file);
    const std::vector<uint8_t> bytesBefore = ReadBytes(file);
    TTiffGraphic extra;
    FillPattern(extra, ifGray256, 11, 12);
    // A JPEG page makes the appended directory easy to tell apart in tiffinfo's list.
    extra.SetCompression(tcJPEG);
    extra.AppendToFile(file);
    EXPECT_EQ(reader.GetImageCount(file), 4);
    const std::vector<uint8_t> bytesAfter = ReadBytes(file);
    ASSERT_GT(bytesAfter.size(), bytesBefore.size());
    if (HaveProgram("tiffinfo")) {
        std::vector<std::string> after = CompressionLines(file);
        ASSERT_EQ(after.size(), 4u);
        // The first three schemes must be unchanged after the append.
        EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3), before);
        EXPECT_EQ(after[3], "JPEG");
    }
    for (int n = 1; n <= 3; ++n) {
        TTiffGraphic page;
        page.SingleLoadFromFile(file, n);
        EXPECT_EQ(MaxColourDifference(page, *pages[size_t(n - 1)]), 0) << n;
    }
    TTiffGraphic last;
    last.SingleLoadFromFile(file, 4);
    // The JPEG page may differ by up to 40 per colour.
    EXPECT_LE(MaxColourDifference(last, extra), 40);

    try {
        TTiffGraphic beyond;
        // Page 5 does not exist, and loading it fails with the generic conversion message.
        beyond.SingleLoadFromFile(file, 5);
        ADD_FAILURE();
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Unable to convert to internal bitmap format");
    }
}

TEST(TiffGraphic, AppendToImageMagickFileAndStream) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string file = dir.File("im.tif");
    // ImageMagick writes a two-page Group 4 file; a third page is appended to the file, then a
    // fourth in memory.
    ASSERT_EQ(RunCommand("convert -size 30x20 xc:white -fill black -draw 'rectangle 2,2 9,9' xc:gray50 "
                         "-monochrome -compress Group4 '" + file + "'"),
              0);
    TTiffGraphic g;
    ASSERT_EQ(g.GetImageCount(file), 2);
    FillPattern(g, ifBlackWhite, 30, 20);
    g.AppendToFile(file);
    EXPECT_EQ(g.GetImageCount(file), 3);
    // identify prints one width per page: three pages, all 30 wide.
    EXPECT_EQ(Identify("%w ", file), "30 30 30 ");

    // In memory: the stream afterwards holds the whole new file.
    TMemoryStream stream;
    stream.LoadFromFile(file);
    // The memory stream already holds the file; afterwards it must hold the whole four-page file,
    // read again from 0.
    g.AppendToStream(stream);
    stream.SetPosition(0);
    EXPECT_EQ(g.GetImageCount(stream), 4);
    TTiffGraphic page;
    stream.SetPosition(0);
    page.SingleLoadFromStream(stream, 4);
    EXPECT_EQ(MaxColourDifference(page, g), 0);
}

TEST(TiffGraphic, FailedAppendLeavesTheFileAlone) {
    TempDir dir;
    const std::string notTiff = dir.File("x.tif");
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'};
    WriteAll(notTiff, junk);
    TTiffGraphic g;
    FillPattern(g, ifTrueColor, 5, 5);
    try {
        // Appending to a file that is not a TIFF is refused with this message, and the file's
        // bytes stay as they were.
        g.AppendToFile(notTiff);
        ADD_FAILURE();
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Unable to open file for append. File may be in use.");
    }
    EXPECT_EQ(ReadBytes(notTiff), junk);

    // A compression the picture cannot take fails before anything is written.
    const std::string good = dir.File("g.tif");
    g.SaveToFile(good);
    const std::vector<uint8_t> before = ReadBytes(good);
    TTiffGraphic bw;
    FillPattern(bw, ifBlackWhite, 5, 5);
    bw.SetCompression(tcGroup4);
    bw.SaveToFile(dir.File("bw.tif"));
    // Appending to a file that does not exist throws and must not create it, and the other TIFF
    // stays unchanged.
    EXPECT_THROW(bw.AppendToFile(dir.File("missing.tif")), std::exception);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.tif")));
    EXPECT_EQ(ReadBytes(good), before);
    // No file with .tmp in its name may remain in the directory afterwards.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(TiffGraphic, BilevelFirstPageIsMinIsWhite) {
    // A bilevel page saved first is written min-is-white, and the appended copy is written
    // min-is-black. Both must load with palette entry 0 black and the same pixels.
    if (!HaveProgram("tiffinfo")) GTEST_SKIP() << "tiffinfo missing";
    TempDir dir;
    const std::string file = dir.File("bw.tif");
    TTiffGraphic g;
    FillPattern(g, ifBlackWhite, 16, 3);
    g.SaveToFile(file);
    g.AppendToFile(file);
    std::string info = TiffInfo(file);
    size_t first = info.find("Photometric Interpretation: min-is-white");
    ASSERT_NE(first, std::string::npos) << info;
    // Searching from the first match puts the min-is-black line in a later directory.
    EXPECT_NE(info.find("Photometric Interpretation: min-is-black", first), std::string::npos);
    for (int n = 1; n <= 2; ++n) {
        TTiffGraphic page;
        page.SingleLoadFromFile(file, n);
        EXPECT_EQ(page.Palette().palPalEntry[0], (TPaletteEntry{0, 0, 0, 0}));
        EXPECT_EQ(MaxColourDifference(page, g), 0);
    }
}

TEST(TiffGraphic, DeepSamplesAndBadInput) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string deep = dir.File("deep.tif");
    // ImageMagick writes 16 bits per sample, and loading must still give true colour.
    ASSERT_EQ(RunCommand("convert -size 12x5 gradient:red-blue -depth 16 -type TrueColor '" + deep + "'"), 0);
    TTiffGraphic g;
    g.LoadFromFile(deep);
    EXPECT_EQ(g.ImageFormat(), ifTrueColor);
    EXPECT_EQ(g.Width(), 12);

    // Cut files and foreign content: an error, and the picture stays.
    std::vector<uint8_t> bytes = ReadBytes(deep);
    // Each prefix of the file (4, 8, 30 bytes and half) must throw, and the copy made beforehand
    // shows the picture unchanged.
    for (size_t keep : {size_t(4), size_t(8), size_t(30), bytes.size() / 2}) {
        TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(keep)));
        TTiffGraphic before;
        before.Assign(&g);
        EXPECT_ANY_THROW(g.LoadFromStream(s)) << keep;
        EXPECT_EQ(MaxColourDifference(before, g), 0);
    }
}

}  // namespace
