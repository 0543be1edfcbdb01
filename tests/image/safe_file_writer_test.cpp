// The safe file writer: a target is replaced whole or not at all, whatever ends the program,
// and it is replaced the way the user would replace it by hand (through links, keeping its
// permissions, never a file the user could not write).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/stream.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;

// Writes directly, not through the safe writer, to set up the old content.
void WriteAll(const std::string& FileName, const std::string& Text) { std::ofstream(FileName, std::ios::binary) << Text; }

// Sorted so comparisons do not depend on the order the folder lists its entries.
std::vector<std::string> FolderNames(const fs::path& Dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A complete replacement: content written, then committed.
void Write(const std::string& Target, const std::string& Text) {
    TSafeFileWriter w(Target);
    w.Stream().WriteBuffer(Text.data(), int64_t(Text.size()));
    w.Commit();
}

class SafeFileWriter : public ::testing::TestWithParam<bool> {
protected:
    // The parameter chooses unnamed or named temporary files; TearDown sets the switch back to
    // true for the tests that follow.
    void SetUp() override { TSafeFileWriter::SetUseUnnamedFiles(GetParam()); }
    void TearDown() override { TSafeFileWriter::SetUseUnnamedFiles(true); }

    // A child process starts replacing Target, has written part of it, and is then ended by Signal.
    void KillWhileWriting(const std::string& Target, int Signal) {
        // The pipe is a handshake: the parent sends the signal only after the child has written
        // its megabyte.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The handlers are installed before the writer is created, so they are in place when
            // the signal comes.
            TSafeFileWriter::RemoveTemporaryFilesOnSignals();
            TSafeFileWriter w(Target);
            std::string block(1 << 20, 'n');
            w.Stream().WriteBuffer(block.data(), int64_t(block.size()));
            // If the handshake byte cannot be sent the child exits with 3, and the parent's checks
            // then fail.
            if (::write(ready[1], "x", 1) != 1) ::_exit(3);
            // pause waits forever, so only the signal ends the child.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::kill(child, Signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must end by the very signal sent, so the cleanup for SIGTERM and SIGINT has to
        // end the process with that signal, not with an ordinary exit.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), Signal);
    }

    test::TempDir Dir;
};

TEST_P(SafeFileWriter, KilledWriterLeavesTheOldFileAndNoTemporaryFile) {
    const std::string target = Dir.File("out.dxf");
    for (int signal : {SIGKILL, SIGTERM, SIGINT}) {
        WriteAll(target, "old drawing");
        KillWhileWriting(target, signal);
        // The old content survives every signal.
        EXPECT_EQ(ReadAll(target), "old drawing") << signal;
        // SIGKILL cannot be caught: a named temporary file stays until the next writer of the
        // same target recognises it as left behind and removes it.
        if (signal != SIGKILL || GetParam()) {
            EXPECT_EQ(FolderNames(Dir.Path()), std::vector<std::string>{"out.dxf"}) << signal;
        }
        // The next writer of the same target leaves only the target in the folder, after SIGKILL
        // too.
        Write(target, "new drawing");
        EXPECT_EQ(ReadAll(target), "new drawing");
        EXPECT_EQ(FolderNames(Dir.Path()), std::vector<std::string>{"out.dxf"}) << signal;
    }
}

TEST_P(SafeFileWriter, UncommittedOrFailedWriteKeepsTheOldFile) {
    const std::string target = Dir.File("pic.png");
    WriteAll(target, "old");
    {
        TSafeFileWriter w(target);
        w.Stream().WriteBuffer("new", 3);
    }
    EXPECT_EQ(ReadAll(target), "old");
    {
        // CopyExisting starts from "old", so appending "er" gives "older".
        TSafeFileWriter w(target, /*CopyExisting=*/true);
        w.Stream().Seek(0, TSeekOrigin::soEnd);
        w.Stream().WriteBuffer("er", 2);
        w.Commit();
    }
    EXPECT_EQ(ReadAll(target), "older");
    EXPECT_EQ(FolderNames(Dir.Path()), std::vector<std::string>{"pic.png"});
}

TEST_P(SafeFileWriter, WritesThroughLinksAndKeepsPermissions) {
    fs::create_directory(Dir.File("real"));
    const std::string real = Dir.File("real/target.dxf");
    WriteAll(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real/target.dxf", Dir.File("link.dxf"));
    // Writing through the link replaces the file it points to and keeps the link itself.
    Write(Dir.File("link.dxf"), "new");
    EXPECT_TRUE(fs::is_symlink(Dir.File("link.dxf")));
    EXPECT_EQ(ReadAll(real), "new");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The replaced file keeps the 0640 mode of the file it replaced.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file remains beside the real target.
    EXPECT_EQ(FolderNames(Dir.File("real")), std::vector<std::string>{"target.dxf"});

    // A link to a file not there yet creates the file at the link's target.
    fs::create_symlink("real/later.dxf", Dir.File("dangling.dxf"));
    // A dangling link is followed too: the file is created at real/later.dxf.
    Write(Dir.File("dangling.dxf"), "made");
    EXPECT_EQ(ReadAll(Dir.File("real/later.dxf")), "made");
    EXPECT_TRUE(fs::is_symlink(Dir.File("dangling.dxf")));
}

TEST_P(SafeFileWriter, RefusesWhatTheUserCouldNotWrite) {
    const std::string readOnly = Dir.File("locked.dxf");
    WriteAll(readOnly, "keep me");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    fs::create_directory(Dir.File("folder"));
    // A read-only file, a folder, a device and a path through missing folders are each refused in
    // the constructor with EFOpenError.
    const struct {
        std::string Target;
        std::string Message;
    } cases[] = {
        {readOnly, "Cannot create file \"" + readOnly + "\": the file is read-only"},
        {Dir.File("folder"), "Cannot create file \"" + Dir.File("folder") + "\". Is a directory"},
        {"/dev/null", "Cannot create file \"/dev/null\": it is not a regular file"},
        {Dir.File("no/such/folder/x"), "Cannot create file \"" + Dir.File("no/such/folder/x") + "\". No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            TSafeFileWriter w(c.Target);
            ADD_FAILURE() << c.Target << ": accepted";
        } catch (const EFOpenError& e) {
            // Two message forms: the writer's own checks give a colon and a reason, the others a
            // full stop and the system's error text.
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
    // The refused read-only file keeps its content, and no temporary file is left.
    EXPECT_EQ(ReadAll(readOnly), "keep me");
    EXPECT_EQ(FolderNames(Dir.Path()), (std::vector<std::string>{"folder", "locked.dxf"}));
}

// Each test runs once with unnamed temporary files (true) and once with named ones (false).
INSTANTIATE_TEST_SUITE_P(UnnamedAndNamedTemporaryFiles, SafeFileWriter, ::testing::Bool());

}  // namespace
}  // namespace tessarin
