// The buffered file stream against the memory stream as a model: any mix of reads, writes,
// seeks and resizes must give the same results and leave the same bytes in the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image/stream.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

// Reads the whole file through a memory stream and returns its bytes.
std::vector<uint8_t> FileBytes(const std::string& Name) {
    TMemoryStream m;
    m.LoadFromFile(Name);
    return m.Data();
}

struct TMixCase {
    const char* Name;
    int64_t MaxBlock;  // largest read or write; above the buffer size the direct paths run
    uint32_t Seed;
};

// Each instance runs the same random mix of steps with its own block size and seed.
class FileStreamMix : public ::testing::TestWithParam<TMixCase> {};

TEST_P(FileStreamMix, BehavesLikeTheMemoryStream) {
    const TMixCase& c = GetParam();
    test::TempDir dir;
    const std::string name = dir.File("mix.bin");
    // A fixed seed makes each case's sequence of steps repeatable.
    std::mt19937 rng(c.Seed);
    // Returns a value from 0 to n - 1, so n must be above 0.
    auto below = [&](int64_t n) { return int64_t(rng() % uint64_t(n)); };

    TMemoryStream model;
    {
        TFileStream file(name, TFileMode::fmCreate);
        std::vector<uint8_t> data, a, b;
        // Each step draws 0 to 9: 0-2 write, 3-5 read, 6 seek, 7 compares positions, 8 compares
        // sizes, and 9 resizes one time in four.
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE(step);
            switch (below(10)) {
                case 0:
                case 1:
                case 2: {
                    // Blocks are 1 to MaxBlock bytes of random data.
                    data.resize(size_t(1 + below(c.MaxBlock)));
                    for (uint8_t& v : data) v = uint8_t(rng());
                    ASSERT_EQ(file.Write(data.data(), int64_t(data.size())), model.Write(data.data(), int64_t(data.size())));
                    break;
                }
                case 3:
                case 4:
                case 5: {
                    const int64_t n = 1 + below(c.MaxBlock);
                    a.assign(size_t(n), 0);
                    b.assign(size_t(n), 0);
                    // Both the count read and the bytes must match, including short reads at or
                    // past the end.
                    ASSERT_EQ(file.Read(a.data(), n), model.Read(b.data(), n));
                    ASSERT_EQ(a, b);
                    break;
                }
                case 6: {
                    const int64_t size = model.Size();
                    // Targets reach up to 2 x MaxBlock past the end, so seeks beyond the end are
                    // tried too.
                    const int64_t to = below(size + 2 * c.MaxBlock + 1);
                    switch (below(3)) {
                        case 0: ASSERT_EQ(file.Seek(to, TSeekOrigin::soBeginning), model.Seek(to, TSeekOrigin::soBeginning)); break;
                        case 1: {
                            // The same absolute target is expressed relative to the current
                            // position here and relative to the end below.
                            const int64_t by = to - model.Position();
                            ASSERT_EQ(file.Seek(by, TSeekOrigin::soCurrent), model.Seek(by, TSeekOrigin::soCurrent));
                            break;
                        }
                        default: ASSERT_EQ(file.Seek(to - size, TSeekOrigin::soEnd), model.Seek(to - size, TSeekOrigin::soEnd));
                    }
                    break;
                }
                case 7: ASSERT_EQ(file.Position(), model.Position()); break;
                case 8: ASSERT_EQ(file.Size(), model.Size()); break;
                default:
                    if (below(4) == 0) {
                        // New sizes range from 0 to MaxBlock past the current size, so the file is
                        // both truncated and grown.
                        const int64_t size = below(model.Size() + c.MaxBlock + 1);
                        file.SetSize(size);
                        model.SetSize(size);
                        // Resizing can move the position, so it is compared straight away.
                        ASSERT_EQ(file.Position(), model.Position());
                    }
            }
        }
        // A seek before the start throws and must leave the position unchanged.
        EXPECT_THROW(file.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
        EXPECT_EQ(file.Position(), model.Position());
        // Flush makes the bytes visible to another reader while the stream is still open.
        file.Flush();
        EXPECT_EQ(FileBytes(name), model.Data());
    }
    // Closing the stream at the end of the block must not change the file.
    EXPECT_EQ(FileBytes(name), model.Data());
}

// SmallBlocks stays inside the buffer; the other two use blocks above kBufferSize, so the direct
// paths run too.
const TMixCase kMixes[] = {
    {"SmallBlocks", 40, 1},
    {"AroundTheBufferSize", 2 * TFileStream::kBufferSize + 3, 2},
    {"BothKinds", 3 * TFileStream::kBufferSize / 2, 3},
};
// The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Blocks, FileStreamMix, ::testing::ValuesIn(kMixes),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FileStream, WritesReachTheFileWhenTheStreamCloses) {
    test::TempDir dir;
    const std::string name = dir.File("closed.bin");
    {
        TFileStream f(name, TFileMode::fmCreate);
        f.WriteBuffer("abc", 3);
        // Another reader of the file sees the bytes only after they are flushed.
        f.Flush();
        EXPECT_EQ(FileBytes(name), (std::vector<uint8_t>{'a', 'b', 'c'}));
        // These bytes are only buffered, so the destructor at the end of the block must write
        // them.
        f.WriteBuffer("de", 2);
    }
    EXPECT_EQ(FileBytes(name), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
}

TEST(FileStream, ReadOnlyStreamRefusesWritesAtOnce) {
    test::TempDir dir;
    const std::string name = dir.File("ro.bin");
    TMemoryStream m(std::vector<uint8_t>{1, 2, 3});
    m.SaveToFile(name);
    TFileStream f(name, TFileMode::fmOpenRead);
    uint8_t b = 0;
    f.ReadBuffer(&b, 1);
    // The write fails at once rather than at a later flush, and it does not move the position: the
    // next read gives 2.
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    f.ReadBuffer(&b, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(FileBytes(name), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(FileStream, WriteErrorSurfacesOnFlush) {
    // /dev/full accepts opening and takes no byte.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TFileStream f("/dev/full", TFileMode::fmOpenReadWrite);
    f.WriteBuffer("abc", 3);
    // The small write is held in the buffer, so its error appears only when Flush writes it out.
    EXPECT_THROW(f.Flush(), EWriteError);
    std::vector<uint8_t> big(size_t(TFileStream::kBufferSize) + 1);
    // A write larger than the buffer goes to the file directly and fails straight away.
    EXPECT_THROW(f.WriteBuffer(big.data(), int64_t(big.size())), EWriteError);
}

}  // namespace
}  // namespace tessarin
