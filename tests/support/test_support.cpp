/*
 * Implements the shared test helpers. TempDir creates a temporary folder with a random, unused
 * name and removes it, with its contents, when the object is destroyed. CheckLeaksNow runs the
 * leak check only when the sanitizer runtime is linked in. RunCommand collects a shell command's
 * standard output and turns its status into an exit code.
 */
#include "support/test_support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>

// Declared weak, so the address is null when no sanitizer runtime defines the symbol;
// UnderAddressSanitizer tests exactly that.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace tessarin::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so the loop draws new random
    // numbers until it has made a folder of its own.
    for (;;) {
        FPath = base / ("tessarin-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(FPath)) break;
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::string DataFile(const std::string& Name) { return std::string(TESSARIN_TEST_DATA_DIR) + "/" + Name; }
std::string SourceDir() { return TESSARIN_SOURCE_DIR; }
std::string BinaryDir() { return TESSARIN_BINARY_DIR; }

// The test code itself is not instrumented; the sanitizer's runtime, linked into every program of
// that build, tells.
bool UnderAddressSanitizer() { return &__lsan_do_leak_check != nullptr; }
void CheckLeaksNow() {
    if (UnderAddressSanitizer()) __lsan_do_leak_check();
}

std::string ReadAll(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> ReadBytes(const std::string& FileName) {
    const std::string text = ReadAll(FileName);
    return std::vector<uint8_t>(text.begin(), text.end());
}

int RunCommand(const std::string& Command, std::string* Output) {
    FILE* pipe = ::popen(Command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer{};
    std::string out;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    if (Output) *Output = out;
    // A child ended by a signal yields -1, the same value a failed popen gives.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// command -v exits 0 only when the shell finds the name; its output and errors are discarded.
bool HaveProgram(const std::string& Name) { return RunCommand("command -v " + Name + " >/dev/null 2>&1") == 0; }

}  // namespace tessarin::test
