/*
 * Tests of the PCX reader and writer, from the run-length coding of single lines up to whole files
 * exchanged with ImageMagick and netpbm. BuildPcx assembles a file in memory from a PcxLayout,
 * encodes the given pixel bytes with PcxEncodeLine and can append a palette trailer made by
 * Trailer. LoadBytes then feeds those bytes to a TPcxGraphic. Failing loads must throw
 * EVadareduError and leave the picture that was loaded before unchanged. The last test checks
 * where the PCX, PCC and DCX entries sit in the format registry and that content detection picks
 * each class.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <cstring>

#include "formats/dcx_graphic.h"
#include "formats/pcx_graphic.h"
#include "formats/pcx_test_util.h"
#include "formats/pdf_graphic.h"
#include "formats/register_formats.h"
#include "image/errors.h"
#include "image/format_registry.h"
#include "image/host_hooks.h"
#include "support/test_support.h"

using namespace tessarin;
using tessarin::test::ReadBytes;
using tessarin::test::RunCommand;
using tessarin::test::TempDir;

namespace {

// Header fields that BuildPcx writes; the defaults give a valid one-pixel, 8-bit, single-plane
// file.
struct PcxLayout {
    uint8_t Version = 5;
    uint8_t BitsPerPixel = 8;
    uint8_t Planes = 1;
    // Picture size in pixels; BuildPcx stores each as its right or bottom edge, that is the size
    // minus 1.
    int Width = 1;
    int Height = 1;
    uint16_t BytesPerLine = 1;
    // Written to offset 68. The one-bit test shows 1 reads as black and white and 2 uses the
    // header's colour map.
    uint16_t PaletteInfo = 1;
    std::array<uint8_t, 48> ColorMap{};
    uint16_t HRes = 0;
    uint16_t VRes = 0;
};

// A PCX file of the layout whose decoded data is Decoded; Tail is appended as it is (palette trailer).
std::vector<uint8_t> BuildPcx(const PcxLayout& L, const std::vector<uint8_t>& Decoded,
                              const std::vector<uint8_t>& Tail = {}) {
    // The header starts as all zeros, so fields the layout does not set stay 0 (the left and top
    // edges at offsets 4 and 6, for one).
    std::vector<uint8_t> f(kPcxHeaderSize, 0);
    // Stores v little-endian at byte offsets at and at + 1.
    auto put16 = [&](size_t at, int v) {
        f[at] = uint8_t(v);
        f[at + 1] = uint8_t(v >> 8);
    };
    // Fixed first bytes: 10 at offset 0, the version, 1 at offset 2 and the bits per pixel;
    // changing offset 0 or 2 makes CanRead reject the file.
    f[0] = 10;
    f[1] = L.Version;
    f[2] = 1;
    f[3] = L.BitsPerPixel;
    put16(8, L.Width - 1);
    put16(10, L.Height - 1);
    put16(12, L.HRes);
    put16(14, L.VRes);
    std::memcpy(&f[16], L.ColorMap.data(), 48);
    f[65] = L.Planes;
    put16(66, L.BytesPerLine);
    put16(68, L.PaletteInfo);
    // PcxEncodeLine appends after the header. Decoded is encoded as a single line, so a run may
    // cross a row boundary.
    PcxEncodeLine(Decoded.data(), Decoded.size(), f);
    f.insert(f.end(), Tail.begin(), Tail.end());
    return f;
}

// Palette trailer: the marker byte followed by 256 RGB triples from Entry, 769 bytes in all.
std::vector<uint8_t> Trailer(uint8_t Marker, const std::function<std::array<uint8_t, 3>(int)>& Entry) {
    std::vector<uint8_t> t{Marker};
    for (int i = 0; i < 256; ++i) {
        auto e = Entry(i);
        t.insert(t.end(), e.begin(), e.end());
    }
    return t;
}

void LoadBytes(TDibGraphic& G, const std::vector<uint8_t>& Bytes) {
    TMemoryStream s(Bytes);
    G.SingleLoadFromStream(s, 1);
}

}  // namespace

// Bytes from 192 up must be escaped as a run of count 1 (193, byte), and one run holds at most 63
// bytes (count byte 255). Each encoded line must decode back to its input.
TEST(PcxEncoding, RunsFollowTheByteRules) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> In;
        std::vector<uint8_t> Out;
    };
    // Example: 64 bytes of 200 give a full run (255, 200), and the 64th byte is escaped as 193,
    // 200 because it is above 191.
    std::vector<Case> cases = {
        {"single high byte is escaped", {192, 5}, {193, 192, 5}},
        {"escape after a literal", {5, 192}, {5, 193, 192}},
        {"64 low bytes split 63 + literal", std::vector<uint8_t>(64, 7), {255, 7, 7}},
        {"64 high bytes split 63 + escaped", std::vector<uint8_t>(64, 200), {255, 200, 193, 200}},
        {"pair becomes a run", {9, 9}, {194, 9}},
        {"63 exactly", std::vector<uint8_t>(63, 0), {255, 0}},
        {"126 is two full runs", std::vector<uint8_t>(126, 1), {255, 1, 255, 1}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        PcxEncodeLine(c.In.data(), c.In.size(), out);
        EXPECT_EQ(out, c.Out) << c.Name;
        std::vector<uint8_t> back(c.In.size());
        // PcxDecode returns the number of bytes it wrote, which must be the whole input length.
        EXPECT_EQ(PcxDecode(out.data(), out.size(), back.data(), back.size()), c.In.size()) << c.Name;
        EXPECT_EQ(back, c.In) << c.Name;
    }
}

// Checks how the decoder handles counts of 0, runs longer than the room left in the output and
// input that stops in the middle of a run.
TEST(PcxDecoding, ZeroRunsLongRunsAndShortData) {
    // A run of count 0 produces nothing.
    std::vector<uint8_t> data = {192, 77, 1, 2};
    std::vector<uint8_t> out(2, 0xEE);
    // 192 is a run of count 0 with value 77, so only the literals 1 and 2 reach the output.
    EXPECT_EQ(PcxDecode(data.data(), data.size(), out.data(), out.size()), 2u);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));

    // A run longer than the room left is cut at the end of the buffer.
    data = {200, 9, 5};
    out.assign(4, 0);
    // 200 asks for 8 copies of 9, but the buffer holds 4. The 5 after the pair is never read.
    EXPECT_EQ(PcxDecode(data.data(), data.size(), out.data(), out.size()), 4u);
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 9, 9, 9}));

    // Data that ends early (also inside a run pair) stops the decoder without reading past it.
    data = {1, 2, 195};
    out.assign(8, 0xEE);
    // 195 starts a run of 3 but has no value byte after it, so only the two literals are written.
    EXPECT_EQ(PcxDecode(data.data(), data.size(), out.data(), out.size()), 2u);
}

// CanRead is called on a stream that starts 3 bytes before the picture. It must judge the header
// there and put the position back to 3 whatever it decides.
TEST(PcxGraphic, CanReadChecksTheHeaderAndKeepsThePosition) {
    struct Case {
        int Offset;
        uint8_t Value;
        bool Expected;
    };
    // Pairs of header offset and value. Offset 1 is the version: 0 and 5 pass, 1 and 6 fail.
    // Offset 0 must be 10, offset 2 must be 1, and offset 3 accepts 2 and 4 but not 3 or 24.
    std::vector<Case> cases = {{1, 5, true},  {1, 0, true},  {1, 1, false}, {1, 6, false},  {0, 11, false},
                               {2, 0, false}, {3, 2, true},  {3, 3, false}, {3, 24, false}, {3, 4, true}};
    PcxLayout l;
    std::vector<uint8_t> good = BuildPcx(l, {0});
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.begin(), 3, 0);  // the picture starts inside a larger stream
        bytes[size_t(3 + c.Offset)] = c.Value;
        TMemoryStream s(bytes);
        s.SetPosition(3);
        EXPECT_EQ(TPcxGraphic::CanRead(s), c.Expected) << "offset " << c.Offset << " value " << int(c.Value);
        EXPECT_EQ(s.Position(), 3);
    }
    // A stream of 100 bytes is rejected and its position is left at 0.
    TMemoryStream shortStream(std::vector<uint8_t>(good.begin(), good.begin() + 100));
    EXPECT_FALSE(TPcxGraphic::CanRead(shortStream));
    EXPECT_EQ(shortStream.Position(), 0);
}

// Each damaged header must throw "Invalid PCX file header" and leave the earlier 3 x 2 picture and
// its pixel (1, 1) as they were.
TEST(PcxGraphic, BrokenHeadersFailAndKeepThePicture) {
    PcxLayout l;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> broken;
    broken.push_back({"short header", std::vector<uint8_t>(100, 10)});
    std::vector<uint8_t> b = BuildPcx(l, {0});
    b[0] = 11;
    broken.push_back({"manufacturer", b});
    // Combinations of bits per pixel and planes that the reader refuses, even though CanRead
    // accepts some of these bit depths on their own.
    for (auto [bpp, planes] : std::vector<std::pair<int, int>>{{2, 1}, {8, 2}, {1, 3}, {4, 4}, {24, 1}}) {
        PcxLayout k;
        k.BitsPerPixel = uint8_t(bpp);
        k.Planes = uint8_t(planes);
        broken.push_back({"bits and planes", BuildPcx(k, {0, 0, 0, 0})});
    }
    b = BuildPcx(l, {0});
    b[8] = 0xFF;  // right edge before the left one
    b[9] = 0xFF;
    // Left edge 5 and right edge 1 give a width below one pixel.
    b[4] = 5;
    b[8] = 1;
    b[9] = 0;
    broken.push_back({"edges", b});

    for (auto& [name, bytes] : broken) {
        TPcxGraphic g;
        g.NewImage(3, 2, ifTrueColor, nullptr, 96, 96);
        g.SetRGB(1, 1, MakeRgb(1, 2, 3));
        try {
            LoadBytes(g, bytes);
            ADD_FAILURE() << name << ": no error";
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), "Invalid PCX file header") << name;
        }
        EXPECT_EQ(g.Width(), 3) << name;
        EXPECT_EQ(g.RGB(1, 1), MakeRgb(1, 2, 3)) << name;
    }
}

// An 8-bit, single-plane picture whose palette comes from a trailer. The trailer is used only for
// version 5 with marker 12, or for version 2 with marker 10 read as six-bit values. In every other
// case the palette reads as black.
TEST(PcxGraphic, PalettesOfTheEightBitLayout) {
    PcxLayout l;
    l.Width = 4;
    l.Height = 2;
    l.BytesPerLine = 4;
    std::vector<uint8_t> pixels = {0, 1, 2, 255, 10, 20, 128, 64};
    // Entry i is (i, 255 - i, i / 2); for example index 10 gives (10, 245, 5).
    auto colour = [](int i) { return std::array<uint8_t, 3>{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)}; };
    auto grey = [](int i) { return std::array<uint8_t, 3>{uint8_t(i), uint8_t(i), uint8_t(i)}; };
    // Six-bit values are multiplied by 4 when read: entry 5 holds (5, 58, 1) and reads as (20,
    // 232, 4).
    auto sixBit = [](int i) { return std::array<uint8_t, 3>{uint8_t(i % 64), uint8_t(63 - i % 64), 1}; };

    struct Case {
        const char* Name;
        uint8_t Version;
        std::vector<uint8_t> Tail;
        TImageFormat Format;
        std::function<TRgb(int)> Expected;
    };
    // A trailer whose entries all have equal channels (grey) loads as ifGray256; otherwise the
    // format is ifColor256.
    std::vector<Case> cases = {
        {"marker 12", 5, Trailer(12, colour), ifColor256,
         [&](int i) { auto c = colour(i); return MakeRgb(c[0], c[1], c[2]); }},
        {"grey ramp", 5, Trailer(12, grey), ifGray256, [](int i) { return MakeRgb(uint8_t(i), uint8_t(i), uint8_t(i)); }},
        {"marker 10 is six-bit", 2, Trailer(10, sixBit), ifColor256,
         [&](int i) { auto c = sixBit(i); return MakeRgb(uint8_t(c[0] * 4), uint8_t(c[1] * 4), 4); }},
        {"no trailer", 5, {}, ifColor256, [](int) { return MakeRgb(0, 0, 0); }},
        {"version 3 ignores the trailer", 3, Trailer(12, colour), ifColor256, [](int) { return MakeRgb(0, 0, 0); }},
        {"wrong marker", 5, Trailer(11, colour), ifColor256, [](int) { return MakeRgb(0, 0, 0); }},
    };
    for (const Case& c : cases) {
        l.Version = c.Version;
        TPcxGraphic g;
        LoadBytes(g, BuildPcx(l, pixels, c.Tail));
        // ASSERT stops the test at the first wrong format, because the pixel checks below would
        // only repeat that failure.
        ASSERT_EQ(g.ImageFormat(), c.Format) << c.Name;
        ASSERT_EQ(g.Width(), 4);
        ASSERT_EQ(g.Height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                int index = pixels[size_t(y * 4 + x)];
                EXPECT_EQ(g.PaletteIndex(x, y), index) << c.Name;
                EXPECT_EQ(g.RGB(x, y), c.Expected(index)) << c.Name << " index " << index;
            }
    }
}

// The same sixteen-colour picture is stored twice, once as 4 bits per pixel in one plane and once
// as 1 bit per pixel in four planes. Both must load to the same indexes and the same 16-entry
// header palette.
TEST(PcxGraphic, SixteenColourLayoutsAndTheirPalettes) {
    // Pixel indexes 0..15 then 15..0 on two rows, in a 4-bit packed and a four-plane file.
    std::vector<int> indexes;
    for (int i = 0; i < 16; ++i) indexes.push_back(i);
    for (int i = 15; i >= 0; --i) indexes.push_back(i);
    const int width = 16, height = 2;

    std::vector<uint8_t> packed;
    // Two indexes per byte, the first in the high nibble: 0, 1 gives 0x01 and 14, 15 gives 0xEF.
    for (size_t i = 0; i < indexes.size(); i += 2) packed.push_back(uint8_t(indexes[i] << 4 | indexes[i + 1]));
    // Four planes: plane k carries bit k of each index, 8 pixels per byte.
    std::vector<uint8_t> planar;
    // Each row holds plane 0, then planes 1 to 3, each 2 bytes, with the leftmost pixel in bit
    // 0x80. Example: row 0, plane 0, byte 0 takes bit 0 of indexes 0 to 7 and gives 0x55.
    for (int y = 0; y < height; ++y)
        for (int k = 0; k < 4; ++k)
            for (int byte = 0; byte < 2; ++byte) {
                uint8_t v = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if ((indexes[size_t(y * width + byte * 8 + bit)] >> k) & 1) v |= uint8_t(0x80 >> bit);
                planar.push_back(v);
            }

    for (bool grey : {false, true}) {
        PcxLayout l;
        l.Width = width;
        l.Height = height;
        for (int i = 0; i < 16; ++i) {
            // With grey set, entry i has all three channels at 17 * i (0 to 255), which the reader
            // reports as ifGray16. The colour map gives ifColor16.
            l.ColorMap[size_t(3 * i)] = uint8_t(grey ? 17 * i : 16 * i);
            l.ColorMap[size_t(3 * i + 1)] = uint8_t(grey ? 17 * i : 255 - 16 * i);
            l.ColorMap[size_t(3 * i + 2)] = uint8_t(grey ? 17 * i : 3 * i);
        }
        PcxLayout packedLayout = l, planarLayout = l;
        packedLayout.BitsPerPixel = 4;
        // 16 pixels of 4 bits fill 8 bytes per line; in the planar file each plane needs 16 / 8 =
        // 2 bytes.
        packedLayout.BytesPerLine = 8;
        planarLayout.BitsPerPixel = 1;
        planarLayout.Planes = 4;
        planarLayout.BytesPerLine = 2;
        for (auto [name, bytes] : {std::pair{"packed", BuildPcx(packedLayout, packed)},
                                   std::pair{"planes", BuildPcx(planarLayout, planar)}}) {
            TPcxGraphic g;
            LoadBytes(g, bytes);
            EXPECT_EQ(g.ImageFormat(), grey ? ifGray16 : ifColor16) << name;
            EXPECT_EQ(g.Palette().palNumEntries, 16);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    int i = indexes[size_t(y * width + x)];
                    EXPECT_EQ(g.PaletteIndex(x, y), i) << name << " x " << x << " y " << y;
                    EXPECT_EQ(g.RGB(x, y), MakeRgb(l.ColorMap[size_t(3 * i)], l.ColorMap[size_t(3 * i + 1)],
                                                   l.ColorMap[size_t(3 * i + 2)]));
                }
        }
    }
}

// A 10-pixel row of one bit per pixel: 0xA5 0x40 gives the bits 1010010101, and a 1 bit selects
// entry 1. With PaletteInfo 1 that reads as white on black. The header resolution becomes the dots
// per inch.
TEST(PcxGraphic, OneBitPalettesAndResolution) {
    PcxLayout l;
    l.BitsPerPixel = 1;
    l.Width = 10;
    l.Height = 1;
    l.BytesPerLine = 2;
    l.HRes = 300;
    l.VRes = 200;
    l.ColorMap[0] = 200;  // entry 0 red-ish, entry 1 blue-ish
    l.ColorMap[5] = 150;
    std::vector<uint8_t> row = {0xA5, 0x40};  // 1010 0101 01

    l.PaletteInfo = 1;  // black and white, whatever the map holds
    TPcxGraphic g;
    LoadBytes(g, BuildPcx(l, row));
    EXPECT_EQ(g.ImageFormat(), ifBlackWhite);
    EXPECT_EQ(g.XDotsPerInch(), 300);
    EXPECT_EQ(g.YDotsPerInch(), 200);
    EXPECT_EQ(g.RGB(0, 0), MakeRgb(255, 255, 255));
    EXPECT_EQ(g.RGB(1, 0), MakeRgb(0, 0, 0));
    EXPECT_EQ(g.RGB(9, 0), MakeRgb(255, 255, 255));

    l.PaletteInfo = 2;  // the header's colour map
    l.HRes = l.VRes = 0;
    // The same picture object is loaded again, so the format, resolution and colours below come
    // from the second file.
    LoadBytes(g, BuildPcx(l, row));
    EXPECT_EQ(g.ImageFormat(), ifBlackWhite);
    // A resolution of 0 in the header falls back to ScreenDotsPerInch.
    EXPECT_EQ(g.XDotsPerInch(), ScreenDotsPerInch());
    EXPECT_EQ(g.RGB(1, 0), MakeRgb(200, 0, 0));
    // Pixel 1 has bit 0 and takes entry 0 (200, 0, 0); pixel 0 has bit 1 and takes entry 1, whose
    // blue byte is ColorMap[5] = 150.
    EXPECT_EQ(g.RGB(0, 0), MakeRgb(0, 0, 150));
}

TEST(PcxGraphic, DataShorterThanTheHeaderPromisesFailsAndKeepsThePicture) {
    PcxLayout l;
    l.Width = 3;
    l.Height = 2;
    l.Planes = 3;
    l.BytesPerLine = 3;
    std::vector<uint8_t> data = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
    // Three planes of 3 bytes make 9 bytes per row. All 18 values are distinct and below 192, so
    // each is encoded as a single byte, and cutting 9 bytes leaves exactly one row.
    std::vector<uint8_t> truncated = BuildPcx(l, data);
    truncated.resize(truncated.size() - 9);  // the second row's planes are missing

    // A header that promises a large picture and holds one row of data.
    PcxLayout big = l;
    big.Width = 4000;
    big.Height = 3000;
    big.BytesPerLine = 4000;
    // 4000 x 3000 x 3 planes promises 36,000,000 bytes. The single row of 12000 bytes of 77
    // encodes as 190 full runs plus one run of 30, which is 191 pairs or 382 bytes, the figure the
    // error message quotes.
    std::vector<uint8_t> oneRow = BuildPcx(big, std::vector<uint8_t>(3 * 4000, 77));

    // Bytes per line too few for the width (0 in a damaged file).
    PcxLayout noBytes = l;
    noBytes.BytesPerLine = 0;
    std::vector<uint8_t> zeroLine = BuildPcx(noBytes, {});

    // Each case has the exact message it must raise. The truncated and oversized cases are checked
    // without the "Invalid PCX file header" prefix that the zero-width line carries.
    const struct {
        const char* Name;
        const std::vector<uint8_t>* Bytes;
        const char* Message;
    } cases[] = {
        {"truncated rows", &truncated, "the pixel data ends after 1 of 2 rows"},
        {"header far larger than the data", &oneRow,
         "the header promises 4000 x 3000 pixels (36,000,000 bytes), more than the 382 bytes of data in the file can hold"},
        {"bytes per line 0", &zeroLine, "Invalid PCX file header (0 bytes per line cannot hold a row of 3 pixels)"},
    };
    for (const auto& c : cases) {
        TPcxGraphic g;
        g.NewImage(2, 2, ifGray256, nullptr, 96, 96);
        try {
            LoadBytes(g, *c.Bytes);
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), c.Message) << c.Name;
        }
        // The picture set up before the load (2 x 2, ifGray256) must survive the failure.
        EXPECT_EQ(g.Width(), 2) << c.Name;
        EXPECT_EQ(g.ImageFormat(), ifGray256) << c.Name;
    }
}

// The writer stores true colour as 8 bits in 3 planes, and reading the file back must give the
// same scan lines and resolution.
TEST(PcxGraphic, WritesTwentyFourBitFilesWeReadBack) {
    TPcxGraphic g;
    pcxtest::MakeColourPattern(g, 37, 23);
    TMemoryStream s;
    g.SaveToStream(s);
    const std::vector<uint8_t>& b = s.Data();
    ASSERT_GT(b.size(), size_t(kPcxHeaderSize));
    std::vector<uint8_t> header(b.begin(), b.begin() + kPcxHeaderSize);
    std::vector<uint8_t> expected(kPcxHeaderSize, 0);
    // Manufacturer 10, version 5, encoding 1, 8 bits per pixel.
    expected[0] = 10, expected[1] = 5, expected[2] = 1, expected[3] = 8;
    // Right edge 37 - 1 = 36, bottom edge 23 - 1 = 22, then the 150 x 75 resolution of the
    // pattern; none of these values needs a high byte.
    expected[8] = 36, expected[10] = 22, expected[12] = 150, expected[14] = 75;
    // 3 planes and 37 bytes per plane line, one byte per pixel. All other header bytes,
    // palette-type field included, must be zero.
    expected[65] = 3, expected[66] = 37;
    EXPECT_EQ(header, expected);

    TPcxGraphic back;
    s.SetPosition(0);
    back.SingleLoadFromStream(s, 1);
    ASSERT_EQ(back.ImageFormat(), ifTrueColor);
    EXPECT_EQ(back.XDotsPerInch(), 150);
    EXPECT_EQ(back.YDotsPerInch(), 75);
    ASSERT_EQ(back.ImageSize(), g.ImageSize());
    // Compares 37 * 3 bytes of each scan line.
    for (int y = 0; y < g.Height(); ++y) EXPECT_EQ(std::memcmp(back.ScanLine(y), g.ScanLine(y), 37 * 3), 0) << y;
}

// The expected data for 1 x 2 pixels: row 0 is 1, then 200 escaped as 193 200, then 3. Row 1 is 4,
// 5, then 255 escaped.
TEST(PcxGraphic, OnePixelWideRowsEncodeEachPlaneOnItsOwn) {
    TPcxGraphic g;
    g.NewImage(1, 2, ifTrueColor, nullptr, 72, 72);
    g.SetRGB(0, 0, MakeRgb(1, 200, 3));
    g.SetRGB(0, 1, MakeRgb(4, 5, 255));
    TMemoryStream s;
    g.SaveToStream(s);
    std::vector<uint8_t> data(s.Data().begin() + kPcxHeaderSize, s.Data().end());
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 193, 200, 3, 4, 5, 193, 255}));
}

// A black-and-white picture and a 256-colour palette picture are both written as 8 bits in 3
// planes (offsets 3 and 65). Read back they are true colour with the same RGB value at each pixel.
TEST(PcxGraphic, PalettePicturesAreWrittenInTrueColour) {
    TPcxGraphic bw;
    bw.NewImage(9, 3, ifBlackWhite, nullptr, 96, 96);
    bw.Fill(MakeRgb(255, 255, 255));
    bw.SetPaletteIndex(4, 1, 0);
    TPcxGraphic pal;
    TMaxLogPalette p{};
    p.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) p.palPalEntry[size_t(i)] = TPaletteEntry{uint8_t(i), uint8_t(i * 7), 99, 0};
    pal.NewImage(5, 4, ifColor256, &p, 96, 96);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) pal.SetPaletteIndex(x, y, x * 50 + y);

    // Offset 3 holds the bits per pixel and offset 65 the planes.
    for (TPcxGraphic* g : {&bw, &pal}) {
        TMemoryStream s;
        g->SaveToStream(s);
        EXPECT_EQ(s.Data()[3], 8);
        EXPECT_EQ(s.Data()[65], 3);
        TPcxGraphic back;
        s.SetPosition(0);
        back.SingleLoadFromStream(s, 1);
        EXPECT_EQ(back.ImageFormat(), ifTrueColor);
        for (int y = 0; y < g->Height(); ++y)
            for (int x = 0; x < g->Width(); ++x) EXPECT_EQ(back.RGB(x, y), g->RGB(x, y));
    }
}

// An empty picture and a picture 65536 pixels wide must both fail to save. One byte per pixel per
// plane would need 65536 bytes per line, one more than the 16-bit field can hold.
TEST(PcxGraphic, SavingEmptyOrTooWidePicturesFails) {
    TPcxGraphic g;
    TMemoryStream s;
    EXPECT_THROW(g.SaveToStream(s), EVadareduError);
    g.NewImage(65536, 1, ifBlackWhite, nullptr, 0, 0);
    EXPECT_THROW(g.SaveToStream(s), EVadareduError);
    // The stream is still empty, so neither failure wrote a partial header.
    EXPECT_EQ(s.Size(), 0);
}

// Files written by the peers: ImageMagick for 1, 8 and 24 bits, netpbm for 1-bit and the 16-colour layouts.
TEST(PcxPeers, ReadsFilesOfImageMagickAndNetpbm) {
    // The test needs ImageMagick and the netpbm pair ppmtopcx and pcxtoppm; without them it is
    // skipped, not failed.
    if (!pcxtest::HaveMagick() || !tessarin::test::HaveProgram("ppmtopcx") || !tessarin::test::HaveProgram("pcxtoppm"))
        GTEST_SKIP() << "peers missing";
    TempDir dir;
    TPcxGraphic source;
    pcxtest::MakeColourPattern(source, 37, 23);
    const std::string ppm = dir.File("src.ppm");
    pcxtest::WritePpm(source, ppm);
    // Sources for the netpbm cases: a 16-colour version without dithering and a thresholded
    // bitmap.
    ASSERT_EQ(RunCommand("convert '" + ppm + "' +dither -colors 16 '" + dir.File("src16.ppm") + "'"), 0);
    ASSERT_EQ(RunCommand("convert '" + ppm + "' -threshold 50% '" + dir.File("src.pbm") + "'"), 0);

    struct Case {
        const char* Name;
        std::string Command;
        int BitsPerPixel;
        int Planes;
        std::vector<TImageFormat> Formats;
    };
    const std::string q = "'";
    std::vector<Case> cases = {
        {"magick 24-bit", "convert " + q + ppm + q + " -type TrueColor", 8, 3, {ifTrueColor}},
        {"magick 8-bit", "convert " + q + ppm + q + " +dither -colors 200 -type Palette", 8, 1, {ifColor256}},
        {"magick 1-bit", "convert " + q + ppm + q + " -threshold 50% -remap pattern:gray50", 1, 1, {ifBlackWhite}},
        {"netpbm 1-bit", "ppmtopcx " + q + dir.File("src.pbm") + q, 1, 1, {ifBlackWhite}},
        {"netpbm 4-bit", "ppmtopcx -packed " + q + dir.File("src16.ppm") + q, 4, 1, {ifColor16, ifGray16}},
        {"netpbm 4 planes", "ppmtopcx -planes 4 " + q + dir.File("src16.ppm") + q, 1, 4, {ifColor16, ifGray16}},
        {"netpbm 8-bit", "ppmtopcx -8bit " + q + dir.File("src16.ppm") + q, 8, 1, {ifColor256, ifGray256}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string file = dir.File("peer" + std::to_string(n++) + ".pcx");
        // convert takes the output file as its last argument, while ppmtopcx writes to standard
        // output, which is redirected into the file.
        std::string cmd = c.Command.rfind("convert", 0) == 0 ? c.Command + " '" + file + "'"
                                                              : c.Command + " > '" + file + "' 2>/dev/null";
        ASSERT_EQ(RunCommand(cmd), 0) << cmd;
        std::vector<uint8_t> bytes = ReadBytes(file);
        ASSERT_GT(bytes.size(), 70u);
        // Bytes 3 and 65 are checked first so that a peer writing another layout fails here
        // instead of sending the comparison down a reader path other than the one meant.
        ASSERT_EQ(bytes[3], c.BitsPerPixel) << c.Name << ": the peer wrote another layout";
        ASSERT_EQ(bytes[65], c.Planes) << c.Name << ": the peer wrote another layout";

        TPcxGraphic g;
        g.LoadFromFile(file);
        EXPECT_NE(std::find(c.Formats.begin(), c.Formats.end(), g.ImageFormat()), c.Formats.end()) << c.Name;
        // ImageMagick 6 reads and writes one-bit files with 1 as black, against the header's colour map
        // (entry 0 black); netpbm follows the map, and so do we.
        pcxtest::Raster peer = c.BitsPerPixel * c.Planes == 1
                                   ? pcxtest::PeerDecode("pcxtoppm '" + file + "' 2>/dev/null")
                                   : pcxtest::MagickDecode(file);
        // For one-bit files the reference is pcxtoppm; every other layout is compared with
        // ImageMagick's decoding.
        EXPECT_EQ(pcxtest::CountDifferences(g, peer), 0) << c.Name;
        if (c.BitsPerPixel * c.Planes == 4) {
            // Sixteen colours survive exactly: compare against the source too.
            pcxtest::Raster src = pcxtest::PeerDecode("convert '" + dir.File("src16.ppm") + "' -depth 8 ppm:-");
            EXPECT_EQ(pcxtest::CountDifferences(g, src), 0) << c.Name;
        }
    }
}

// Files written in colour, black and white and 8-bit grey must decode in ImageMagick to exactly
// the pixels that were saved.
TEST(PcxPeers, ImageMagickReadsWhatWeWrite) {
    if (!pcxtest::HaveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    TPcxGraphic colour;
    pcxtest::MakeColourPattern(colour, 61, 17);
    TPcxGraphic bw;
    bw.NewImage(13, 7, ifBlackWhite, nullptr, 0, 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) bw.SetPaletteIndex(x, y, (x * y + x) % 3 == 0);
    TPcxGraphic grey;
    grey.NewImage(300, 2, ifGray256, nullptr, 0, 0);
    // 300 pixels wide so that indexes wrap past 255. Each column sets only one of the two rows,
    // and the other keeps what NewImage left there.
    for (int x = 0; x < 300; ++x) grey.SetPaletteIndex(x, x % 2, x % 256);

    for (auto [name, g] : {std::pair{"colour", &colour}, std::pair{"bw", &bw}, std::pair{"grey", &grey}}) {
        std::string file = dir.File(std::string(name) + ".pcx");
        g->SaveToFile(file);
        EXPECT_EQ(pcxtest::CountDifferences(*g, pcxtest::MagickDecode(file)), 0) << name;
    }
}

// After RegisterCoreFormats, the four entries right after JPEG must be PDF, PCX, PCC and DCX in
// that order, with these descriptions and classes.
TEST(PcxRegistration, PdfPcxPccAndDcxFollowJpeg) {
    RegisterCoreFormats();
    const std::vector<TRegisteredFormat>& formats = RegisteredFormats();
    auto jpeg = std::find_if(formats.begin(), formats.end(), [](const TRegisteredFormat& f) { return f.Extension == "JPEG"; });
    ASSERT_NE(jpeg, formats.end());
    // At least JPEG plus four more entries, so the loop below stays inside the list.
    ASSERT_GE(formats.end() - jpeg, 5);
    const std::vector<std::tuple<std::string, std::string, TDibGraphicClass>> expected = {
        {"PDF", "Portable Document Format", GraphicClassOf<TPdfGraphic>()},
        {"PCX", "ZSoft PC Paintbrush", GraphicClassOf<TPcxGraphic>()},
        {"PCC", "ZSoft PC Paintbrush", GraphicClassOf<TPcxGraphic>()},
        {"DCX", "Multipage PCX file", GraphicClassOf<TDcxGraphic>()},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        // Entry i of the expected list sits i + 1 places after JPEG.
        const TRegisteredFormat& f = *(jpeg + 1 + std::ptrdiff_t(i));
        EXPECT_EQ(f.Extension, std::get<0>(expected[i]));
        EXPECT_EQ(f.Description, std::get<1>(expected[i]));
        EXPECT_EQ(f.GraphicClass, std::get<2>(expected[i]));
    }
    // The extension lookup maps a ".pcc" name to the PCX class.
    EXPECT_EQ(GraphicClassFromExtension("scan.pcc"), GraphicClassOf<TPcxGraphic>());

    // The content test finds each class.
    TPcxGraphic g;
    g.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
    TMemoryStream pcx, dcx;
    g.SaveToStream(pcx);
    TDcxGraphic d;
    d.Assign(&g);
    d.SaveToStream(dcx);
    // Only the first bytes of a PDF file are given, since content detection reads just the start
    // of the stream.
    TMemoryStream pdf(std::vector<uint8_t>{'%', 'P', 'D', 'F', '-', '1'});
    pcx.SetPosition(0);
    dcx.SetPosition(0);
    // Both written streams are rewound first, so detection reads from their first byte.
    EXPECT_EQ(GraphicClassFromStream(pcx), GraphicClassOf<TPcxGraphic>());
    EXPECT_EQ(GraphicClassFromStream(dcx), GraphicClassOf<TDcxGraphic>());
    EXPECT_EQ(GraphicClassFromStream(pdf), GraphicClassOf<TPdfGraphic>());
}
