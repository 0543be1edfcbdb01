/*
 * Tests small image helpers: progress reporting, safe truncation and half-even rounding, numbered
 * temporary files and folders, the nestable busy cursor, and memory and file streams including the
 * safe file writer. The temporary-file test points TMPDIR at a fresh folder so the numbered names
 * are predictable. The busy-cursor test installs a hook and removes it at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "image/errors.h"
#include "image/files.h"
#include "image/host_hooks.h"
#include "image/progress.h"
#include "image/rounding.h"
#include "image/stream.h"
#include "support/test_support.h"

using namespace tessarin;

TEST(ReportProgress, FiresOnlyOnChange) {
    std::vector<int> seen;
    TVadareduProgressEvent ev = [&](const void*, uint8_t p) { seen.push_back(p); };
    // With a null event the call returns 0 rather than the 50 that position 5 of 0..10 would give.
    EXPECT_EQ(ReportProgress(nullptr, 5, 0, -1, 10, nullptr), 0);  // no event: 0
    int last = -1;
    // Each step moves the percentage by 10 from the value returned before, so every one of the 11
    // calls fires the event.
    for (int i = 0; i <= 10; ++i) last = ReportProgress(nullptr, i, 0, last, 10, ev);
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    seen.clear();
    // With start and end both 3 the range is empty and the result is 0; it still fires because the
    // last value passed is -1.
    EXPECT_EQ(ReportProgress(nullptr, 7, 3, -1, 3, ev), 0);    // empty range
    // Position 50 of 0..10 is clamped to 100 and -5 to 0; each differs from the last value passed,
    // so both fire.
    EXPECT_EQ(ReportProgress(nullptr, 50, 0, 0, 10, ev), 100);  // clamped
    EXPECT_EQ(ReportProgress(nullptr, -5, 0, 100, 10, ev), 0);
    EXPECT_EQ(seen, (std::vector<int>{0, 100, 0}));
}

TEST(Numbers, TruncationAndRounding) {
    EXPECT_EQ(SafeTrunc(2.9), 2);
    EXPECT_EQ(SafeTrunc(-2.9), -2);
    EXPECT_THROW(SafeTrunc(std::nan("")), std::runtime_error);
    // 1e300 lies far outside the integer range, so like NaN it throws instead of converting.
    EXPECT_THROW(SafeTrunc(1e300), std::runtime_error);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    // The values below include 0.49999999999999994, the largest double under 0.5, where adding 0.5
    // and flooring would give 1. They also include values near 2 to the 51st, 52nd and 53rd
    // powers, where the spacing of doubles reaches 0.5, 1 and 2.
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    // The inline rounding agrees with the maths library's at the edges of its range.
    for (double x : {0.49999999999999994, -0.49999999999999994, 0.5, -0.5, 1.5, -1.5, 1e15 + 0.5, 0x1p51 - 0.5,
                     0x1p51 - 1.5, -0x1p51 + 0.5, 0x1p51, 0x1p51 + 1, 0x1p52 - 0.5, -0x1p52 + 0.5, 0x1p53 + 2, 123456.5,
                     123457.5, -7.25, 7.75})
        EXPECT_EQ(RoundHalfEven(x), int64_t(std::nearbyint(x))) << x;
}

TEST(TempFiles, CreatedExclusivelyWithNumbers) {
    test::TempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    // The extension gets a dot if it lacks one, so both calls end in .png; numbering starts at 0
    // and skips the name already taken, giving tes0 then tes1.
    std::string a = CreateTempFile("tes", "png");
    std::string b = CreateTempFile("tes", ".png");
    EXPECT_EQ(a, (dir.Path() / "tes0.png").string());
    EXPECT_EQ(b, (dir.Path() / "tes1.png").string());
    // The file is actually created, empty, so its name stays taken for later calls.
    EXPECT_EQ(FileSizeOf(a), 0);
    // Folders are numbered on their own from 0 with their own prefix.
    std::string f = CreateTempFolder("dir");
    EXPECT_EQ(f, (dir.Path() / "dir0").string());
    EXPECT_TRUE(std::filesystem::is_directory(f));
    EXPECT_EQ(CreateTempFolder("dir"), (dir.Path() / "dir1").string());
    EXPECT_THROW(FileSizeOf((dir.Path() / "none").string()), EOSError);
    unsetenv("TMPDIR");
}

TEST(BusyCursor, NestsAndCallsHookOnce) {
    std::vector<bool> calls;
    SetBusyCursorHook([&](bool busy) { calls.push_back(busy); });
    {
        // Only the first begin calls the hook with true and only the last end with false; the
        // inner cursor just raises the depth.
        TBusyCursor outer;
        TBusyCursor inner;
        EXPECT_EQ(BusyCursorDepth(), 2);
    }
    EndBusyCursor();  // unmatched end is ignored
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    SetBusyCursorHook(nullptr);
}

TEST(Streams, MemoryStreamReadWriteSeekTruncate) {
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.Position(), 6);
    m.SetPosition(2);
    char buf[3] = {};
    m.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    // Shrinking below the position moves the position to the new end, 4, so the read that follows
    // gets nothing.
    m.SetSize(4);
    EXPECT_EQ(m.Position(), 4);
    EXPECT_EQ(m.Read(buf, 3), 0);
    EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
    // After the cut to "abcd" this is position 3; writing three bytes there overwrites 'd' and
    // grows the stream to 6.
    m.Seek(-1, TSeekOrigin::soEnd);
    m.WriteBuffer("XYZ", 3);
    EXPECT_EQ(std::string(m.Data().begin(), m.Data().end()), "abcXYZ");
    // From position 6 an offset of -10 would land at -4, before the start.
    EXPECT_THROW(m.Seek(-10, TSeekOrigin::soCurrent), EStreamError);
}

TEST(Streams, FileStreamAndSafeWriter) {
    test::TempDir dir;
    std::string name = dir.File("a.bin");
    {
        TFileStream f(name, TFileMode::fmCreate);
        f.WriteBuffer("hello world", 11);
        // SetSize truncates the file on disk, as the read-only reopen below shows.
        f.SetSize(5);
        EXPECT_EQ(f.Size(), 5);
    }
    {
        TFileStream f(name, TFileMode::fmOpenRead);
        char buf[5];
        f.ReadBuffer(buf, 5);
        EXPECT_EQ(std::string(buf, 5), "hello");
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    }
    EXPECT_THROW(TFileStream(dir.File("missing"), TFileMode::fmOpenRead), EFOpenError);
    {
        // Without Commit the destructor drops the new content, so the target keeps its 5 bytes.
        TSafeFileWriter w(name);
        w.Stream().WriteBuffer("new", 3);
        // Not committed: the old file stays.
    }
    EXPECT_EQ(FileSizeOf(name), 5);
    {
        // CopyExisting starts the stream with the current file's content, so seeking to the end
        // and writing one byte gives 6.
        TSafeFileWriter w(name, /*CopyExisting=*/true);
        w.Stream().Seek(0, TSeekOrigin::soEnd);
        w.Stream().WriteBuffer("!", 1);
        w.Commit();
    }
    EXPECT_EQ(FileSizeOf(name), 6);
    // Only a.bin remains: neither the dropped nor the committed write leaves a temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    // A target in a folder that does not exist fails already in the constructor.
    EXPECT_THROW(TSafeFileWriter(dir.File("no/such/folder/x")), EFOpenError);
}
