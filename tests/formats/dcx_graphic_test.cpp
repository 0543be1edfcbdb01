/*
 * Checks the DCX container as these tests build it: a four-byte magic, a table of little-endian
 * 32-bit page offsets at bytes 4 to 4099 where a zero entry ends the list, then the PCX pages.
 * Pages are made with MakePage, saved or appended through memory streams and files, and read back
 * by counting, loading one page or loading all pages as frames. Broken or full headers must raise
 * EDcxError with a fixed message and leave the picture, stream or file as it was. Where
 * ImageMagick is installed, files are exchanged with it in both directions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "formats/dcx_graphic.h"
#include "formats/pcx_test_util.h"
#include "support/test_support.h"

using namespace tessarin;
using tessarin::test::ReadBytes;
using tessarin::test::RunCommand;
using tessarin::test::TempDir;

namespace {

// Assembles four bytes low byte first, so bytes 04 10 00 00 give 4100; the caller must keep at + 3
// inside the vector.
uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// Overwrites four existing bytes low byte first; the vector is never grown, so at + 3 must already
// be inside it.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Three small pictures that differ everywhere.
void MakePage(TDibGraphic& G, int N) {
    // Page N is 5 + N by 3 + N with red 40 N + x, green 9 y and blue N, so page 0 at (1, 1) is (1,
    // 9, 0), the value later used to show a picture survived a failed load.
    G.NewImage(5 + N, 3 + N, ifTrueColor, nullptr, 100, 100);
    for (int y = 0; y < G.Height(); ++y)
        for (int x = 0; x < G.Width(); ++x) G.SetRGB(x, y, MakeRgb(uint8_t(40 * N + x), uint8_t(y * 9), uint8_t(N)));
}

// The ASSERTs return from this helper only, so the first mismatch ends the comparison while the
// calling test goes on.
void ExpectSamePixels(const TDibGraphic& A, const TDibGraphic& B, const std::string& What) {
    ASSERT_EQ(A.Width(), B.Width()) << What;
    ASSERT_EQ(A.Height(), B.Height()) << What;
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x) ASSERT_EQ(A.RGB(x, y), B.RGB(x, y)) << What << " x " << x << " y " << y;
}

// Only EDcxError is caught; any other exception escapes and fails the test, and a missing throw is
// reported without stopping the test.
void ExpectDcxError(const std::function<void()>& Action, const char* Message) {
    try {
        Action();
        ADD_FAILURE() << "no error, expected " << Message;
    } catch (const EDcxError& e) {
        EXPECT_STREQ(e.what(), Message);
    }
}

}  // namespace

TEST(DcxGraphic, NewFileTableAndAppends) {
    TDcxGraphic pages[3];
    for (int n = 0; n < 3; ++n) MakePage(pages[n], n);

    TMemoryStream s;
    pages[0].SaveToStream(s);
    const std::vector<uint8_t>& b = s.Data();
    ASSERT_GT(b.size(), size_t(kDcxHeaderSize));
    // The table's first entry is 4100, the size of the magic plus 1024 four-byte entries, so the
    // first page starts right after the table.
    EXPECT_EQ(Le32At(b, 0), 987654321u);
    EXPECT_EQ(Le32At(b, 4), 4100u);
    for (size_t i = 2; i <= 1024; ++i) ASSERT_EQ(Le32At(b, 4 * i), 0u) << i;
    EXPECT_EQ(b[4100], 10);  // the PCX page follows the table

    TDcxGraphic counter;
    s.SetPosition(0);
    EXPECT_EQ(counter.GetImageCount(s), 1);
    std::vector<uint32_t> offsets = {4100};
    for (int n = 1; n < 3; ++n) {
        // Each appended page lands at the old end of the stream, its offset fills the next table
        // entry and the entry after it must stay zero.
        uint32_t expected = uint32_t(s.Size());
        pages[n].AppendToStream(s);
        EXPECT_EQ(Le32At(s.Data(), 4 + 4 * size_t(n)), expected) << "entry " << n + 1;
        EXPECT_EQ(Le32At(s.Data(), 8 + 4 * size_t(n)), 0u);
        offsets.push_back(expected);
    }
    s.SetPosition(0);
    EXPECT_EQ(counter.GetImageCount(s), 3);
    // Counting pages reads the table but puts the stream position back where it was.
    EXPECT_EQ(s.Position(), 0);

    for (int n = 0; n < 3; ++n) {
        TDcxGraphic g;
        s.SetPosition(0);
        g.SingleLoadFromStream(s, n + 1);
        ExpectSamePixels(g, pages[n], "page " + std::to_string(n + 1));
    }
}

TEST(DcxGraphic, AppendingToAnEmptyStreamWritesANewFile) {
    TDcxGraphic g;
    MakePage(g, 1);
    TMemoryStream empty, fresh;
    g.AppendToStream(empty);
    g.SaveToStream(fresh);
    EXPECT_EQ(empty.Data(), fresh.Data());
}

TEST(DcxGraphic, TheTableHoldsAtMost1023Pages) {
    TDcxGraphic g;
    MakePage(g, 0);
    TMemoryStream one;
    g.SaveToStream(one);
    // A table with 1022 pages (all pointing at the one page) and then with 1023.
    std::vector<uint8_t> bytes = one.Data();
    // Entries 2 to 1022 are filled with the first page's offset, so the count reads 1022 without
    // writing 1021 more pages.
    for (size_t i = 2; i <= 1022; ++i) PutLe32(bytes, 4 * i, 4100);
    TMemoryStream s(bytes);
    EXPECT_EQ(g.GetImageCount(s), 1022);
    uint32_t last = uint32_t(s.Size());
    g.AppendToStream(s);
    EXPECT_EQ(Le32At(s.Data(), 4 * 1023), last);
    // The last table entry stays zero after the 1023rd page, which is why the table holds at most
    // 1023 pages.
    EXPECT_EQ(Le32At(s.Data(), 4 * 1024), 0u);
    s.SetPosition(0);
    EXPECT_EQ(g.GetImageCount(s), 1023);
    std::vector<uint8_t> full = s.Data();
    ExpectDcxError([&] { g.AppendToStream(s); }, "The DCX file header is full");
    // A refused append must not touch a single byte of the stream.
    EXPECT_EQ(s.Data(), full);

    // A foreign file whose table ends two bytes before its first page has no room either.
    std::vector<uint8_t> tight = one.Data();
    PutLe32(tight, 4, 14);
    // With the first page moved to byte 14, the zero entry at 8 is the last one that fits, because
    // an entry at 12 would run into the page.
    tight.erase(tight.begin() + 14, tight.begin() + 4100);  // entry 2 (the 0) at 8, page at 14
    TMemoryStream t(tight);
    ExpectDcxError([&] { g.AppendToStream(t); }, "The DCX file header is full");
    EXPECT_EQ(t.Data(), tight);
}

TEST(DcxGraphic, BrokenFilesFailAndKeepThePicture) {
    TDcxGraphic page;
    MakePage(page, 2);
    TMemoryStream good;
    page.SaveToStream(good);
    const std::vector<uint8_t>& g = good.Data();

    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Page;
    };
    std::vector<uint8_t> badMagic = g;
    badMagic[0] ^= 1;
    std::vector<uint8_t> truncatedTable(g.begin(), g.begin() + 6);
    std::vector<uint8_t> pastEnd = g;
    PutLe32(pastEnd, 4, uint32_t(g.size() + 10));
    std::vector<uint8_t> backwards = g;
    // The first entry stays 4100, so a second entry of 4000 would make the first page end before
    // it starts.
    PutLe32(backwards, 8, 4000);  // second page would end before the first starts
    // Page numbers count from 1, so 0, -1 and 2 (in a one-page file) fail like the damaged
    // headers; all share one message.
    std::vector<Case> cases = {
        {"page 0", g, 0},          {"page beyond the table", g, 2},          {"negative page", g, -1},
        {"magic", badMagic, 1},     {"table cut short", truncatedTable, 1},  {"page past the end", pastEnd, 1},
        {"page end before start", backwards, 1},
    };
    for (const Case& c : cases) {
        TDcxGraphic target;
        MakePage(target, 0);
        TMemoryStream s(c.Bytes);
        ExpectDcxError([&] { target.SingleLoadFromStream(s, c.Page); }, "The DCX file header is not valid");
        // Width 5 and pixel (1, 9, 0) are those of page 0 from MakePage, so each failed load must
        // leave the target untouched.
        EXPECT_EQ(target.Width(), 5) << c.Name;
        EXPECT_EQ(target.RGB(1, 1), MakeRgb(1, 9, 0)) << c.Name;
    }

    TDcxGraphic counter;
    for (auto* bytes : {&badMagic, &truncatedTable}) {
        TMemoryStream s(*bytes);
        ExpectDcxError([&] { counter.GetImageCount(s); }, "The DCX file header is not valid");
        // After a failed count the position is back at 0 as well.
        EXPECT_EQ(s.Position(), 0);
    }
    TMemoryStream s(badMagic);
    ExpectDcxError([&] { page.AppendToStream(s); }, "The DCX file header is not valid");
}

TEST(DcxGraphic, CanReadLooksAtTheMagicNumberOnly) {
    // Only the first four bytes decide; the second stream differs in its fourth byte, and the
    // two-byte stream is too short, yet neither read moves the position.
    TMemoryStream yes(std::vector<uint8_t>{0xB1, 0x68, 0xDE, 0x3A});
    TMemoryStream no(std::vector<uint8_t>{0xB1, 0x68, 0xDE, 0x3B, 0});
    TMemoryStream tooShort(std::vector<uint8_t>{0xB1, 0x68});
    EXPECT_TRUE(TDcxGraphic::CanRead(yes));
    EXPECT_FALSE(TDcxGraphic::CanRead(no));
    EXPECT_FALSE(TDcxGraphic::CanRead(tooShort));
    EXPECT_EQ(yes.Position(), 0);
    EXPECT_EQ(tooShort.Position(), 0);
    EXPECT_EQ(TDcxGraphic::PrimaryFileExt(), "dcx");
}

TEST(DcxGraphic, AppendToFileLeavesTheFileAloneOnFailure) {
    TempDir dir;
    const std::string file = dir.File("pages.dcx");
    TDcxGraphic g;
    MakePage(g, 0);
    g.SaveToFile(file);
    g.AppendToFile(file);
    EXPECT_EQ(g.GetImageCount(file), 2);

    // A file with no room left: the append fails and the file stays byte for byte.
    std::vector<uint8_t> bytes = ReadBytes(file);
    // The file already holds two pages in entries 1 and 2, so filling entries 3 to 1023 leaves no
    // free entry.
    for (size_t i = 3; i <= 1023; ++i) PutLe32(bytes, 4 * i, 4100);
    {
        TMemoryStream m(bytes);
        m.SaveToFile(file);
    }
    ExpectDcxError([&] { g.AppendToFile(file); }, "The DCX file header is full");
    EXPECT_EQ(ReadBytes(file), bytes);
    // The directory must hold only the original file, so a failed append leaves no temporary file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "temporary file left";
}

TEST(DcxGraphic, MultiLoadMakesOneFramePerPage) {
    TempDir dir;
    const std::string file = dir.File("three.dcx");
    TDcxGraphic pages[3];
    for (int n = 0; n < 3; ++n) {
        MakePage(pages[n], n);
        if (n == 0) pages[n].SaveToFile(file);
        else pages[n].AppendToFile(file);
    }
    TDcxGraphic all;
    all.SetMultiLoad(true);
    all.LoadFromFile(file);
    ASSERT_EQ(all.FrameCount(), 3);
    // Frames are numbered from 1, and after the load the picture itself shows the first page.
    for (int n = 0; n < 3; ++n) ExpectSamePixels(all.Frames(n + 1), pages[n], "frame");
    ExpectSamePixels(all, pages[0], "current frame");
}

TEST(DcxPeers, ImageMagickPagesInBothDirections) {
    if (!pcxtest::HaveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    // ImageMagick writes a 256-colour page first (its palette sits at the end of the page, not of
    // the file) and a true-colour page second.
    TDcxGraphic a, b;
    pcxtest::MakeColourPattern(a, 29, 17);
    MakePage(b, 3);
    pcxtest::WritePpm(a, dir.File("a.ppm"));
    pcxtest::WritePpm(b, dir.File("b.ppm"));
    const std::string theirs = dir.File("magick.dcx");
    ASSERT_EQ(RunCommand("convert '" + dir.File("a.ppm") + "' +dither -colors 100 '" + dir.File("a8.pcx") + "'"), 0);
    ASSERT_EQ(RunCommand("convert '" + dir.File("a8.pcx") + "' '" + dir.File("b.ppm") + "' '" + theirs + "'"), 0);
    std::vector<uint8_t> bytes = ReadBytes(theirs);
    ASSERT_GT(bytes.size(), 4200u);
    ASSERT_EQ(Le32At(bytes, 0), 987654321u);

    TDcxGraphic reader;
    EXPECT_EQ(reader.GetImageCount(theirs), 2);
    for (int n = 0; n < 2; ++n) {
        TDcxGraphic g;
        g.SingleLoadFromFile(theirs, n + 1);
        // ImageMagick numbers frames from 0 in brackets while our pages count from 1, hence the
        // shift by one.
        pcxtest::Raster peer = pcxtest::MagickDecode(theirs + "[" + std::to_string(n) + "]");
        EXPECT_EQ(pcxtest::CountDifferences(g, peer), 0) << "page " << n + 1;
    }
    TDcxGraphic first;
    first.SingleLoadFromFile(theirs, 1);
    // The first page was reduced to 100 colours, so it reads as a 256-colour picture.
    EXPECT_EQ(first.ImageFormat(), ifColor256);

    // Ours, three pages: ImageMagick sees three frames with our pixels.
    const std::string ours = dir.File("ours.dcx");
    a.SaveToFile(ours);
    b.AppendToFile(ours);
    first.AppendToFile(ours);
    std::string out;
    // identify prints one line per frame, so the line count is the page count.
    ASSERT_EQ(RunCommand("identify '" + ours + "' 2>/dev/null | wc -l", &out), 0);
    EXPECT_EQ(std::stoi(out), 3);
    TDcxGraphic* expected[] = {&a, &b, &first};
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(pcxtest::CountDifferences(*expected[n], pcxtest::MagickDecode(ours + "[" + std::to_string(n) + "]")), 0)
            << "page " << n + 1;
}

// ImageMagick writes pictures with transparency as four planes of 8 bits (red, green, blue,
// alpha), in PCX files and DCX pages alike; they read as ImageMagick shows them on white.
TEST(DcxPeers, FourPlanePagesFromImageMagick) {
    if (!pcxtest::HaveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string source = "-size 23x11 gradient:'#ff000080-#0000ffff' -fill '#00c00040' -draw 'rectangle 3,2 12,8'";
    const std::string pcx = dir.File("alpha.pcx"), dcx = dir.File("alpha.dcx");
    ASSERT_EQ(RunCommand("convert " + source + " '" + pcx + "'"), 0);
    ASSERT_EQ(RunCommand("convert " + source + " -size 5x4 xc:'#10203080' '" + dcx + "'"), 0);
    std::vector<uint8_t> bytes = ReadBytes(pcx);
    // Byte 65 of the PCX header must be 4, matching the four planes, or the case would not test
    // alpha at all.
    ASSERT_EQ(bytes[65], 4) << "ImageMagick wrote no alpha plane";
    const struct {
        std::string File;
        int Page;
        std::string Frame;
    } cases[] = {{pcx, 1, pcx}, {dcx, 1, dcx + "[0]"}, {dcx, 2, dcx + "[1]"}};
    for (const auto& c : cases) {
        std::unique_ptr<TDibGraphic> g = c.File == pcx ? std::unique_ptr<TDibGraphic>(new TPcxGraphic)
                                                       : std::unique_ptr<TDibGraphic>(new TDcxGraphic);
        g->SingleLoadFromFile(c.File, c.Page);
        EXPECT_EQ(g->ImageFormat(), ifTrueColor);
        // Flattening on white with 8-bit depth gives the reference that our true-colour result
        // must match pixel for pixel.
        pcxtest::Raster peer = pcxtest::PeerDecode("convert '" + c.Frame +
                                                   "' -background white -flatten -depth 8 ppm:- 2>/dev/null");
        EXPECT_EQ(pcxtest::CountDifferences(*g, peer), 0) << c.Frame;
    }
}
