/*
 * Tests TDibGraphic as an in-memory bitmap: row size and header fields per format, bit and byte
 * positions of pixels, nearest-colour palette mapping and its cache, default palettes, and
 * resolution stored in pixels per metre. It also covers assigning and moving images with their
 * frames, and the file load and save driver. Errors are compared by message text through Message,
 * which turns a thrown std::exception into its what() string. TFakePages is a minimal subclass
 * whose stream begins with a page-count byte, so the driver's page handling can be tested without
 * a real file format.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "image/canvas.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/host_hooks.h"
#include "support/test_support.h"

using namespace tessarin;

namespace {

TMaxLogPalette TwoEntries(TPaletteEntry a, TPaletteEntry b) {
    TMaxLogPalette p;
    p.palVersion = 0x300;
    p.palNumEntries = 2;
    p.palPalEntry[0] = a;
    p.palPalEntry[1] = b;
    return p;
}

// Returns the what() of any std::exception that f throws, or "<no error>" when f returns normally,
// so EXPECT_EQ shows which case happened.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(DibGraphicLayout, RowSizeAndHeader) {
    struct Case {
        int32_t width;
        TImageFormat format;
        int32_t scanLine;
        uint16_t bits;
    };
    // Rows are padded to a multiple of 4 bytes. For example, 33 one-bit pixels need 5 bytes and
    // get 8, 9 four-bit pixels need 5 and get 8, and 10 pixels of 3 bytes need 30 and get 32.
    const Case cases[] = {
        {1, ifBlackWhite, 4, 1},  {33, ifBlackWhite, 8, 1}, {3, ifGray16, 4, 4},    {9, ifColor16, 8, 4},
        {5, ifGray256, 8, 8},     {4, ifColor256, 4, 8},    {10, ifTrueColor, 32, 24}, {1, ifTrueColor, 4, 24},
    };
    for (const Case& c : cases) {
        TDibGraphic g;
        g.NewImage(c.width, 3, c.format, nullptr, 0, 0);
        SCOPED_TRACE(ImageFormatDescription(c.format) + " width " + std::to_string(c.width));
        EXPECT_EQ(g.ScanLineSize(), c.scanLine);
        EXPECT_EQ(g.BitmapInfo().BmpHeader.biBitCount, c.bits);
        // With 3 rows, biSizeImage is the padded row size times 3.
        EXPECT_EQ(g.BitmapInfo().BmpHeader.biSizeImage, uint32_t(c.scanLine * 3));
        EXPECT_EQ(g.BitmapInfo().BmpHeader.biClrUsed, g.Palette().palNumEntries);
        // Rows are stored bottom-up.
        EXPECT_EQ(g.ScanLine(2), g.Bits());
        // Row 0, the top row, is last in memory, 2 rows past Bits.
        EXPECT_EQ(g.ScanLine(0), g.Bits() + 2 * c.scanLine);
        // A new image starts with every byte zero.
        for (size_t i = 0; i < g.ImageSize(); ++i) ASSERT_EQ(g.Bits()[i], 0);
    }
}

TEST(DibGraphicLayout, OnePixelBlackWhiteDefaults) {
    TDibGraphic g;
    g.NewImage(1, 1, ifBlackWhite, nullptr, 0, 0);
    EXPECT_EQ(g.ScanLineSize(), 4);
    ASSERT_EQ(g.Palette().palNumEntries, 2);
    // Entry 0 is black and entry 1 is white, so the zeroed pixel reads as black.
    EXPECT_EQ(g.Palette().palPalEntry[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(g.Palette().palPalEntry[1], (TPaletteEntry{255, 255, 255, 0}));
    EXPECT_EQ(g.XDotsPerInch(), ScreenDotsPerInch());
    EXPECT_EQ(g.YDotsPerInch(), ScreenDotsPerInch());
    EXPECT_EQ(g.PaletteIndex(0, 0), 0);
    EXPECT_EQ(g.RGB(0, 0), MakeRgb(0, 0, 0));
}

TEST(DibGraphicLayout, PixelBitPositions) {
    TDibGraphic bw;
    bw.NewImage(16, 2, ifBlackWhite, nullptr, 0, 0);
    bw.SetPaletteIndex(0, 0, 1);
    bw.SetPaletteIndex(9, 0, 5);  // any value above 0 sets the bit
    // Pixel 0 is the highest bit of byte 0, and pixel 9 is the second-highest bit of byte 1.
    EXPECT_EQ(bw.ScanLine(0)[0], 0x80);
    EXPECT_EQ(bw.ScanLine(0)[1], 0x40);
    bw.SetPaletteIndex(0, 0, 0);
    EXPECT_EQ(bw.ScanLine(0)[0], 0x00);

    TDibGraphic nibble;
    nibble.NewImage(3, 1, ifColor16, nullptr, 0, 0);
    nibble.SetPaletteIndex(0, 0, 0xA);
    nibble.SetPaletteIndex(1, 0, 0x3);
    nibble.SetPaletteIndex(2, 0, 0xF);
    // Two pixels fit in each byte, the first in the high nibble. The third pixel fills the high
    // nibble of byte 1, and its low nibble stays 0.
    EXPECT_EQ(nibble.ScanLine(0)[0], 0xA3);
    EXPECT_EQ(nibble.ScanLine(0)[1], 0xF0);
    EXPECT_EQ(nibble.PaletteIndex(1, 0), 3);

    TDibGraphic rgb;
    rgb.NewImage(2, 1, ifTrueColor, nullptr, 0, 0);
    rgb.SetRGB(1, 0, MakeRgb(10, 20, 30));
    // Each pixel takes three bytes, so pixel 1 begins at offset 3.
    const uint8_t* p = rgb.ScanLine(0) + 3;
    EXPECT_EQ(p[0], 30);  // blue, green, red
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(rgb.RGB(1, 0), MakeRgb(10, 20, 30));
}

TEST(DibGraphicErrors, Messages) {
    TDibGraphic g;
    g.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
    // Width and height change only through NewImage, and the setters throw.
    EXPECT_EQ(Message([&] { g.SetWidth(5); }), "Dimensions must be change with the NewImage method");
    EXPECT_EQ(Message([&] { g.SetHeight(5); }), "Dimensions must be change with the NewImage method");
    // A true-colour image has no palette, so both reading and writing an index throw.
    EXPECT_EQ(Message([&] { g.PaletteIndex(0, 0); }), "The image does not have a palette");
    EXPECT_EQ(Message([&] { g.SetPaletteIndex(0, 0, 1); }), "The image does not have a palette");
    EXPECT_EQ(Message([&] { g.NewImage(1, 1, TImageFormat(9), nullptr, 0, 0); }),
              "Internal error: Invalid image format");
    EXPECT_TRUE(g.IsEmpty());  // a failing NewImage leaves the image empty
    // ImageFormatBitCount rejects -1 with the same message.
    EXPECT_EQ(Message([&] { ImageFormatBitCount(-1); }), "Internal error: Invalid image format");
    EXPECT_EQ(ImageFormatDescription(7), "");
    EXPECT_EQ(ImageFormatDescription(ifGray16), "16 shades of gray");
}

TEST(DibGraphicPalette, NearestEntryAndTies) {
    TDibGraphic g;
    g.NewImage(2, 1, ifColor16, nullptr, 0, 0);
    g.SetRGB(0, 0, MakeRgb(200, 0, 0));  // nearest: (170, 0, 0), entry 4
    EXPECT_EQ(g.PaletteIndex(0, 0), 4);
    EXPECT_EQ(g.RGB(0, 0), MakeRgb(170, 0, 0));

    // Red 1 lies 1 away from both entries, (0,0,0) and (2,0,0).
    TMaxLogPalette tie = TwoEntries({0, 0, 0, 0}, {2, 0, 0, 0});
    TDibGraphic t;
    // The given palette replaces the format's default one, and its palVersion is kept.
    t.NewImage(1, 1, ifColor16, &tie, 0, 0);
    t.SetRGB(0, 0, MakeRgb(1, 0, 0));
    EXPECT_EQ(t.PaletteIndex(0, 0), 0);  // the lower index wins a tie
    EXPECT_EQ(t.Palette().palVersion, 0x300);
}

TEST(DibGraphicPalette, ConverterCache) {
    TMaxLogPalette p = DefaultPalette(ifColor256);
    TRgbToPaletteConverter conv(&p);
    TRgb c = MakeRgb(1, 2, 3);
    // The first lookup searches the palette and counts a miss; the second finds the cached entry
    // and counts a hit.
    int first = conv.GetIndex(c);
    EXPECT_EQ(conv.GetIndex(c), first);
    EXPECT_EQ(conv.Misses, 1);
    EXPECT_EQ(conv.Hits, 1);
    // A colour that falls into the same slot replaces it.
    uint32_t key = c.AsUInt32() + TRgbToPaletteConverter::CacheSize;
    // Builds the colour from the shifted key, one byte per field, lowest byte first.
    TRgb other{uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24)};
    conv.GetIndex(other);
    conv.GetIndex(c);
    // The three misses are c, then other displacing c, then c again because its slot now holds
    // other.
    EXPECT_EQ(conv.Misses, 3);
    TMaxLogPalette empty{};
    TRgbToPaletteConverter none(&empty);
    // A palette with no entries gives index 0.
    EXPECT_EQ(none.GetIndex(c), 0);
}

TEST(DibGraphicPalette, DefaultPalettes) {
    auto rgb = [](TImageFormat f, int i) {
        const TPaletteEntry& e = DefaultPalette(f).palPalEntry[size_t(i)];
        return std::array<int, 3>{e.peRed, e.peGreen, e.peBlue};
    };
    using A = std::array<int, 3>;
    EXPECT_EQ(DefaultPalette(ifGray16).palNumEntries, 16);
    EXPECT_EQ(rgb(ifGray16, 15), (A{255, 255, 255}));
    EXPECT_EQ(rgb(ifGray256, 77), (A{77, 77, 77}));
    EXPECT_EQ(rgb(ifColor16, 6), (A{170, 85, 0}));
    const struct {
        int index;
        A color;
    } color256[] = {
        {15, {255, 255, 255}}, {16, {0, 0, 0}},     {17, {20, 20, 20}},    {30, {227, 179, 179}},
        {31, {255, 255, 255}}, {32, {0, 0, 255}},   {33, {65, 0, 255}},    {44, {255, 255, 0}},
        {55, {0, 65, 255}},    {56, {125, 125, 255}}, {85, {223, 182, 235}}, {96, {182, 223, 182}},
        {104, {0, 0, 113}},    {247, {44, 48, 65}}, {248, {0, 0, 0}},      {255, {0, 0, 0}},
    };
    for (const auto& c : color256) EXPECT_EQ(rgb(ifColor256, c.index), c.color) << "entry " << c.index;
    // True colour has no palette, so no default palette exists for it.
    EXPECT_THROW(DefaultPalette(ifTrueColor), EVadareduError);
}

// An edit of one page copies that page: its pixels and state, none of the other pages; a plain
// Assign afterwards copies the pages again.
TEST(DibGraphicPages, AssignShownPageLeavesThePagesBehind) {
    TDibGraphic source;
    source.NewImage(3, 2, ifTrueColor, nullptr, 150, 150);
    // Sets one raw byte of row 1 so the copied pixels can be checked byte for byte.
    source.ScanLine(1)[4] = 0x7F;
    for (int n = 0; n < 3; ++n) {
        auto page = std::make_unique<TDibGraphic>();
        page->NewImage(5, 5, ifGray256, nullptr, 0, 0);
        source.AddFrame(std::move(page));
    }
    TDibGraphic page;
    // Copies only the shown page (size, resolution and pixels) and none of the three frames, which
    // the source keeps.
    page.AssignShownPage(source);
    EXPECT_EQ(page.FrameCount(), 0);
    EXPECT_EQ(page.Width(), 3);
    EXPECT_EQ(page.XDotsPerInch(), 150);
    EXPECT_EQ(page.ScanLine(1)[4], 0x7F);
    EXPECT_EQ(source.FrameCount(), 3);
    page.Assign(&source);
    EXPECT_EQ(page.FrameCount(), 3);
}

TEST(DibGraphicResolution, StoredAsPixelsPerMetre) {
    const struct {
        uint16_t dpi;
        int32_t ppm;
    } cases[] = {{300, 11811}, {72, 2835}, {96, 3780}, {0, 0}, {1, 39}};
    // 300 dpi is 300 / 0.0254 = 11811.02 pixels per metre, stored as 11811. 72 dpi gives 2834.6,
    // rounded to 2835. Going back, 39 x 0.0254 = 0.99 rounds to 1 dpi.
    for (const auto& c : cases) {
        EXPECT_EQ(DpiToPixelsPerMetre(c.dpi), c.ppm) << c.dpi;
        EXPECT_EQ(PixelsPerMetreToDpi(c.ppm), c.dpi) << c.ppm;
    }
    TDibGraphic g;
    // X and Y resolutions are stored separately, here 300 and 72.
    g.NewImage(1, 1, ifGray256, nullptr, 300, 72);
    EXPECT_EQ(g.BitmapInfo().BmpHeader.biXPelsPerMeter, 11811);
    EXPECT_EQ(g.XDotsPerInch(), 300);
    EXPECT_EQ(g.YDotsPerInch(), 72);
}

TEST(DibGraphicFill, MapsToPaletteAndCopiesRows) {
    TDibGraphic g;
    g.NewImage(5, 4, ifColor256, nullptr, 0, 0);
    g.Fill(MakeRgb(250, 1, 1));  // not in the palette
    // Every pixel must hold the same index as pixel (0,0), whichever index the nearest search
    // picked.
    int idx = g.PaletteIndex(0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(g.PaletteIndex(x, y), idx);
    // (250,1,1) maps to the palette entry (255,0,0).
    EXPECT_EQ(g.RGB(2, 3), MakeRgb(255, 0, 0));

    TDibGraphic empty;
    empty.Fill(MakeRgb(1, 2, 3));  // does nothing
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(DibGraphicAssign, CopiesImageSettingsAndFrames) {
    TDibGraphic src;
    src.NewImage(3, 2, ifGray16, nullptr, 0, 0);
    src.SetBitmapInfo([&] {
        TBitmapInfo i = src.BitmapInfo();
        i.BmpHeader.biXPelsPerMeter = 0;  // resolution 0 must stay 0
        return i;
    }());
    // Index 9 fits the 16-entry grey palette.
    src.SetPaletteIndex(1, 1, 9);
    src.SetBackgroundColor(MakeRgb(1, 2, 3));
    src.SetTransparentPixel(tpTopRight);
    auto frame = std::make_unique<TDibGraphic>();
    frame->NewImage(7, 7, ifTrueColor, nullptr, 50, 50);
    src.AddFrame(std::move(frame));

    TDibGraphic dst;
    dst.Assign(&src);
    EXPECT_EQ(dst.Width(), 3);
    EXPECT_EQ(dst.ImageFormat(), ifGray16);
    EXPECT_EQ(dst.XDotsPerInch(), 0);
    EXPECT_EQ(dst.PaletteIndex(1, 1), 9);
    EXPECT_EQ(dst.BackgroundColor(), MakeRgb(1, 2, 3));
    EXPECT_EQ(dst.TransparentPixel(), tpTopRight);
    ASSERT_EQ(dst.FrameCount(), 1);
    EXPECT_EQ(dst.Frames(1).Width(), 7);
    // After Assign no frame is selected, so CurrentFrame is -1 even though a frame was copied.
    EXPECT_EQ(dst.CurrentFrame(), -1);

    // Assigning nothing empties the image and drops its frames.
    dst.Assign(nullptr);
    EXPECT_TRUE(dst.IsEmpty());
    EXPECT_EQ(dst.FrameCount(), 0);
    EXPECT_EQ(dst.Width(), 0);
}

TEST(DibGraphicFrames, CurrentFrameAndErrors) {
    TDibGraphic g;
    for (int w : {4, 5}) {
        auto f = std::make_unique<TDibGraphic>();
        f->NewImage(w, 1, ifTrueColor, nullptr, 0, 0);
        g.AddFrame(std::move(f));
    }
    int changes = 0;
    g.OnChange = [&](TDibGraphic*) { ++changes; };
    // Frames are numbered from 1, so with two frames both 0 and 3 are out of range.
    EXPECT_EQ(Message([&] { g.SetCurrentFrame(0); }), "Frame 0 does not exist");
    EXPECT_EQ(Message([&] { g.Frames(3); }), "Frame 3 does not exist");
    // Selecting frame 2 copies it into the graphic, giving width 5, and notifies OnChange once.
    g.SetCurrentFrame(2);
    EXPECT_EQ(g.Width(), 5);
    EXPECT_EQ(g.CurrentFrame(), 2);
    g.SetCurrentFrame(2);  // unchanged: no copy, no notification
    EXPECT_EQ(changes, 1);
}

namespace {

// A picture format whose files hold a page count byte; page n loads as an n x 1 picture.
class TFakePages : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TFakePages, TDibGraphic)
    static std::string PrimaryFileExt() { return "fake"; }
    // The page count is the stream's first byte.
    int32_t GetImageCount(TStream& Stream) override {
        uint8_t n = 0;
        Stream.ReadBuffer(&n, 1);
        return n;
    }
    using TDibGraphic::GetImageCount;
    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override {
        uint8_t n = 0;
        Stream.ReadBuffer(&n, 1);
        // Pages are counted from 1, so any page above the count byte fails.
        if (ImageToLoad > n) throw EVadareduError("no such page");
        // Page n becomes an n x 1 true-colour image, so the width tells which page was loaded.
        NewImage(ImageToLoad, 1, ifTrueColor, nullptr, 0, 0);
    }
};

}  // namespace

TEST(DibGraphicFiles, LoadDriver) {
    TMemoryStream three(std::vector<uint8_t>{3});
    TFakePages multi;
    multi.SetMultiLoad(true);
    // With multi-load on and three pages, each page becomes a frame and frame 1 is shown.
    multi.LoadFromStream(three);
    EXPECT_EQ(multi.FrameCount(), 3);
    EXPECT_EQ(multi.CurrentFrame(), 1);
    EXPECT_EQ(multi.Width(), 1);
    EXPECT_EQ(multi.Frames(3).Width(), 3);
    // Frames are created as the loading class, not as the base TDibGraphic.
    EXPECT_STREQ(multi.Frames(2).ClassType()->ClassName(), "TFakePages");

    TMemoryStream one(std::vector<uint8_t>{1});
    TFakePages single;
    single.SetMultiLoad(true);
    single.LoadFromStream(one);
    EXPECT_FALSE(single.MultiLoad());  // one page: loaded as a single picture
    EXPECT_EQ(single.FrameCount(), 0);
    EXPECT_EQ(single.Width(), 1);

    TMemoryStream pick(std::vector<uint8_t>{4});
    TFakePages second;
    // Without multi-load, only the chosen page (2 of 4) is loaded.
    second.SetImageToLoad(2);
    second.LoadFromStream(pick);
    EXPECT_EQ(second.Width(), 2);
}

TEST(DibGraphicFiles, EmptyAndMissingFiles) {
    test::TempDir dir;
    std::string empty = dir.File("empty.fake");
    // The temporary stream creates the file with no bytes and closes it at the end of the
    // statement.
    TFileStream(empty, TFileMode::fmCreate);
    TFakePages g;
    g.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
    g.LoadFromFile(empty);  // 0 bytes: empties the picture without an error
    EXPECT_TRUE(g.IsEmpty());
    TMemoryStream nothing;
    g.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
    // An empty stream also empties the picture.
    g.LoadFromStream(nothing);
    EXPECT_TRUE(g.IsEmpty());
    // A missing file throws the operating-system error, not a load error.
    EXPECT_THROW(g.LoadFromFile(dir.File("missing.fake")), EOSError);
}

TEST(DibGraphicFiles, BaseOperationsRefuse) {
    TDibGraphic g;
    g.NewImage(1, 1, ifTrueColor, nullptr, 0, 0);
    TMemoryStream s;
    // The base class has no file extension, so the format name in the message is blank.
    EXPECT_EQ(Message([&] { g.SaveToStream(s); }), "Saving to format  is not supported");
    EXPECT_EQ(Message([&] { g.AppendToStream(s); }), "The TDibGraphic format does not support multiple images");
    TFakePages f;
    EXPECT_EQ(Message([&] { f.SaveToStream(s); }), "Saving to format fake is not supported");
    // RaiseCannotAssign names the target class in its message.
    EXPECT_EQ(Message([&] { TDibGraphic::RaiseCannotAssign("TIcon"); }), "Cannot assign a TDibGraphic to a TIcon");
    // The base class counts one image in any stream, here an empty one.
    EXPECT_EQ(g.GetImageCount(s), 1);

    int asked = 0;
    // With a count of 0, the page callback is never asked and nothing is written.
    g.MultiSaveToStream(s, 0, [&](int) {
        ++asked;
        return TGraphicPage{};
    });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(s.Size(), 0);
}

TEST(DibGraphicFiles, FailedSaveKeepsExistingFile) {
    test::TempDir dir;
    std::string target = dir.File("keep.fake");
    {
        // The block closes the file, so "old" is written before the save is tried.
        TFileStream f(target, TFileMode::fmCreate);
        f.WriteBuffer("old", 3);
    }
    TDibGraphic g;
    g.NewImage(1, 1, ifTrueColor, nullptr, 0, 0);
    // TDibGraphic cannot save, so both calls throw.
    EXPECT_THROW(g.SaveToFile(target), EVadareduError);
    EXPECT_THROW(g.AppendToFile(target), EVadareduError);
    TMemoryStream back;
    back.LoadFromFile(target);
    EXPECT_EQ(std::string(back.Data().begin(), back.Data().end()), "old");
    // Only the original file remains, so the failed save left no temporary file in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no temp files left
}

TEST(DibGraphicAssign, MoveGivesTheSameResultAsCopy) {
    for (TImageFormat f : {ifBlackWhite, ifColor16, ifGray256, ifTrueColor}) {
        TDibGraphic src;
        src.NewImage(5, 3, f, nullptr, 0, 0);
        TBitmapInfo info = src.BitmapInfo();
        info.BmpHeader.biXPelsPerMeter = 11810;  // not a whole dpi: both round through dpi
        src.SetBitmapInfo(info);
        src.SetRGB(4, 2, MakeRgb(255, 255, 255));
        src.SetBackgroundColor(MakeRgb(9, 9, 9));
        TDibGraphic copied, moved;
        copied.Assign(&src);
        // The target starts with its own image, so AssignMove must replace existing content.
        moved.NewImage(1, 1, ifTrueColor, nullptr, 0, 0);
        // Moving leaves the source empty.
        moved.AssignMove(src);
        EXPECT_TRUE(src.IsEmpty());
        // The whole header must match the copy's byte for byte, whatever the dpi rounding did to
        // it.
        EXPECT_EQ(std::memcmp(&moved.BitmapInfo(), &copied.BitmapInfo(), sizeof(TBitmapInfo)), 0);
        EXPECT_EQ(moved.Palette(), copied.Palette());
        ASSERT_EQ(moved.ImageSize(), copied.ImageSize());
        EXPECT_EQ(std::memcmp(moved.Bits(), copied.Bits(), copied.ImageSize()), 0);
        EXPECT_EQ(moved.RGB(4, 2), MakeRgb(255, 255, 255));
        EXPECT_EQ(moved.BackgroundColor(), MakeRgb(9, 9, 9));
        moved.SetRGB(0, 0, MakeRgb(255, 255, 255));  // converter and accessors work on the new owner
        EXPECT_EQ(moved.RGB(0, 0), MakeRgb(255, 255, 255));
    }
}
