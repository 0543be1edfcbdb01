// Packed DIBs: import with grey detection and bilevel normalisation, export, BMP framing.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/bitmap_graphic.h"
#include "formats/freeimage_test_util.h"
#include "image/dib_exchange.h"
#include "image/errors.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// A packed DIB with the given header fields, colour table (B, G, R, 0 quads) and pixel bytes.
TDibHandle MakeDib(int W, int H, int Bits, const std::vector<TRgb>& Table, const std::vector<uint8_t>& Pixels,
                   uint32_t Compression = 0, int32_t PelsPerMetre = 3780) {
    // The 40-byte header is copied raw, so every field read back comes from these assignments.
    // biSizeImage is the byte count actually supplied, which lets a case hand over fewer pixel
    // bytes than the rows need. biClrUsed is the table length, so an empty table gives 0.
    TBitmapInfoHeader h{};
    h.biSize = 40;
    h.biWidth = W;
    h.biHeight = H;
    h.biPlanes = 1;
    h.biBitCount = uint16_t(Bits);
    h.biCompression = Compression;
    h.biSizeImage = uint32_t(Pixels.size());
    h.biXPelsPerMeter = h.biYPelsPerMeter = PelsPerMetre;
    h.biClrUsed = uint32_t(Table.size());
    // The block is the header, then 4 bytes per table entry, then the pixel bytes. For example, an
    // 8-bit DIB with a 256-entry table and 8 pixel bytes is 40 + 1024 + 8 = 1072 bytes long.
    TDibHandle dib(40 + 4 * Table.size() + Pixels.size());
    std::memcpy(dib.data(), &h, 40);
    if (!Table.empty()) std::memcpy(dib.data() + 40, Table.data(), 4 * Table.size());
    if (!Pixels.empty()) std::memcpy(dib.data() + 40 + 4 * Table.size(), Pixels.data(), Pixels.size());
    return dib;
}

// Builds N evenly spaced greys from 0 to 255 with the step i * 255 / (N - 1), so N = 16 gives
// steps of 17. N must be at least 2, or the division is by zero.
std::vector<TRgb> GreyTable(int N) {
    std::vector<TRgb> t;
    for (int i = 0; i < N; ++i) t.push_back(MakeRgb(uint8_t(i * 255 / (N - 1)), uint8_t(i * 255 / (N - 1)), uint8_t(i * 255 / (N - 1))));
    return t;
}

// An 8- or 4-bit DIB whose table holds only greys must load as a grey format. The same table with
// one entry changed to red must load as the matching colour format, keeping that entry.
TEST(DibExchange, PaletteDetection) {
    struct Case {
        int Bits;
        bool ColouredEntry;
        TImageFormat Expected;
    } const cases[] = {
        {8, false, ifGray256}, {8, true, ifColor256}, {4, false, ifGray16}, {4, true, ifColor16},
    };
    for (const Case& c : cases) {
        // The table has 1 << Bits entries, so its length matches the bit count. Entry 3 is the one
        // made non-grey.
        std::vector<TRgb> table = GreyTable(1 << c.Bits);
        if (c.ColouredEntry) table[3] = MakeRgb(255, 0, 0);
        TDibGraphic g;
        // At 8 bits a row of 4 pixels is 4 bytes; at 4 bits it is 2 bytes padded to 4. Either way
        // 8 bytes cover both rows.
        g.AssignFromDIBHandle(MakeDib(4, 2, c.Bits, table, std::vector<uint8_t>(8, 0x33)));
        EXPECT_EQ(g.ImageFormat(), c.Expected) << c.Bits << c.ColouredEntry;
        // 3780 pixels per metre times 0.0254 is 96.01, which rounds to 96.
        EXPECT_EQ(g.XDotsPerInch(), 96);  // 3780 pixels per metre
        if (c.ColouredEntry) {
            EXPECT_EQ(g.Palette().palPalEntry[3], (TPaletteEntry{255, 0, 0, 0}));
        }
    }
}

// A 1-bit DIB with white as colour 0 must come back with black first. The pixels keep their
// colours, so the indices are swapped along with the table.
TEST(DibExchange, WhiteFirstBilevelIsNormalised) {
    // Colour 0 white, colour 1 black; pixels 1 0 1 0 ... in the first row.
    std::vector<TRgb> table = {MakeRgb(255, 255, 255), MakeRgb(0, 0, 0)};
    // One byte holds the 8 pixels of a row, padded to 4 bytes. The stored rows are 0xAA and 0x0F.
    std::vector<uint8_t> pixels = {0xAA, 0, 0, 0, 0x0F, 0, 0, 0};
    TDibGraphic g;
    g.AssignFromDIBHandle(MakeDib(8, 2, 1, table, pixels));
    ASSERT_EQ(g.ImageFormat(), ifBlackWhite);
    EXPECT_EQ(g.Palette().palPalEntry[0], (TPaletteEntry{0, 0, 0, 0}));
    // Bottom-up: the first stored row is the bottom one.
    EXPECT_EQ(g.RGB(0, 1), MakeRgb(0, 0, 0));
    EXPECT_EQ(g.RGB(1, 1), MakeRgb(255, 255, 255));
    EXPECT_EQ(g.RGB(0, 0), MakeRgb(255, 255, 255));
    EXPECT_EQ(g.RGB(7, 0), MakeRgb(0, 0, 0));
}

// Every format must survive export to a DIB and import back. That covers its format, both
// resolutions, every colour and the raw row bytes.
TEST(DibExchange, RoundTripOfEveryFormat) {
    for (TImageFormat f : {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor}) {
        TDibGraphic g;
        FillPattern(g, f, 13, 9);
        // 300 and 200 dpi pass through pixels per metre (11811 and 7874) and must round back to
        // the same whole numbers.
        g.SetXDotsPerInch(300);
        g.SetYDotsPerInch(200);
        TDibHandle dib = g.AsDibHandle();
        TDibGraphic back;
        back.AssignFromDIBHandle(dib);
        EXPECT_EQ(back.ImageFormat(), f);
        EXPECT_EQ(back.XDotsPerInch(), 300);
        EXPECT_EQ(back.YDotsPerInch(), 200);
        EXPECT_EQ(MaxColourDifference(g, back), 0);
        // Comparing the raw bits checks that import rebuilds the very row layout, padding
        // included, not just the same colours.
        EXPECT_EQ(std::memcmp(g.Bits(), back.Bits(), g.ImageSize()), 0);
    }
    // Exporting a picture with no image must throw with this exact message.
    TDibGraphic empty;
    try {
        (void)empty.AsDibHandle();
        FAIL();
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Graphic is empty");
    }
}

// DIBs with 16 or 32 bits, or run-length coding, are decoded by the registered BMP stream decoder.
// The formats must therefore be registered first.
TEST(DibExchange, SixteenAndThirtyTwoBitsGoThroughTheBmpReader) {
    RegisterCoreFormats();
    ASSERT_TRUE(HaveBmpStreamDecoder());
    // 16 bits 5-5-5: pure red is 0x7C00; 32 bits: blue, green, red, unused.
    std::vector<uint8_t> p16 = {0x00, 0x7C, 0x1F, 0x00};
    TDibGraphic a;
    a.AssignFromDIBHandle(MakeDib(2, 1, 16, {}, p16));
    EXPECT_EQ(a.ImageFormat(), ifTrueColor);
    EXPECT_EQ(a.RGB(0, 0).Red, 255);
    EXPECT_EQ(a.RGB(1, 0).Blue, 255);
    std::vector<uint8_t> p32 = {1, 2, 3, 0, 40, 50, 60, 0};
    TDibGraphic b;
    // 11811 pixels per metre times 0.0254 is 299.99, which reads back as 300 dpi.
    b.AssignFromDIBHandle(MakeDib(2, 1, 32, {}, p32, 0, 11811));
    EXPECT_EQ(b.ImageFormat(), ifTrueColor);
    // The second pixel's bytes 40, 50, 60 are blue, green and red, hence the colour (60, 50, 40).
    EXPECT_EQ(b.RGB(1, 0), MakeRgb(60, 50, 40));
    EXPECT_EQ(b.XDotsPerInch(), 300);

    // Run-length coded 8 bits: two pixels of index 1, end of bitmap.
    std::vector<TRgb> table = {MakeRgb(0, 0, 0), MakeRgb(0, 255, 0)};
    // Compression 1 is 8-bit run-length coding. The count 2 with index 1 paints both pixels, and 0
    // 1 ends the bitmap.
    std::vector<uint8_t> rle = {2, 1, 0, 1};
    TDibGraphic c;
    c.AssignFromDIBHandle(MakeDib(2, 1, 8, table, rle, 1));
    EXPECT_EQ(c.RGB(1, 0), MakeRgb(0, 255, 0));
}

// Every malformed DIB must throw and leave the previous picture exactly as it was, format
// included.
TEST(DibExchange, BadDibsKeepThePicture) {
    TDibGraphic g;
    FillPattern(g, ifColor16, 5, 5);
    TDibGraphic before;
    // The copy taken before any load is the yardstick for "unchanged".
    before.Assign(&g);
    // The cases are ten zero bytes, which is shorter than any header; a 4x4 8-bit DIB with 4 of
    // its 16 pixel bytes; a bit count of 7; a width of 0; and compression 2 declared on 8 bits
    // with no data.
    const TDibHandle bad[] = {
        TDibHandle(10, 0),                                               // no header
        MakeDib(4, 4, 8, GreyTable(256), std::vector<uint8_t>(4, 0)),    // rows missing
        MakeDib(4, 4, 7, {}, std::vector<uint8_t>(64, 0)),               // bit count
        MakeDib(0, 4, 8, GreyTable(256), {}),                            // width
        MakeDib(2, 1, 8, GreyTable(256), std::vector<uint8_t>{}, 2),     // RLE4 on 8 bits, no data
    };
    for (const TDibHandle& dib : bad) {
        EXPECT_THROW(g.AssignFromDIBHandle(dib), EVadareduError);
        EXPECT_EQ(MaxColourDifference(before, g), 0);
        EXPECT_EQ(g.ImageFormat(), ifColor16);
    }
}

// Prepending a 14-byte BMP file header to an exported DIB must give a file the BMP reader loads
// with the same colours.
TEST(DibExchange, DibToBmpStream) {
    TDibGraphic g;
    FillPattern(g, ifColor256, 7, 3);
    TDibHandle dib = g.AsDibHandle();
    TMemoryStream bmp;
    TDibGraphic::DibToBmpStream(dib, bmp);
    const std::vector<uint8_t>& d = bmp.Data();
    // The file is exactly the file header followed by the unchanged DIB.
    ASSERT_EQ(d.size(), 14 + dib.size());
    EXPECT_EQ(d[0], 'B');
    EXPECT_EQ(d[1], 'M');
    // Bytes 10 and 11 hold the low half of the pixel-data offset: 14 + 40 + 4 * 256 = 1078, since
    // a 256-colour export carries a full table.
    EXPECT_EQ(d[10] | d[11] << 8, 14 + 40 + 4 * 256);
    bmp.SetPosition(0);
    TBitmapGraphic back;
    back.LoadFromStream(bmp);
    EXPECT_EQ(MaxColourDifference(g, back), 0);

    // Header offset 20 is biSizeImage (biSize 4, width 4, height 4, planes 2, bit count 2,
    // compression 4 = 20). Zeroing it on a run-length DIB leaves no way to size the pixel data,
    // and that must be refused.
    TDibHandle rle = MakeDib(2, 1, 8, GreyTable(256), {2, 1, 0, 1}, 1);
    uint32_t zero = 0;
    std::memcpy(rle.data() + 20, &zero, 4);  // biSizeImage
    TMemoryStream out;
    try {
        TDibGraphic::DibToBmpStream(rle, out);
        FAIL();
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Unsupported HDIB in DibToBmpStream: biSizeImage not set with non RGB bitmap");
    }
}


// A codec library's block taken over instead of copied: the picture is the one a copy gives, the
// block goes back exactly once - when the picture is done with it, or at once when it is refused.
TEST(DibExchange, AdoptedBlocksAreTheCopiedPictureAndGoBackOnce) {
    // Bytes holds the pixel block handed to the picture. Returned counts how often the release
    // callback has run.
    struct TLent {
        std::vector<uint8_t> Bytes;
        int Returned = 0;
    };
    // Copies the DIB's pixel bytes, which start after the header and a two-entry table (40 + 8),
    // into the holder and returns their address. The offset fits only the two-colour tables used
    // here.
    auto lend = [](TLent& Lent, const TDibHandle& Dib) {
        Lent.Bytes.assign(Dib.begin() + 40 + 4 * 2, Dib.end());
        return Lent.Bytes.data();
    };
    // The release callback: Owner is the TLent passed with the block, and each call adds one.
    auto giveBack = [](void* Owner) { ++static_cast<TLent*>(Owner)->Returned; };
    const std::vector<TRgb> whiteFirst = {MakeRgb(255, 255, 255), MakeRgb(0, 0, 0)};
    struct Case {
        const char* Name;
        int Height;
        bool Taken;  // kept as the picture's block
    } const cases[] = {{"bottom-up", 3, true}, {"top-down", -3, false}};
    for (const Case& c : cases) {
        // 9 pixels at 1 bit need 2 bytes per row, padded to 4, so three rows take 12 bytes.
        // White-first tables also exercise the bilevel normalisation on the adopted path.
        const TDibHandle dib = MakeDib(9, c.Height, 1, whiteFirst, {0x80, 0, 0, 0, 0x7F, 0xFF, 0, 0, 0x01, 0, 0, 0});
        TBitmapInfoHeader h;
        std::memcpy(&h, dib.data(), 40);
        TDibGraphic copied, adopted;
        copied.AssignFromDIBHandle(dib);
        TLent lent;
        uint8_t* block = lend(lent, dib);
        // The arguments are the header, the colour table inside the DIB, the lent block with its
        // size, and the release callback with its owner.
        adopted.AdoptDibParts(h, dib.data() + 40, block, lent.Bytes.size(), giveBack, &lent);
        EXPECT_EQ(lent.Returned, c.Taken ? 0 : 1) << c.Name;
        // Comparing addresses shows whether the picture kept the lent bytes or made its own copy.
        EXPECT_EQ(adopted.Bits() == lent.Bytes.data(), c.Taken) << c.Name;
        EXPECT_EQ(adopted.ImageFormat(), copied.ImageFormat()) << c.Name;
        EXPECT_EQ(adopted.Height(), copied.Height()) << c.Name;
        EXPECT_EQ(std::memcmp(adopted.Bits(), copied.Bits(), copied.ImageSize()), 0) << c.Name;
        // Clearing releases a kept block. A block already returned must not be returned again, so
        // the count is 1 in both cases.
        adopted.Clear();
        EXPECT_EQ(lent.Returned, 1) << c.Name;
    }
    // Refused: too few bytes for the rows. The old picture stays, the block went back.
    const TDibHandle dib = MakeDib(9, 3, 1, whiteFirst, {0, 0, 0, 0});
    TBitmapInfoHeader h;
    std::memcpy(&h, dib.data(), 40);
    TDibGraphic picture;
    // The picture that must survive the refused adopt, told apart by its width of 2.
    picture.NewImage(2, 2, ifGray256, nullptr, 0, 0);
    TLent lent;
    uint8_t* block = lend(lent, dib);
    // A refused block must still go back through the callback exactly once, before the exception
    // leaves.
    EXPECT_THROW(picture.AdoptDibParts(h, dib.data() + 40, block, lent.Bytes.size(), giveBack, &lent), EVadareduError);
    EXPECT_EQ(lent.Returned, 1);
    EXPECT_EQ(picture.Width(), 2);
}

}  // namespace
