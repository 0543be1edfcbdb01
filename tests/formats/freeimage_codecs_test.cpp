// BMP, JPEG, PNG, PNM and ICO through the FreeImage bridge: round trips, files written by
// ImageMagick, the writers' exact bytes and bad input.
#include <gtest/gtest.h>
#include <algorithm>
#include <spng.h>

#include <fstream>
#include <functional>
#include <cstring>
#include <memory>
#include <random>

#include "formats/bitmap_graphic.h"
#include "formats/fallback_decoder.h"
#include "formats/freeimage_bridge.h"
#include "formats/freeimage_test_util.h"
#include "formats/icon_graphic.h"
#include "formats/jpeg_graphic.h"
#include "formats/png_graphic.h"
#include "formats/pcx_test_util.h"
#include "formats/picture_header.h"
#include "formats/ppm_graphic.h"
#include "formats/tiff_graphic.h"
#include "image/errors.h"
#include "image/files.h"
#include "image/format_registry.h"
#include "image/stream.h"
#include "support/test_support.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

using Factory = std::function<std::unique_ptr<TDibGraphic>()>;
// Returns a factory for a fresh T behind the common base. One table row can then build both the
// writer and the reader of a format.
template <class T>
Factory Make() {
    return [] { return std::make_unique<T>(); };
}

// One parameter set: Format is what is written, Loaded what the reader is expected to produce, and
// Tolerance the allowed colour difference.
struct RoundTrip {
    const char* Name;
    Factory Create;
    TImageFormat Format;
    TImageFormat Loaded;  // pixel format read back
    int Tolerance;        // largest channel difference allowed; for lossy formats the mean
};

// Value-parameterised fixture over kRoundTrips.
class FreeImageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Writes a 37x23 picture in one class, reads it back with a fresh instance of the same class, and
// checks size, loaded format and colours.
TEST_P(FreeImageRoundTrip, KeepsSizeFormatAndPixels) {
    const RoundTrip& c = GetParam();
    std::unique_ptr<TDibGraphic> source = c.Create();
    // Only JPEG is treated as lossy. It gets smooth content and is judged by the mean difference;
    // all others get the pattern and are judged by the largest difference.
    const bool lossy = source->ClassType() == GraphicClassOf<TJpegGraphic>();
    if (lossy) FillSmooth(*source, c.Format, 37, 23);
    else FillPattern(*source, c.Format, 37, 23);
    TMemoryStream stream;
    source->SaveToStream(stream);
    // The stream is rewound so the reader starts at the first written byte.
    stream.SetPosition(0);
    std::unique_ptr<TDibGraphic> back = c.Create();
    back->LoadFromStream(stream);
    ASSERT_EQ(back->Width(), 37);
    ASSERT_EQ(back->Height(), 23);
    EXPECT_EQ(back->ImageFormat(), c.Loaded);
    if (lossy) {
        EXPECT_LE(MeanColourDifference(*source, *back), c.Tolerance);
    } else {
        EXPECT_LE(MaxColourDifference(*source, *back), c.Tolerance);
    }
}

// A picture the writers' tests fill with FillPattern.
struct TPictureShape {
    TImageFormat Format;
    int W, H;
};

// PNM has no palette form: 16 greys come back as 256 greys and palette colours as true colour.
// JPEG saves 16 colours as true colour. Only the JPEG rows allow any difference.
const RoundTrip kRoundTrips[] = {
    {"bmp_bw", Make<TBitmapGraphic>(), ifBlackWhite, ifBlackWhite, 0},
    {"bmp_gray16", Make<TBitmapGraphic>(), ifGray16, ifGray16, 0},
    {"bmp_gray256", Make<TBitmapGraphic>(), ifGray256, ifGray256, 0},
    {"bmp_color16", Make<TBitmapGraphic>(), ifColor16, ifColor16, 0},
    {"bmp_color256", Make<TBitmapGraphic>(), ifColor256, ifColor256, 0},
    {"bmp_true", Make<TBitmapGraphic>(), ifTrueColor, ifTrueColor, 0},
    {"png_bw", Make<TPngGraphic>(), ifBlackWhite, ifBlackWhite, 0},
    {"png_gray16", Make<TPngGraphic>(), ifGray16, ifGray16, 0},
    {"png_gray256", Make<TPngGraphic>(), ifGray256, ifGray256, 0},
    {"png_color16", Make<TPngGraphic>(), ifColor16, ifColor16, 0},
    {"png_color256", Make<TPngGraphic>(), ifColor256, ifColor256, 0},
    {"png_true", Make<TPngGraphic>(), ifTrueColor, ifTrueColor, 0},
    {"pnm_bw", Make<TPpmGraphic>(), ifBlackWhite, ifBlackWhite, 0},
    {"pnm_gray16", Make<TPpmGraphic>(), ifGray16, ifGray256, 0},
    {"pnm_gray256", Make<TPpmGraphic>(), ifGray256, ifGray256, 0},
    {"pnm_color16", Make<TPpmGraphic>(), ifColor16, ifTrueColor, 0},
    {"pnm_color256", Make<TPpmGraphic>(), ifColor256, ifTrueColor, 0},
    {"pnm_true", Make<TPpmGraphic>(), ifTrueColor, ifTrueColor, 0},
    {"jpeg_gray256", Make<TJpegGraphic>(), ifGray256, ifGray256, 3},
    {"jpeg_true", Make<TJpegGraphic>(), ifTrueColor, ifTrueColor, 5},
    {"jpeg_color16", Make<TJpegGraphic>(), ifColor16, ifTrueColor, 8},
};

// Each instance is named after the row's Name, such as
// Formats/FreeImageRoundTrip.KeepsSizeFormatAndPixels/png_bw.
INSTANTIATE_TEST_SUITE_P(Formats, FreeImageRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.Name); });

// Binary PNM must give exact colours for every format, whatever it stores them as.
TEST(FreeImageCodecs, PnmBinaryRoundTripsEveryFormat) {
    for (TImageFormat f : {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor}) {
        TPpmGraphic source;
        source.SetMode(pmBinary);
        FillPattern(source, f, 19, 7);
        TMemoryStream stream;
        source.SaveToStream(stream);
        stream.SetPosition(0);
        TPpmGraphic back;
        back.LoadFromStream(stream);
        EXPECT_EQ(MaxColourDifference(source, back), 0) << ImageFormatDescription(f);
    }
}

// Binary maps of one byte per sample are read without FreeImage's reader; the picture must be the
// very one FreeImage makes of the same bytes: format, resolution, palette and every byte of every row.
TEST(FreeImageCodecs, BinaryPnmReadsAsFreeImageReadsIt) {
    // Header is the text between the magic "P5"/"P6" and the samples: spaces, line breaks,
    // comments and the maximum. FromFile cases go through a file stream instead of memory.
    struct Case {
        const char* Name;
        char Kind;
        int W, H;
        const char* Header;  // between magic and pixel data
        bool FromFile = false;  // a big file is read on all cores
    } const cases[] = {
        {"colour", '6', 37, 11, "\n37 11\n255\n"},
        {"colour with comments", '6', 5, 3, "\n# made by hand\n5 # width\n3\n255 "},
        {"grey with row padding", '5', 13, 7, " 13 7 255\n"},
        {"one pixel", '5', 1, 1, "\n1 1\n255\n"},
        {"wider than a block", '6', 400000, 2, "\n400000 2\n255\n"},
        {"big colour file", '6', 2000, 1500, "\n2000 1500\n255\n", true},
        {"big grey file with row padding", '5', 3001, 3000, "\n3001 3000\n255\n", true},
    };
    // Bytes after the samples must be left unread; the file case checks the stream position
    // against them.
    const std::string trailer = "trailing bytes are not pixels";
    test::TempDir dir;
    // A fixed seed makes the random samples the same on every run.
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        std::string bytes = std::string("P") + c.Kind + c.Header;
        // P6 has 3 samples per pixel and P5 one, so 37x11 colour is 1221 bytes. size_t keeps 3001
        // x 3000 and 400000 x 2 products exact.
        const size_t samples = size_t(c.W) * size_t(c.H) * (c.Kind == '6' ? 3 : 1);
        for (size_t i = 0; i < samples; ++i) bytes += char(rng());
        bytes += trailer;
        const std::vector<uint8_t> data(bytes.begin(), bytes.end());

        TPpmGraphic ours;
        // The 2x2 16-colour picture must be replaced entirely by the load: size, format and
        // palette.
        ours.NewImage(2, 2, ifColor16, nullptr, 0, 0);
        std::vector<int> reports;
        ours.OnReadWriteProgress = [&](const void*, uint8_t p) { reports.push_back(p); };
        if (c.FromFile) {
            const std::string name = dir.File("big.pnm");
            // The file is written and closed within this statement, before it is opened for
            // reading.
            std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
            TFileStream a(name, TFileMode::fmOpenRead);
            ours.LoadFromStream(a);
            // After loading, the position must sit on the first trailer byte, i.e. just past the
            // last sample.
            EXPECT_EQ(a.Position(), int64_t(bytes.size() - trailer.size())) << c.Name;
        } else {
            TMemoryStream a(data);
            ours.LoadFromStream(a);
        }
        TPpmGraphic peer;
        TMemoryStream b(data);
        // The reference is FreeImage's own PPM decoding of the same bytes.
        FreeImageLoadFromStream(b, freeimage::fifPpm, 1, nullptr, nullptr, peer, 0);

        ASSERT_EQ(ours.Width(), peer.Width()) << c.Name;
        ASSERT_EQ(ours.Height(), peer.Height()) << c.Name;
        EXPECT_EQ(ours.ImageFormat(), peer.ImageFormat()) << c.Name;
        EXPECT_EQ(ours.XDotsPerInch(), peer.XDotsPerInch()) << c.Name;
        EXPECT_EQ(ours.YDotsPerInch(), peer.YDotsPerInch()) << c.Name;
        EXPECT_EQ(ours.Palette().palNumEntries, peer.Palette().palNumEntries) << c.Name;
        // The whole palette arrays are compared, not just the used entries.
        EXPECT_TRUE(ours.Palette().palPalEntry == peer.Palette().palPalEntry) << c.Name;
        EXPECT_EQ(ours.ImageSize(), peer.ImageSize()) << c.Name;
        EXPECT_EQ(std::memcmp(ours.Bits(), peer.Bits(), ours.ImageSize()), 0) << c.Name;
        // Progress must start at 0, end at 100 and never go down, whichever reader ran.
        ASSERT_GE(reports.size(), 2u) << c.Name;
        EXPECT_EQ(reports.front(), 0) << c.Name;
        EXPECT_EQ(reports.back(), 100) << c.Name;
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end())) << c.Name;
        // The handler must still be set after loading.
        EXPECT_TRUE(bool(ours.OnReadWriteProgress)) << c.Name;
    }
}

// 8-bit grey and RGB PNGs are decoded row by row into the picture, the others by FreeImage; either
// way the picture must be the very one FreeImage makes of the file: format, resolution, palette,
// every byte of every row and the annotation text. ImageMagick's interlaced and 16-bit files too.
TEST(FreeImageCodecs, PngReadsAsFreeImageReadsIt) {
    TempDir dir;
    std::string names;
    // The script writes the PNG variants into the directory and prints their names one per line
    // into names.
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + test::SourceDir() + "/tests/formats/png_variants.py' '" +
                             dir.Path().string() + "'",
                         &names),
              0);
    std::vector<std::string> files;
    // The output is split at each '\n'; a last name without a line feed is not taken.
    for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1)
        files.push_back(names.substr(at, end - at));
    // Interlaced, 16-bit and plain 8-bit files from ImageMagick join the list only when convert
    // exists.
    if (HaveProgram("convert")) {
        ASSERT_EQ(RunCommand("convert -size 40x30 gradient:red-blue -interlace PNG '" + dir.File("adam7.png") + "'"), 0);
        ASSERT_EQ(RunCommand("convert -size 40x30 gradient:red-blue -depth 16 '" + dir.File("deep.png") + "'"), 0);
        ASSERT_EQ(RunCommand("convert -size 40x30 gradient:red-blue -depth 8 '" + dir.File("magick.png") + "'"), 0);
        files.insert(files.end(), {"adam7.png", "deep.png", "magick.png"});
    }
    // The script's files alone must reach 12, since ImageMagick's are optional.
    ASSERT_GE(files.size(), 12u);
    for (const std::string& name : files) {
        TPngGraphic ours;
        ours.NewImage(2, 2, ifColor16, nullptr, 0, 0);
        std::vector<int> reports;
        ours.OnReadWriteProgress = [&](const void*, uint8_t p) { reports.push_back(p); };
        ours.LoadFromFile(dir.File(name));
        TPngGraphic peer;
        TFileStream b(dir.File(name), TFileMode::fmOpenRead);
        // The callback copies FreeImage's "Annotations" comment tag into the reference picture.
        // The annotation text can then be compared like the pixels.
        FreeImageLoadFromStream(
            b, freeimage::fifPng, 1,
            [](TDibGraphic& Graphic, freeimage::TBitmap* Bitmap) {
                std::string text;
                if (Bitmap->GetTag(freeimage::fimdComments, "Annotations", false, text)) Graphic.SetAnnotations(text);
            },
            nullptr, peer, 0);

        ASSERT_EQ(ours.Width(), peer.Width()) << name;
        ASSERT_EQ(ours.Height(), peer.Height()) << name;
        EXPECT_EQ(ours.ImageFormat(), peer.ImageFormat()) << name;
        EXPECT_EQ(ours.XDotsPerInch(), peer.XDotsPerInch()) << name;
        EXPECT_EQ(ours.YDotsPerInch(), peer.YDotsPerInch()) << name;
        EXPECT_EQ(ours.Palette().palNumEntries, peer.Palette().palNumEntries) << name;
        EXPECT_TRUE(ours.Palette().palPalEntry == peer.Palette().palPalEntry) << name;
        ASSERT_EQ(ours.ImageSize(), peer.ImageSize()) << name;
        EXPECT_EQ(std::memcmp(ours.Bits(), peer.Bits(), ours.ImageSize()), 0) << name;
        EXPECT_EQ(ours.Annotations(), peer.Annotations()) << name;
        ASSERT_GE(reports.size(), 2u) << name;
        EXPECT_EQ(reports.front(), 0) << name;
        EXPECT_EQ(reports.back(), 100) << name;
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end())) << name;
    }
}

// info reads the headers of common PNG, JPEG and BMP files itself; it must tell what loading the
// picture gives: size, format and resolution.
TEST(FreeImageCodecs, HeaderReadersTellWhatFreeImageTells) {
    // Each ImageMagick file goes through the matching header reader and then through FreeImage (or
    // a full load). Size, format and both resolutions must agree wherever the header reader
    // accepts the file.
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    // Ours says whether the header reader is expected to accept the file. CMYK JPEG and run-length
    // BMP must be declined.
    const struct {
        const char* Name;
        const char* Options;  // ImageMagick's, on a photo-like picture of 61 x 37
        bool Ours;            // read without FreeImage
    } cases[] = {
        {"rgb.png", "-density 300 -units PixelsPerInch", true},
        {"grey.png", "-colorspace gray -depth 8 -density 40 -units PixelsPerCentimeter", true},
        {"bw.png", "-monochrome", true},
        {"palette.png", "-colors 12 PNG8:", true},
        {"grey-palette.png", "-colorspace gray -colors 5 PNG8:", true},
        {"deep.png", "-depth 16", true},
        {"grey-deep.png", "-colorspace gray -depth 16", true},
        {"alpha.png", "-alpha set -channel A -evaluate set 50% +channel PNG32:", true},
        {"rgb.jpg", "-density 300 -units PixelsPerInch", true},
        {"cm.jpg", "-density 118 -units PixelsPerCentimeter", true},
        {"plain.jpg", "-units Undefined -density 1", true},
        {"grey.jpg", "-colorspace gray", true},
        {"progressive.jpg", "-interlace JPEG -density 96 -units PixelsPerInch", true},
        {"cmyk.jpg", "-colorspace CMYK", false},
        {"rgb.bmp", "-density 150 -units PixelsPerInch", true},
        {"rgb3.bmp", "BMP3:", true},
        {"palette.bmp", "-colors 100 -compress None BMP3:", true},
        {"grey.bmp", "-colorspace gray -type Grayscale -compress None BMP3:", true},
        {"bw.bmp", "-monochrome BMP3:", true},
        {"sixteen.bmp", "-colors 16 -type Palette -depth 4 -compress None BMP3:", true},
        {"rle.bmp", "-colors 100 -compress RLE BMP3:", false},
    };
    for (const auto& c : cases) {
        std::string options = c.Options, prefix;
        // A word ending in a colon is an output format prefix that belongs before the file name.
        // "-colors 12 PNG8:" splits into the options "-colors 12" and the prefix "PNG8:". "BMP3:"
        // with no space before it becomes the whole prefix and leaves no options.
        if (const size_t colon = options.find(':'); colon != std::string::npos) {
            const size_t space = options.rfind(' ', colon);
            prefix = options.substr(space == std::string::npos ? 0 : space + 1);
            options = options.substr(0, space == std::string::npos ? 0 : space);
        }
        const std::string file = dir.File(c.Name);
        // The fractal is seeded, so every run gets the same picture.
        ASSERT_EQ(RunCommand("convert -size 61x37 plasma:fractal -seed 3 " + options + " '" + prefix + file + "'"), 0)
            << c.Name;
        TFileStream stream(file, TFileMode::fmOpenRead);
        const std::string ext = ExtractFileExt(file);
        TDibGraphic::THeader ours, peer;
        // The reader is picked by extension; anything other than .png and .jpg goes to the BMP
        // reader.
        const bool read = ext == ".png" ? ReadPngHeader(stream, ours)
                          : ext == ".jpg" ? ReadJpegHeader(stream, ours)
                                          : ReadBmpHeader(stream, ours);
        EXPECT_EQ(read, c.Ours) << c.Name;
        // Success or not, the header reader must leave the stream where it started, since the
        // FreeImage read below uses the same stream.
        EXPECT_EQ(stream.Position(), 0) << c.Name;
        if (!read) continue;
        // FreeImage's header reading, as info did it; the loaded picture for a header FreeImage
        // does not read itself (BMP version 5).
        const freeimage::TFormat fif =
            ext == ".png" ? freeimage::fifPng : ext == ".jpg" ? freeimage::fifJpeg : freeimage::fifBmp;
        try {
            ASSERT_TRUE(FreeImageReadHeader(stream, fif, 1, peer)) << c.Name;
        } catch (const EVadareduError&) {
            TBitmapGraphic loaded;
            loaded.LoadFromFile(file);
            // A header built from the fully loaded picture, with its fields in THeader order:
            // width, height, format, then horizontal and vertical resolution.
            peer = {loaded.Width(), loaded.Height(), loaded.ImageFormat(), loaded.XDotsPerInch(), loaded.YDotsPerInch()};
        }
        EXPECT_EQ(ours.Width, peer.Width) << c.Name;
        EXPECT_EQ(ours.Height, peer.Height) << c.Name;
        EXPECT_EQ(ours.Format, peer.Format) << c.Name;
        EXPECT_EQ(ours.XDotsPerInch, peer.XDotsPerInch) << c.Name;
        EXPECT_EQ(ours.YDotsPerInch, peer.YDotsPerInch) << c.Name;
    }
    // The python-made variants: grey and RGB with and without resolution, gamma and text, a
    // row of one pixel, a tall picture.
    std::string names;
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + test::SourceDir() + "/tests/formats/png_variants.py' '" +
                             dir.Path().string() + "'",
                         &names),
              0);
    for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string name = names.substr(at, end - at);
        TFileStream stream(dir.File(name), TFileMode::fmOpenRead);
        TDibGraphic::THeader ours, peer;
        // Only the script's files whose names contain "key" must be declined here.
        const bool read = ReadPngHeader(stream, ours);
        EXPECT_EQ(read, name.find("key") == std::string::npos) << name;  // transparency: FreeImage's
        if (!read) continue;
        ASSERT_TRUE(FreeImageReadHeader(stream, freeimage::fifPng, 1, peer)) << name;
        EXPECT_EQ(ours.Width, peer.Width) << name;
        EXPECT_EQ(ours.Height, peer.Height) << name;
        EXPECT_EQ(ours.Format, peer.Format) << name;
        EXPECT_EQ(ours.XDotsPerInch, peer.XDotsPerInch) << name;
        EXPECT_EQ(ours.YDotsPerInch, peer.YDotsPerInch) << name;
    }
}

// Each ImageMagick file must map to the right class by extension and by content, then load with
// the reference's size and colours within the case's tolerance.
TEST(FreeImageCodecs, ReadsFilesWrittenByImageMagick) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    // The core formats plus BMP must be registered for CreateGraphicForFile and
    // GraphicClassFromStream to know every extension below.
    RegisterCoreFormats();
    RegisterBitmapFormatIfMissing();
    TempDir dir;
    TDibGraphic reference;
    FillPattern(reference, ifTrueColor, 41, 17);
    // Every case converts this one 41x17 reference PPM.
    const std::string ppm = WriteReferencePpm(reference, dir.File("ref.ppm"));

    struct Case {
        const char* File;
        const char* Options;
        const char* ClassName;
        TImageFormat Format;
        int Tolerance;
        bool Grey;  // compare against the grey version
    } const cases[] = {
        {"a.bmp", "-type TrueColor", "TBitmapGraphic", ifTrueColor, 0, false},
        {"a.png", "", "TPngGraphic", ifTrueColor, 0, false},
        {"a.jpg", "-quality 95", "TJpegGraphic", ifTrueColor, 40, false},
        {"b.ppm", "", "TPpmGraphic", ifTrueColor, 0, false},
        {"a.tif", "-compress lzw", "TTiffGraphic", ifTrueColor, 0, false},
        {"g.pgm", "-colorspace gray", "TPpmGraphic", ifGray256, 1, true},
        {"g.png", "-colorspace gray -depth 8", "TPngGraphic", ifGray256, 1, true},
        {"g.jpg", "-colorspace gray -quality 95", "TJpegGraphic", ifGray256, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file = dir.File(c.File);
        ASSERT_EQ(RunCommand("convert '" + ppm + "' " + c.Options + " '" + file + "'"), 0);
        std::unique_ptr<TDibGraphic> g = CreateGraphicForFile(file);
        EXPECT_STREQ(g->ClassType()->ClassName(), c.ClassName);
        {
            TFileStream s(file, TFileMode::fmOpenRead);
            // Detection from the stream's bytes must pick the same class as the extension did.
            EXPECT_EQ(GraphicClassFromStream(s), g->ClassType());
        }
        g->LoadFromFile(file);
        ASSERT_EQ(g->Width(), 41);
        ASSERT_EQ(g->Height(), 17);
        EXPECT_EQ(g->ImageFormat(), c.Format);
        // Grey files are compared with ImageMagick's own grey conversion, since the reference is
        // colour.
        if (c.Grey) {
            // Compare against ImageMagick's own grey values.
            TPpmGraphic grey;
            ASSERT_EQ(RunCommand("convert '" + file + "' -depth 8 '" + dir.File("grey.pgm") + "'"), 0);
            grey.LoadFromFile(dir.File("grey.pgm"));
            EXPECT_LE(MaxColourDifference(*g, grey), c.Tolerance);
        } else {
            EXPECT_LE(MaxColourDifference(*g, reference), c.Tolerance);
        }
    }
}

// A PBM must load black first, with pixel colours that agree with ImageMagick's. A palette BMP
// must keep its red and blue, and a 16-bit grey PNG must become 256 greys.
TEST(FreeImageCodecs, ReadsBilevelAndPaletteFilesOfImageMagick) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string pbm = dir.File("a.pbm"), bmp = dir.File("p.bmp"), png = dir.File("p.png");
    ASSERT_EQ(RunCommand("convert -size 13x5 pattern:checkerboard -monochrome '" + pbm + "'"), 0);
    TPpmGraphic bilevel;
    bilevel.LoadFromFile(pbm);
    EXPECT_EQ(bilevel.ImageFormat(), ifBlackWhite);
    EXPECT_EQ(bilevel.Palette().palPalEntry[0], (TPaletteEntry{0, 0, 0, 0}));  // black first
    std::string txt;
    ASSERT_EQ(RunCommand("convert '" + pbm + "' -depth 8 txt:- | grep '^0,0:'", &txt), 0);
    // The first pixel must be black in our picture exactly when ImageMagick's text dump of pixel
    // 0,0 names black or (0,0,0).
    EXPECT_EQ(bilevel.RGB(0, 0).Red == 0, txt.find("black") != std::string::npos || txt.find("(0,0,0)") != std::string::npos);

    // A 10x6 red picture with one blue pixel at (3, 2), saved with a palette.
    ASSERT_EQ(RunCommand("convert -size 10x6 xc:red -fill blue -draw 'point 3,2' -type Palette '" + bmp + "'"), 0);
    TBitmapGraphic palette;
    palette.LoadFromFile(bmp);
    EXPECT_TRUE(IsPaletteFormat(palette.ImageFormat()));  // ImageMagick picks the smallest depth
    EXPECT_EQ(palette.RGB(3, 2), MakeRgb(0, 0, 255));
    EXPECT_EQ(palette.RGB(0, 0), MakeRgb(255, 0, 0));

    // 16 bits per sample: grey 16 bits ends as 256 shades of grey.
    ASSERT_EQ(RunCommand("convert -size 8x8 gradient:black-white -colorspace gray -depth 16 '" + png + "'"), 0);
    TPngGraphic deep;
    deep.LoadFromFile(png);
    EXPECT_EQ(deep.ImageFormat(), ifGray256);
    EXPECT_EQ(deep.Width(), 8);
}

// With the override on, transparent pixels take the background set here (magenta), not the file's
// blue. Opaque pixels keep their colour.
TEST(FreeImageCodecs, TransparentPngIsCompositedOntoTheBackground) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string png = dir.File("alpha.png");
    // Left half fully transparent, right half opaque green; the file names a blue background.
    ASSERT_EQ(RunCommand("convert -size 6x2 xc:none -fill '#00FF00' -draw 'rectangle 3,0 5,1' -background blue "
                         "-define png:color-type=6 '" + png + "'"),
              0);
    TPngGraphic g;
    g.SetBackgroundColor(MakeRgb(255, 0, 255));
    g.SetOverwriteFileBackground(true);
    g.LoadFromFile(png);
    EXPECT_EQ(g.ImageFormat(), ifTrueColor);
    // (0, 0) lies in the transparent left half; (4, 1) lies in the opaque green rectangle.
    EXPECT_EQ(g.RGB(0, 0), MakeRgb(255, 0, 255));
    EXPECT_EQ(g.RGB(4, 1), MakeRgb(0, 255, 0));
}

// Saving with a transparent colour must make pixels of that colour transparent. On reload with a
// background override they show that background, and other pixels are untouched.
TEST(FreeImageCodecs, PngTransparentSaveColour) {
    TPngGraphic g;
    FillPattern(g, ifTrueColor, 5, 4);
    // Pixel (1, 1) is given the colour that will be marked transparent.
    g.SetRGB(1, 1, MakeRgb(10, 20, 30));
    g.SetSaveTransparent(true);
    g.SetTransparentSaveColor(MakeRgb(10, 20, 30));
    TMemoryStream s;
    g.SaveToStream(s);
    s.SetPosition(0);
    TPngGraphic back;
    back.SetBackgroundColor(MakeRgb(1, 2, 3));
    back.SetOverwriteFileBackground(true);
    back.LoadFromStream(s);
    EXPECT_EQ(back.RGB(1, 1), MakeRgb(1, 2, 3));
    EXPECT_EQ(back.RGB(0, 0), g.RGB(0, 0));

    // A palette picture: the entry of that colour becomes transparent.
    TPngGraphic pal;
    FillPattern(pal, ifColor16, 4, 4);
    TRgb key = pal.RGB(2, 0);
    pal.SetSaveTransparent(true);
    pal.SetTransparentSaveColor(key);
    TMemoryStream s2;
    pal.SaveToStream(s2);
    s2.SetPosition(0);
    back.LoadFromStream(s2);
    EXPECT_EQ(back.RGB(2, 0), MakeRgb(1, 2, 3));
    EXPECT_EQ(back.RGB(0, 0), pal.RGB(0, 0));
}

// Assign must carry all four PNG save settings over to the copy.
TEST(FreeImageCodecs, PngSettingsAndInterlacing) {
    TPngGraphic a;
    a.SetCompressionLevel(pcHigh);
    a.SetSaveProgressive(false);
    a.SetSaveTransparent(true);
    a.SetTransparentSaveColor(MakeRgb(1, 2, 3));
    FillPattern(a, ifGray256, 3, 3);
    TPngGraphic b;
    b.Assign(&a);
    EXPECT_EQ(b.CompressionLevel(), pcHigh);
    EXPECT_FALSE(b.SaveProgressive());
    EXPECT_TRUE(b.SaveTransparent());
    EXPECT_EQ(b.TransparentSaveColor(), MakeRgb(1, 2, 3));

    // Interlacing (the default) is Adam7 in the file's header: byte 28 of the IHDR chunk.
    TPngGraphic i;
    FillPattern(i, ifTrueColor, 9, 9);
    TMemoryStream s;
    i.SaveToStream(s);
    // The check that the size exceeds 29 makes sure index 28 exists.
    ASSERT_GT(s.Size(), 29);
    EXPECT_EQ(s.Data()[28], 1);
    i.SetSaveProgressive(false);
    TMemoryStream s2;
    i.SaveToStream(s2);
    EXPECT_EQ(s2.Data()[28], 0);

    // 7 is none of the known levels, so saving must throw this exact message.
    i.SetCompressionLevel(TPngCompressionLevel(7));
    TMemoryStream s3;
    try {
        i.SaveToStream(s3);
        FAIL();
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Internal error: unknown PNG compression level");
    }
}

// The writer filters bands of rows on all cores and compresses them in one stream: every layout,
// with and without Adam7 (whose passes are empty for pictures of one row or column), at each
// level, must read back in libpng and in ImageMagick with the picture's very pixels, and in
// FreeImage as the same picture. Sizes span one band, many bands and one pixel.
TEST(FreeImageCodecs, PngWriterReadsBackInLibpngAndImageMagick) {
    // Every shape, interlaced or not, at each level, must decode exactly in netpbm's pngtopnm, in
    // ImageMagick and in our own reader.
    if (!HaveProgram("pngtopnm") || !HaveProgram("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
    TempDir dir;
    // The shapes include one pixel, a single row, a single column, a large picture, a tall thin
    // one and every palette and grey format.
    const TPictureShape pictures[] = {{ifTrueColor, 1, 1},   {ifTrueColor, 7, 1},       {ifTrueColor, 1, 9},
                                      {ifTrueColor, 37, 23}, {ifTrueColor, 1500, 1100}, {ifTrueColor, 3, 5000},
                                      {ifGray256, 301, 700}, {ifGray16, 13, 11},        {ifBlackWhite, 67, 9},
                                      {ifColor16, 9, 10},    {ifColor256, 33, 700}};
    std::mt19937 rng(5);
    for (const auto& p : pictures) {
        TPngGraphic picture;
        FillPattern(picture, p.Format, p.W, p.H);
        // Every third pixel of true-colour pictures gets random red and green, which breaks up the
        // pattern.
        if (p.Format == ifTrueColor)  // noise, so that every filter has its turn
            for (int y = 0; y < p.H; ++y)
                for (int x = 0; x < p.W; x += 3) picture.SetRGB(x, y, MakeRgb(uint8_t(rng()), uint8_t(rng()), 7));
        for (bool interlaced : {false, true}) {
            for (TPngCompressionLevel level : {pcLow, pcMedium, pcHigh}) {
                // Pictures over 100000 pixels are written only at pcMedium. For example, 1500x1100
                // and 301x700 are skipped at the other levels, while 3x5000 (15000 pixels) is not.
                if (level != pcMedium && p.W * p.H > 100000) continue;
                picture.SetSaveProgressive(interlaced);
                picture.SetCompressionLevel(level);
                const std::string file = dir.File("written.png");
                picture.SaveToFile(file);
                const std::string what = std::string(ImageFormatDescription(p.Format)) + " " + std::to_string(p.W) +
                                         "x" + std::to_string(p.H) + (interlaced ? " Adam7" : "") + " level " +
                                         std::to_string(int(level));
                // Offset 28 is the IHDR interlace byte, as in the settings test.
                EXPECT_EQ(int(test::ReadAll(file)[28]), interlaced ? 1 : 0) << what;
                // pngtopnm's output is brought to plain PPM with a maximum of 255 before
                // comparing.
                EXPECT_EQ(pcxtest::CountDifferences(
                              picture, pcxtest::PeerDecode("pngtopnm '" + file + "' | ppmtoppm | pnmdepth 255")),
                          0)
                    << what;
                EXPECT_EQ(pcxtest::CountDifferences(picture, pcxtest::MagickDecode(file)), 0) << what;
                TPngGraphic back;
                back.LoadFromFile(file);
                EXPECT_EQ(back.ImageFormat(), p.Format) << what;
                EXPECT_EQ(MaxColourDifference(picture, back), 0) << what;
                EXPECT_EQ(back.XDotsPerInch(), picture.XDotsPerInch()) << what;
            }
        }
    }
}

// libpng's default limit of a million rows or columns, which FreeImage keeps, is no limit of PNG
// files: a taller picture (a simulation of a long sheet) is written all the same. libspng, with
// the format's own limits, reads the pixels back.
TEST(FreeImageCodecs, PngBeyondAMillionRows) {
    const struct {
        TImageFormat Format;
        int Width, Height;
    } cases[] = {{ifTrueColor, 3, 1000003}, {ifColor256, 2, 1048576}, {ifBlackWhite, 1000001, 2}};
    for (const auto& c : cases) {
        TPngGraphic g;
        FillPattern(g, c.Format, c.Width, c.Height);
        // The far corner gets the first pixel's colour, so the last pixel of the last row holds a
        // known value.
        g.SetRGB(c.Width - 1, c.Height - 1, g.RGB(0, 0));
        g.SetAnnotations("note");
        TMemoryStream s;
        g.SaveToStream(s);
        const std::vector<uint8_t> bytes = s.Data();
        // The context is freed with spng_ctx_free whichever assertion ends the case.
        std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
        ASSERT_EQ(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()), 0);
        spng_ihdr ihdr{};
        ASSERT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0) << c.Format;
        EXPECT_EQ(ihdr.width, uint32_t(c.Width));
        EXPECT_EQ(ihdr.height, uint32_t(c.Height));
        // Black and white is a grey ramp of two levels: grey in the file, without a palette.
        EXPECT_EQ(ihdr.color_type, c.Format == ifTrueColor    ? SPNG_COLOR_TYPE_TRUECOLOR
                                   : c.Format == ifBlackWhite ? SPNG_COLOR_TYPE_GRAYSCALE
                                                              : SPNG_COLOR_TYPE_INDEXED);
        size_t size = 0;
        // Decoding to 8-bit RGB makes every colour type comparable pixel by pixel as triplets.
        ASSERT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size), 0);
        std::vector<uint8_t> rgb(size);
        ASSERT_EQ(spng_decode_image(ctx.get(), rgb.data(), size, SPNG_FMT_RGB8, 0), 0) << c.Format;
        size_t wrong = 0;
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) {
                // The offset (y * width + x) * 3 is computed in size_t because the decoded buffers
                // are large.
                const uint8_t* p = rgb.data() + (size_t(y) * size_t(c.Width) + size_t(x)) * 3;
                wrong += MakeRgb(p[0], p[1], p[2]) != g.RGB(x, y);
            }
        EXPECT_EQ(wrong, 0u) << c.Format;
        uint32_t texts = 0;
        // The first call, with no array, only counts the text chunks; the second fetches the one
        // chunk.
        ASSERT_EQ(spng_get_text(ctx.get(), nullptr, &texts), 0);
        ASSERT_EQ(texts, 1u);
        spng_text text{};
        ASSERT_EQ(spng_get_text(ctx.get(), &text, &texts), 0);
        EXPECT_STREQ(text.keyword, "Annotations");
        EXPECT_EQ(std::string(text.text, text.length), "note");
    }
}

// The save flags are the quality plus 0x2000 for progressive and 0x20000 for optimised Huffman
// codes; the default is quality 80 alone. Quality is clamped to 1..100.
TEST(FreeImageCodecs, JpegFlagsAndConversion) {
    TJpegGraphic j;
    EXPECT_EQ(j.SaveFlags(), 80);
    j.SetSaveQuality(75);
    j.SetSaveProgressive(true);
    j.SetOptimizedHuffmanCodes(true);
    EXPECT_EQ(j.SaveFlags(), 75 + 0x2000 + 0x20000);
    j.SetSaveQuality(0);
    EXPECT_EQ(j.SaveQuality(), 1);
    j.SetSaveQuality(300);
    EXPECT_EQ(j.SaveQuality(), 100);

    // The file checks below need ImageMagick's identify; without it the test ends here.
    if (!HaveProgram("identify")) return;
    TempDir dir;
    TJpegGraphic grey, colour16;
    FillPattern(grey, ifGray256, 16, 16);
    FillPattern(colour16, ifColor16, 16, 16);
    grey.SaveToFile(dir.File("g.jpg"));
    colour16.SaveToFile(dir.File("c.jpg"));
    // 256 greys are saved as 8-bit grey JPEG, and 16 colours as sRGB at full size.
    EXPECT_EQ(Identify("%[colorspace] %z", dir.File("g.jpg")), "Gray 8");
    EXPECT_EQ(Identify("%[colorspace] %w %h", dir.File("c.jpg")), "sRGB 16 16");
    // The picture being saved is not changed by the conversion.
    EXPECT_EQ(colour16.ImageFormat(), ifColor16);
}

// CanRead must accept a JFIF (APP0) or Exif (APP1) start and refuse anything else. Each check must
// leave the stream where it found it.
TEST(FreeImageCodecs, JpegContentTest) {
    auto check = [](std::vector<uint8_t> bytes) {
        TMemoryStream s(std::move(bytes));
        s.SetPosition(0);
        bool r = TJpegGraphic::CanRead(s);
        EXPECT_EQ(s.Position(), 0);
        return r;
    };
    std::vector<uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    std::vector<uint8_t> exif = {0xFF, 0xD8, 0xFF, 0xE1, 0, 16, 'E', 'x', 'i', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> other = jfif;
    // 0xDB after the start marker is neither APP0 nor APP1, so the stream is refused.
    other[3] = 0xDB;
    EXPECT_TRUE(check(jfif));
    EXPECT_TRUE(check(exif));
    EXPECT_FALSE(check(other));
    EXPECT_FALSE(check({0xFF, 0xD8}));
}

// Plain PBM writes 1 for palette index 0 (black) and 0 for index 1. Row indices 0 1 0 become "1 0
// 1", and 1 1 0 become "0 0 1".
TEST(FreeImageCodecs, PnmWriterBytes) {
    TPpmGraphic bw;
    bw.NewImage(3, 2, ifBlackWhite, nullptr, 0, 0);
    bw.SetPaletteIndex(0, 0, 0);  // black
    bw.SetPaletteIndex(1, 0, 1);
    bw.SetPaletteIndex(2, 0, 0);
    bw.SetPaletteIndex(0, 1, 1);
    bw.SetPaletteIndex(1, 1, 1);
    bw.SetPaletteIndex(2, 1, 0);
    TMemoryStream s;
    bw.SaveToStream(s);
    EXPECT_EQ(std::string(s.Data().begin(), s.Data().end()),
              "P1\n# Created By Vadaredu Image Library\n3 2\n1 0 1 0 0 1\n");

    // P4: a row of 9 pixels takes 2 bytes; no final line feed.
    TPpmGraphic wide;
    wide.SetMode(pmBinary);
    wide.NewImage(9, 1, ifBlackWhite, nullptr, 0, 0);
    for (int x = 0; x < 9; ++x) wide.SetPaletteIndex(x, 0, 1);
    wide.SetPaletteIndex(8, 0, 0);
    TMemoryStream s2;
    wide.SaveToStream(s2);
    std::string p4(s2.Data().begin(), s2.Data().end());
    const std::string head = "P4\n# Created By Vadaredu Image Library\n9 1\n";
    ASSERT_EQ(p4.size(), head.size() + 2);
    EXPECT_EQ(p4.substr(0, head.size()), head);
    EXPECT_EQ(uint8_t(p4[head.size()]), 0x00);
    EXPECT_EQ(uint8_t(p4[head.size() + 1]), 0x80);

    // ASCII lines never exceed 70 characters; 16 greys carry the maximum 15.
    TPpmGraphic grey;
    FillPattern(grey, ifGray16, 60, 3);
    TMemoryStream s3;
    grey.SaveToStream(s3);
    std::string text(s3.Data().begin(), s3.Data().end());
    EXPECT_EQ(text.substr(0, 47), "P2\n# Created By Vadaredu Image Library\n60 3\n15\n");
    std::vector<size_t> lengths;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lengths.push_back(end - start);
    ASSERT_GT(lengths.size(), 6u);
    for (size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_LE(lengths[i], 70u);
        if (i >= 4 && i + 1 < lengths.size()) {
            EXPECT_GE(lengths[i], 68u) << "line " << i << " is filled";
        }
    }
    EXPECT_EQ(text.back(), '\n');
}

// The data offset is 14 + 40 = 54 for true colour and 54 + 16 * 4 = 118 with a 16-entry table. The
// size field at byte 2 is the whole file's length.
TEST(FreeImageCodecs, BmpWriterLayout) {
    TBitmapGraphic rgb, pal;
    FillPattern(rgb, ifTrueColor, 5, 3);
    FillPattern(pal, ifColor16, 5, 3);
    TMemoryStream a, b;
    rgb.SaveToStream(a);
    pal.SaveToStream(b);
    auto u32 = [](const std::vector<uint8_t>& d, int at) {
        return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
    };
    EXPECT_EQ(a.Data()[0], 'B');
    EXPECT_EQ(a.Data()[1], 'M');
    EXPECT_EQ(u32(a.Data(), 10), 54u);
    EXPECT_EQ(u32(a.Data(), 2), a.Data().size());
    EXPECT_EQ(u32(b.Data(), 10), 54u + 16 * 4);
    EXPECT_EQ(u32(b.Data(), 2), b.Data().size());
    if (HaveProgram("identify")) {
        TempDir dir;
        rgb.SaveToFile(dir.File("x.bmp"));
        EXPECT_EQ(Identify("%m %w %h", dir.File("x.bmp")), "BMP3 5 3");
    }
}

// Saving into a stream that already holds 12 bytes must append the very bytes of a save into an
// empty stream. Loading from position 12 must then work.
TEST(FreeImageCodecs, SaveToStreamAfterOtherData) {
    for (const Factory& make : {Make<TPngGraphic>(), Make<TJpegGraphic>(), Make<TBitmapGraphic>(), Make<TTiffGraphic>()}) {
        std::unique_ptr<TDibGraphic> g = make();
        FillPattern(*g, ifTrueColor, 8, 8);
        TMemoryStream alone, after;
        g->SaveToStream(alone);
        after.WriteBuffer("prefix-bytes", 12);
        g->SaveToStream(after);
        SCOPED_TRACE(g->ClassName());
        // TIFF output differs between saves, so only its reload is checked.
        if (g->ClassName() != "TTiffGraphic") {  // TIFF carries the time of saving
            ASSERT_EQ(after.Size(), 12 + alone.Size());
            EXPECT_TRUE(std::equal(alone.Data().begin(), alone.Data().end(), after.Data().begin() + 12));
        }
        after.SetPosition(12);
        std::unique_ptr<TDibGraphic> back = make();
        back->LoadFromStream(after);
        EXPECT_EQ(back->Width(), 8);
        // 60 allows for the JPEG case.
        EXPECT_LE(MaxColourDifference(*g, *back), 60);
    }
}

// A 256-colour icon reads back as true colour with the same colours. A changed directory width
// makes CanRead refuse the stream.
TEST(FreeImageCodecs, IconRoundTripAndContentTest) {
    TIconGraphic icon;
    FillPattern(icon, ifColor256, 32, 32);
    TMemoryStream s;
    icon.SaveToStream(s);
    s.SetPosition(0);
    EXPECT_TRUE(TIconGraphic::CanRead(s));
    TIconGraphic back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.ImageFormat(), ifTrueColor);
    EXPECT_EQ(MaxColourDifference(icon, back), 0);
    TMemoryStream png;
    back.SaveToStream(png);
    // Byte 6 is the first byte of the first directory entry, which holds the width.
    png.Data()[6] = 20;  // a width no icon directory of ours names
    png.SetPosition(0);
    EXPECT_FALSE(TIconGraphic::CanRead(png));
}

// Each damaged or foreign stream must throw and leave the 7x5 256-colour picture as it was.
TEST(FreeImageCodecs, BadInputKeepsThePreviousPicture) {
    struct Case {
        Factory Create;
        std::vector<uint8_t> Bytes;
    };
    // The PNG stops two bytes into the IHDR data. The BMP declares a width of 0x7FFFFFFF at byte
    // 18. The JPEG ends inside its APP0 segment. The PPM declares a width of 99999999.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0};
    std::vector<uint8_t> bmp = {'B', 'M', 0x40, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1};
    std::vector<uint8_t> ppm = {'P', '6', '\n', '9', '9', '9', '9', '9', '9', '9', '9', ' ', '3', '\n'};
    std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    const Case cases[] = {
        {Make<TPngGraphic>(), png},   {Make<TBitmapGraphic>(), bmp}, {Make<TJpegGraphic>(), jpeg},
        {Make<TPpmGraphic>(), ppm},   {Make<TPngGraphic>(), text},   {Make<TPpmGraphic>(), text},
        {Make<TIconGraphic>(), text}, {Make<TBitmapGraphic>(), text},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TDibGraphic> g = c.Create();
        SCOPED_TRACE(g->ClassName());
        FillPattern(*g, ifColor256, 7, 5);
        TDibGraphic before;
        before.Assign(g.get());
        TMemoryStream s(c.Bytes);
        s.SetPosition(0);
        EXPECT_THROW(g->LoadFromStream(s), EVadareduError);
        EXPECT_EQ(g->Width(), 7);
        EXPECT_EQ(g->ImageFormat(), ifColor256);
        EXPECT_EQ(MaxColourDifference(before, *g), 0);
    }
}

// Both headers must be refused with an exception. A BMP too large for the pixel limit must leave
// the picture in place.
TEST(FreeImageCodecs, DamagedIconAndHugeHeadersAreRefused) {
    // An icon entry whose bitmap header names 17408 bits per pixel (found by fuzzing: FreeImage
    // would read past its buffer).
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 4, 0, 0, 22, 0, 0, 0,
                                40, 0, 0, 0, 16, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0x44};
    // The entry's bytes are filled out to the length the directory claims.
    ico.resize(22 + 0x468, 0x55);
    TIconGraphic icon;
    TMemoryStream s(ico);
    EXPECT_THROW(icon.LoadFromStream(s), EVadareduError);

    // A BMP header declaring 100000 x 100000 true-colour pixels.
    TBitmapGraphic small;
    FillPattern(small, ifTrueColor, 2, 2);
    TMemoryStream bmp;
    small.SaveToStream(bmp);
    // Offsets 18 and 22 are width and height. Bytes A0 86 01 make 0x0186A0 = 100000, and the
    // fourth byte stays 0 from the original size of 2.
    for (int at : {18, 22}) {
        bmp.Data()[size_t(at)] = 0xA0;
        bmp.Data()[size_t(at) + 1] = 0x86;
        bmp.Data()[size_t(at) + 2] = 0x01;
    }
    bmp.SetPosition(0);
    try {
        small.LoadFromStream(bmp);
        ADD_FAILURE();
    } catch (const EVadareduError& e) {
        // 100000 x 100000 is 10^10 pixels, above the limit of 2^30.
        EXPECT_EQ(std::string(e.what()), "the header declares 100000 x 100000 pixels, more than the limit of 1,073,741,824 pixels (1 gigapixel)");
    }
    EXPECT_EQ(small.Width(), 2);
}

// Every variant the writer makes, text and binary, read back by netpbm and by ImageMagick with the
// picture's colours: widths that end inside a byte of P4, one row, one column, a row wider than
// the writer's buffer.
TEST(FreeImageCodecs, PnmWrittenReadsBackInNetpbmAndImageMagick) {
    // Each shape in text and binary mode must carry the right magic and read back with no
    // differences.
    if (!HaveProgram("ppmtoppm") || !HaveProgram("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
    TempDir dir;
    const TPictureShape pictures[] = {{ifBlackWhite, 9, 5},  {ifBlackWhite, 64, 3},    {ifGray16, 7, 4},
                                      {ifGray256, 33, 6},    {ifColor256, 13, 5},      {ifTrueColor, 37, 11},
                                      {ifTrueColor, 1, 40},  {ifTrueColor, 40, 1},     {ifBlackWhite, 1, 1},
                                      {ifTrueColor, 400000, 2}};
    for (const auto& p : pictures) {
        for (TPpmMode mode : {pmAscii, pmBinary}) {
            TPpmGraphic picture;
            FillPattern(picture, p.Format, p.W, p.H);
            picture.SetMode(mode);
            const std::string file = dir.File("written.pnm");
            picture.SaveToFile(file);
            const std::string what = std::string(ImageFormatDescription(p.Format)) + " " + std::to_string(p.W) + "x" +
                                     std::to_string(p.H) + (mode == pmBinary ? " binary" : " text");
            const std::string head = test::ReadAll(file).substr(0, 2);
            const bool bilevel = p.Format == ifBlackWhite, grey = p.Format == ifGray16 || p.Format == ifGray256;
            // The magic digit is 1, 2 or 3 for bilevel, grey or colour, plus 3 for binary, so
            // binary colour is "P6".
            EXPECT_EQ(head, std::string("P") + char((bilevel ? '1' : grey ? '2' : '3') + (mode == pmBinary ? 3 : 0)))
                << what;
            EXPECT_EQ(pcxtest::CountDifferences(picture, pcxtest::PeerDecode("ppmtoppm < '" + file + "' | pnmdepth 255")), 0)
                << what;
            // ImageMagick only reads pictures under 100000 pixels, which leaves out the 400000x2
            // row.
            if (p.W * p.H < 100000) {
                // ImageMagick copies the comment line, which the raster reader does not take.
                EXPECT_EQ(pcxtest::CountDifferences(
                              picture, pcxtest::PeerDecode("convert '" + file + "' -strip -depth 8 ppm:- 2>/dev/null")),
                          0)
                    << what;
            }
        }
    }
}

// Plain PBM as netpbm allows it: bits with or without separators, comments, rows over lines.
TEST(FreeImageCodecs, PlainPbmReadsAsNetpbmDoes) {
    if (!HaveProgram("ppmtoppm")) GTEST_SKIP() << "netpbm missing";
    TempDir dir;
    // The cases cover separated bits, bits run together, a comment with bits split across lines
    // and tabs, and everything on one line.
    const char* cases[] = {
        "P1\n5 2\n0 1 1 0 1\n1 0 0 1 0\n",
        "P1\n5 2\n0110110010\n",
        "P1\n# made by hand\n5 2\n011\n01\t10010",
        "P1 9 3 111000111000111000111000111",
    };
    for (const char* text : cases) {
        const std::string file = dir.File("plain.pbm");
        std::ofstream(file, std::ios::binary) << text;
        TPpmGraphic g;
        g.LoadFromFile(file);
        EXPECT_EQ(g.ImageFormat(), ifBlackWhite) << text;
        EXPECT_EQ(pcxtest::CountDifferences(g, pcxtest::PeerDecode("ppmtoppm < '" + file + "'")), 0) << text;
    }
    // Too few bits for the size: a clear error, the picture stays.
    TPpmGraphic g;
    g.NewImage(2, 2, ifGray256, nullptr, 0, 0);
    // 3 x 2 needs 6 bits, and only 5 follow.
    const std::string fewBits = "P1 3 2 0 1 0 1 1\n";
    TMemoryStream s(std::vector<uint8_t>(fewBits.begin(), fewBits.end()));
    try {
        g.LoadFromStream(s);
        ADD_FAILURE() << "no error";
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "the header promises 3 x 2 pixels, the file holds 5");
    }
    EXPECT_EQ(g.Width(), 2);
}

// Every writer must refuse a picture with no image with the same message.
TEST(FreeImageCodecs, SavingAnEmptyPictureFails) {
    for (const Factory& make : {Make<TPngGraphic>(), Make<TJpegGraphic>(), Make<TBitmapGraphic>(), Make<TPpmGraphic>(),
                                Make<TTiffGraphic>()}) {
        std::unique_ptr<TDibGraphic> g = make();
        TMemoryStream s;
        try {
            g->SaveToStream(s);
            ADD_FAILURE() << g->ClassName();
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), "Graphic is empty");
        }
    }
}

// A load PNG rejects is handed to the fallback decoder, positioned at the picture's first byte.
// PNM loads never reach it.
TEST(FreeImageCodecs, FallbackDecoderForRejectedStreams) {
    int calls = 0;
    SetFallbackDecoder([&calls](TStream& Stream, TDibGraphic& Target) {
        ++calls;
        char first = 0;
        Stream.Read(&first, 1);
        // Returning false means the stream is not taken.
        if (first != 'h') return false;  // it sees the stream from the picture's first byte
        Target.NewImage(2, 3, ifTrueColor, nullptr, 0, 0);
        return true;
    });
    TMemoryStream text(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    TPngGraphic png;
    png.LoadFromStream(text);
    EXPECT_EQ(png.Width(), 2);
    EXPECT_EQ(png.Height(), 3);
    EXPECT_EQ(calls, 1);
    // PNM is not a format of the fallback decoder.
    text.SetPosition(0);
    TPpmGraphic ppm;
    // The call count stays 1, so the PPM reader never consulted the fallback.
    EXPECT_THROW(ppm.LoadFromStream(text), EVadareduError);
    EXPECT_EQ(calls, 1);
    // The decoder is cleared so it does not stay set after this test.
    SetFallbackDecoder(nullptr);
}

// Saving reports run from 0 to 100. Loading this PNG reports exactly 0, 80 and 100.
TEST(FreeImageCodecs, LoadProgressRunsFromZeroToHundred) {
    TPngGraphic g;
    FillPattern(g, ifTrueColor, 20, 20);
    TMemoryStream s;
    std::vector<int> seen;
    g.OnReadWriteProgress = [&seen](const void*, uint8_t p) { seen.push_back(p); };
    g.SaveToStream(s);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    seen.clear();
    s.SetPosition(0);
    g.LoadFromStream(s);
    EXPECT_EQ(seen, (std::vector<int>{0, 80, 100}));
}

// Registering the core formats twice must not add duplicates and must keep their order. BMP is
// added only by its own call, once, at the end.
TEST(FormatRegistration, OrderAndIdempotence) {
    UnregisterAllGraphicFormats();
    RegisterCoreFormats();
    RegisterCoreFormats();
    std::vector<std::string> keys;
    for (const TRegisteredFormat& f : RegisteredFormats()) keys.push_back(f.Extension);
    const std::vector<std::string> expected = {"TIF", "TIFF", "PPM", "PGM", "PBM", "PNG", "JPG", "JPEG"};
    ASSERT_GE(keys.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 8), expected);
    EXPECT_EQ(RegisteredFormats()[0].Description, "Tagged Image File Format");
    EXPECT_EQ(RegisteredFormats()[6].Description, "JPEG Interchange Format");
    // Lookups accept a wildcard pattern, a file name or a bare extension in any case; BMP is
    // unknown until it is registered.
    EXPECT_EQ(GraphicClassFromExtension("*.BMP"), nullptr);
    RegisterBitmapFormatIfMissing();
    RegisterBitmapFormatIfMissing();
    size_t bmps = 0;
    // A second RegisterBitmapFormatIfMissing must not add another BMP entry.
    for (const TRegisteredFormat& f : RegisteredFormats()) bmps += f.Extension == "BMP";
    EXPECT_EQ(bmps, 1u);
    EXPECT_EQ(GraphicClassFromExtension("x.JpEg"), GraphicClassOf<TJpegGraphic>());
    EXPECT_EQ(GraphicClassFromExtension("tif"), GraphicClassOf<TTiffGraphic>());
    EXPECT_EQ(RegisteredFormats().back().Description, "Bitmap file");
}

}  // namespace
