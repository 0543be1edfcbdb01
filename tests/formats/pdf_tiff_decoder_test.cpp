/*
 * Checks the TIFF directory reader against small files built byte by byte and against files made
 * by ImageMagick. BuildTiff lays out a header and a chain of directories whose values sit in each
 * entry's own value slot, so every test knows each offset in advance. The decoder is built on a
 * stream whose current position marks the TIFF start. SelectPage then picks a directory before any
 * tag query. Asking for a missing tag, a page past the chain, or array data past the stream's end
 * throws. The last test runs only when convert and tiffinfo are installed, and it checks the strip
 * offset against what tiffinfo prints.
 */
#include <gtest/gtest.h>

#include "formats/pcx_test_util.h"
#include "formats/tiff_decoder.h"
#include "image/errors.h"
#include "support/test_support.h"

using namespace tessarin;
using tessarin::test::HaveProgram;
using tessarin::test::RunCommand;
using tessarin::test::TempDir;

namespace {

// A TIFF of the given byte order with one directory per entry list; directory i links to i + 1.
struct Entry {
    // Tag number and TIFF field type; type 3 (SHORT) with a count of 1 is written differently from
    // every other type below.
    uint16_t Tag, Type;
    // Count goes into the entry as it is. Value always fills the four-byte value slot, and no data
    // outside the directories is written, so for counts above one Value only serves as an offset
    // that may point anywhere.
    uint32_t Count, Value;
};

// Offsets are relative to the first byte of the returned buffer. The header takes 8 bytes, so the
// first directory starts at 8. Each directory takes 2 + 12 per entry + 4 bytes, and the next one
// follows at once. Example: a first directory of 3 entries ends its entries at 8 + 2 + 36 = 46,
// its link sits at 46..49 and names 50, where the second directory starts.
std::vector<uint8_t> BuildTiff(bool BigEndian, const std::vector<std::vector<Entry>>& Directories,
                               uint32_t LastLink = 0) {
    std::vector<uint8_t> b;
    auto put16 = [&](uint16_t v) {
        // Big-endian writes the high byte first; both lambdas append to the buffer through the
        // reference capture.
        if (BigEndian) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
        else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto put32 = [&](uint32_t v) {
        if (BigEndian) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    // The byte-order mark is the letter written twice (MM for big-endian, II for little-endian),
    // followed by 42 in that byte order.
    const uint8_t mark = BigEndian ? 'M' : 'I';
    b.insert(b.end(), {mark, mark});
    put16(42);
    put32(8);
    for (size_t d = 0; d < Directories.size(); ++d) {
        put16(uint16_t(Directories[d].size()));
        for (const Entry& e : Directories[d]) {
            put16(e.Tag);
            put16(e.Type);
            put32(e.Count);
            // A single SHORT takes the first two bytes of the slot in the file's byte order, then
            // two zero bytes, so a reader must take it from the slot's start and not as the low
            // half of a 32-bit value.
            if (e.Type == 3 && e.Count == 1) {
                put16(uint16_t(e.Value));
                put16(0);
            } else {
                put32(e.Value);
            }
        }
        // The link field itself is 4 bytes, so the next directory begins right after it.
        size_t next = b.size() + 4;
        // Only the last directory takes LastLink: 0 ends the chain, and any other value points
        // back into the chain or elsewhere.
        put32(d + 1 < Directories.size() ? uint32_t(next) : LastLink);
    }
    return b;
}

}  // namespace

// The same two-page file is checked in both byte orders: page 0 has width 640 as a SHORT plus two
// LONGs, and page 1 has width 320 and a tag whose value is 0.
TEST(TiffDecoder, DirectoriesAndTagsInBothByteOrders) {
    for (bool big : {false, true}) {
        std::vector<uint8_t> bytes = BuildTiff(big, {{{256, 3, 1, 640}, {273, 4, 1, 1234}, {279, 4, 1, 77}},
                                                     {{256, 3, 1, 320}, {262, 3, 1, 0}}});
        bytes.insert(bytes.begin(), {'x', 'y'});  // the TIFF starts inside a larger stream
        TMemoryStream s(bytes);
        // The decoder takes the position at construction as the TIFF start, so offsets counted
        // from 0 still resolve after the two prefix bytes.
        s.SetPosition(2);
        TTiffDecoder d(s);
        ASSERT_TRUE(d.IsValidData());
        EXPECT_EQ(d.PagesCount(), 2);
        d.SelectPage(0);
        EXPECT_EQ(d.GetTagPosition(256), 640u) << big;
        EXPECT_EQ(d.GetTagPosition(273), 1234u);
        // GetTagSize reports the entry's count, here 1.
        EXPECT_EQ(d.GetTagSize(279), 1u);
        EXPECT_EQ(d.GetTagValues(256), std::vector<uint32_t>{640});
        // A missing tag gives size 0 instead of throwing, unlike GetTagPosition below.
        EXPECT_EQ(d.GetTagSize(262), 0u);
        d.SelectPage(1);
        EXPECT_EQ(d.GetTagPosition(256), 320u);
        // A stored value of 0 must come back as 0 and not be taken as a missing tag.
        EXPECT_EQ(d.GetTagPosition(262), 0u);
        try {
            d.GetTagPosition(273);
            ADD_FAILURE();
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), "TIFF Tag Not Found: 273");
        }
        try {
            d.SelectPage(2);
            ADD_FAILURE();
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), "Invalid TIFF Page Number");
        }
    }
}

TEST(TiffDecoder, BrokenAndLoopingFilesEnd) {
    // A chain that points back to its first directory.
    std::vector<uint8_t> loop = BuildTiff(false, {{{256, 3, 1, 1}}, {{256, 3, 1, 2}}}, 8);
    TMemoryStream s(loop);
    TTiffDecoder d(s);
    EXPECT_EQ(d.PagesCount(), 2);
    EXPECT_THROW(d.SelectPage(5), EVadareduError);

    // An array tag whose data would lie past the end of the stream.
    std::vector<uint8_t> big = BuildTiff(false, {{{273, 4, 1000000, 50}}});
    TMemoryStream b(big);
    TTiffDecoder e(b);
    e.SelectPage(0);
    std::vector<uint8_t> data;
    // Reading the data of a million LONGs at offset 50 runs past the stream and throws a stream
    // error. With a null buffer, only the count, 1000000, comes back and nothing is read.
    EXPECT_THROW(e.GetTagData(273, &data), EStreamError);
    EXPECT_EQ(e.GetTagData(273, nullptr), 1000000u);

    // These are three bad headers: empty, a wrong second mark byte, and a valid header whose
    // first-directory offset of 200 lies past its 8 bytes. Construction passes, and SelectPage(0)
    // throws.
    for (std::vector<uint8_t> junk : {std::vector<uint8_t>{}, std::vector<uint8_t>{'I', 'X', 42, 0},
                                      std::vector<uint8_t>{'I', 'I', 42, 0, 200, 0, 0, 0}}) {
        TMemoryStream j(junk);
        TTiffDecoder t(j);
        EXPECT_THROW(t.SelectPage(0), EVadareduError);
    }
}

TEST(TiffDecoder, ReadsStripsOfPeerFiles) {
    if (!HaveProgram("convert") || !HaveProgram("tiffinfo")) GTEST_SKIP() << "peers missing";
    TempDir dir;
    const std::string pbm = dir.File("a.pbm");
    ASSERT_EQ(RunCommand("convert -size 64x40 pattern:checkerboard -threshold 50% '" + pbm + "'"), 0);
    for (const char* endian : {"LSB", "MSB"}) {
        const std::string tif = dir.File(std::string("a") + endian + ".tif");
        // Two copies of the bitmap become two pages; 40 rows per strip puts each 40-row page into
        // a single strip, which the size checks below rely on.
        ASSERT_EQ(RunCommand("convert '" + pbm + "' '" + pbm + "' -endian " + endian +
                             " -compress Group4 -define tiff:rows-per-strip=40 '" + tif + "'"),
                  0);
        TFileStream s(tif, TFileMode::fmOpenRead);
        TTiffDecoder d(s);
        ASSERT_TRUE(d.IsValidData());
        EXPECT_EQ(d.PagesCount(), 2);
        // Page numbers start at 0, so this is the second page.
        d.SelectPage(1);
        EXPECT_EQ(d.GetTagPosition(256), 64u) << endian;
        EXPECT_EQ(d.GetTagPosition(257), 40u);
        // Tag 259 must hold 4, the TIFF code for CCITT Group 4.
        EXPECT_EQ(d.GetTagPosition(259), 4u);
        std::vector<uint32_t> offsets = d.GetTagValues(273), counts = d.GetTagValues(279);
        ASSERT_EQ(offsets.size(), 1u);
        ASSERT_EQ(counts.size(), 1u);
        // The single strip must end inside the file.
        EXPECT_LE(int64_t(offsets[0]) + counts[0], s.Size());
        // tiffinfo agrees on where the strip is.
        std::string out;
        // With -s -d, tiffinfo lists the strip offsets, so the decimal offset must appear in its
        // output.
        RunCommand("tiffinfo -s -d '" + tif + "' 2>/dev/null", &out);
        EXPECT_NE(out.find(std::to_string(offsets[0])), std::string::npos) << out;
    }
}
