// Running tessarin-cli from the command line tests: in the test's folder, stdout and stderr kept
// apart.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace tessarin::test {

inline const std::string kCli = test::BinaryDir() + "/tessarin-cli";

struct CliRun {
    int Status;
    std::string Out;
    std::string Err;
};

// Runs "tessarin-cli ARGS" in Dir, with Env (variable assignments) before it.
inline CliRun RunCli(const TempDir& Dir, const std::string& Args, const std::string& Env = "") {
    CliRun r;
    const std::string err = Dir.File("stderr.txt");
    r.Status = RunCommand("cd '" + Dir.Path().string() + "' && " + Env + kCli + " " + Args + " 2>'" + err + "'", &r.Out);
    r.Err = ReadAll(err);
    std::filesystem::remove(err);
    return r;
}

}  // namespace tessarin::test
