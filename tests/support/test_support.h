// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessarin::test {

// A fresh folder for one test, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::string File(const std::string& Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};

// Path of a fixture in tests/data.
std::string DataFile(const std::string& Name);
// The checkout and the build tree (where the programs are).
std::string SourceDir();
std::string BinaryDir();

// Whether the programs of this build run under AddressSanitizer (the sanitizer build).
bool UnderAddressSanitizer();
// Runs the sanitizer's leak check now, in the sanitizer build; nothing elsewhere.
void CheckLeaksNow();

// The whole content of a file; empty when it cannot be read.
std::string ReadAll(const std::string& FileName);
std::vector<uint8_t> ReadBytes(const std::string& FileName);

// Runs a shell command; returns its exit status and fills Output with standard output.
int RunCommand(const std::string& Command, std::string* Output = nullptr);

// True when a program is on the PATH.
bool HaveProgram(const std::string& Name);

}  // namespace tessarin::test
