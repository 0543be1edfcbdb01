// How the programs start: once, as any program does, so that the dynamic loader, valgrind and
// child processes see nothing unusual.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;
using test::CliRun;

const char kLoader[] = "/lib64/ld-linux-x86-64.so.2";

class CliStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::kCli)) GTEST_SKIP() << "tessarin-cli is not built";
        std::ofstream(Dir.File("grey.pgm"), std::ios::binary)
            << std::string("P5\n2 2\n255\n") + std::string("\x10\x80\xff\x00", 4);
    }
    test::TempDir Dir;
};

// Started by the dynamic loader itself, the tool still finds its modules: the PDF renderer and
// Qt's image readers.
TEST_F(CliStartTest, RunsWhenStartedThroughTheDynamicLoader) {
    if (!fs::exists(kLoader)) GTEST_SKIP() << kLoader << " is not this system's loader";
    ASSERT_EQ(test::RunCli(Dir, "convert grey.pgm page.pdf").Status, 0);
    { std::ofstream(Dir.File("a.xpm")) << "/* XPM */\nstatic char *a[] = {\"2 1 2 1\", \"a c #FF0000\", \"b c #0000FF\", \"ab\"};\n"; }
    struct Case {
        const char* Picture;
        const char* Shown;
    };
    for (const Case& c : {Case{"grey.pgm", "size: 2 x 2\n"}, Case{"page.pdf", "class: TPdfGraphic\n"},
                          Case{"a.xpm", "size: 2 x 1\n"}}) {
        std::string loader = kLoader;
        loader += ' ';
        CliRun r = test::RunCli(Dir, std::string("info ") + c.Picture, loader);
        EXPECT_EQ(r.Status, 0) << c.Picture << ": " << r.Err;
        EXPECT_NE(r.Out.find(c.Shown), std::string::npos) << c.Picture << ": " << r.Out;
    }
}

TEST_F(CliStartTest, ValgrindFindsNoError) {
    if (!test::HaveProgram("valgrind")) GTEST_SKIP() << "valgrind is not installed";
    if (test::UnderAddressSanitizer()) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    CliRun r = test::RunCli(Dir, "info grey.pgm", "valgrind -q --error-exitcode=99 ");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_NE(r.Out.find("size: 2 x 2\n"), std::string::npos) << r.Out;
}

// Each program is executed once, and nothing it starts gets glibc's tunables from it. The window
// runs until the time limit ends it.
TEST_F(CliStartTest, ProgramsStartOnceAndPassNoTunables) {
    if (!test::HaveProgram("strace")) GTEST_SKIP() << "strace is not installed";
    struct Case {
        std::string Program, Command;
    };
    const std::string window = test::BinaryDir() + "/tessarin";
    std::vector<Case> cases = {{test::kCli, "env -u GLIBC_TUNABLES '" + test::kCli + "' info grey.pgm"}};
    if (fs::exists(window))
        cases.push_back({window, "env -u GLIBC_TUNABLES QT_QPA_PLATFORM=offscreen timeout 5 '" + window + "' grey.pgm"});
    for (const Case& c : cases) {
        const std::string log = Dir.File("execve.log");
        test::RunCommand("cd '" + Dir.Path().string() + "' && strace -f -v -s 1000 -e trace=execve -o '" + log +
                         "' " + c.Command + " >/dev/null 2>&1");
        std::istringstream lines(test::ReadAll(log));
        int starts = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("execve(\"" + c.Program + "\"") != std::string::npos) ++starts;
            EXPECT_EQ(line.find("\"GLIBC_TUNABLES="), std::string::npos) << line;
        }
        EXPECT_EQ(starts, 1) << c.Program;
    }
}

}  // namespace
}  // namespace tessarin
