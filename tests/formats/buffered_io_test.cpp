// Codecs that move a few bytes at a time (FreeImage's PNM reader asks for single bytes) must
// not cost a system call each: the process's own count of read and write calls tells.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "formats/freeimage_bridge.h"
#include "formats/ppm_graphic.h"
#include "image/files.h"
#include "image/stream.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

// The kernel's count of this process's read and write system calls.
struct TSysCalls {
    int64_t Reads = -1, Writes = -1;
};

TSysCalls SysCalls() {
    std::ifstream io("/proc/self/io");
    TSysCalls c;
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
        if (key == "syscr:") c.Reads = value;
        if (key == "syscw:") c.Writes = value;
    }
    return c;
}

struct TPnmCase {
    const char* Name;
    int Channels;  // 1 grey, 3 colour
    bool Ascii;
};

class PnmSystemCalls : public ::testing::TestWithParam<TPnmCase> {};

TEST_P(PnmSystemCalls, ReadAndWriteInBlocks) {
    const TPnmCase& c = GetParam();
    if (SysCalls().Reads < 0) GTEST_SKIP() << "no /proc/self/io";
    constexpr int W = 600, H = 400;
    std::mt19937 rng(7);
    std::vector<uint8_t> samples(size_t(W) * H * size_t(c.Channels));
    for (uint8_t& s : samples) s = uint8_t(rng());

    test::TempDir dir;
    const std::string in = dir.File("in.pnm"), out = dir.File("out.pnm");
    {
        std::ofstream f(in, std::ios::binary);
        f << (c.Channels == 3 ? (c.Ascii ? "P3" : "P6") : (c.Ascii ? "P2" : "P5")) << "\n" << W << " " << H << "\n255\n";
        if (c.Ascii) {
            for (size_t i = 0; i < samples.size(); ++i) f << int(samples[i]) << ((i % 12 == 11) ? "\n" : " ");
        } else {
            f.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size()));
        }
    }
    const int64_t inSize = FileSizeOf(in);

    TPpmGraphic picture;
    std::string error;
    ASSERT_TRUE(LoadFreeImage(error)) << error;  // opening the codec library reads its files
    const TSysCalls beforeLoad = SysCalls();
    picture.LoadFromFile(in);
    const TSysCalls afterLoad = SysCalls();
    // Reading the counter is itself a read or two; the file takes one per buffer.
    EXPECT_LE(afterLoad.Reads - beforeLoad.Reads, inSize / TFileStream::kBufferSize + 10);

    ASSERT_EQ(picture.Width(), W);
    ASSERT_EQ(picture.Height(), H);
    for (int y = 0; y < H; y += 37)
        for (int x = 0; x < W; x += 13) {
            const uint8_t* s = &samples[(size_t(y) * W + size_t(x)) * size_t(c.Channels)];
            const TRgb got = picture.RGB(x, y);
            if (c.Channels == 3) EXPECT_EQ(got, MakeRgb(s[0], s[1], s[2])) << x << "," << y;
            else EXPECT_EQ(got, MakeRgb(s[0], s[0], s[0])) << x << "," << y;
        }

    picture.SetMode(c.Ascii ? pmAscii : pmBinary);
    const TSysCalls beforeSave = SysCalls();
    picture.SaveToFile(out);
    const TSysCalls afterSave = SysCalls();
    EXPECT_LE(afterSave.Writes - beforeSave.Writes, FileSizeOf(out) / TFileStream::kBufferSize + 10);

    TPpmGraphic back;
    back.LoadFromFile(out);
    ASSERT_EQ(back.Width(), W);
    for (int y = 0; y < H; y += 41) EXPECT_EQ(back.RGB(W - 1, y), picture.RGB(W - 1, y)) << y;
}

const TPnmCase kPnmCases[] = {
    {"BinaryColour", 3, false},
    {"BinaryGrey", 1, false},
    {"AsciiColour", 3, true},
};
INSTANTIATE_TEST_SUITE_P(Variants, PnmSystemCalls, ::testing::ValuesIn(kPnmCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace tessarin
