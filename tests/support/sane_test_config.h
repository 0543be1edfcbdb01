// A SANE configuration owned by the tests: dll.conf names only SANE's "test" backend (a real
// backend with virtual devices), test.conf sets those devices up. The environment of this process
// points SANE and the user configuration (the remembered default source) at it while the object
// lives. SANE keeps the configuration folder it found first for the whole process, so every
// object of a process uses the same folder and rewrites its files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace tessarin::test {

class TSaneTestConfig {
public:
    // Options: test.conf values that differ from the backend's defaults ("test-picture" -> "\"Grid\"").
    // WithDevices false: dll.conf names no backend at all.
    explicit TSaneTestConfig(const std::map<std::string, std::string>& Options = {}, bool WithDevices = true) {
        std::map<std::string, std::string> values = {
            {"number_of_devices", "2"},     {"mode", "Gray"},          {"depth", "8"},
            {"hand-scanner", "false"},      {"three-pass", "false"},   {"three-pass-order", "RGB"},
            {"resolution_min", "1.0"},      {"resolution_max", "1200.0"}, {"resolution_quant", "1.0"},
            {"resolution", "50.0"},         {"test-picture", "\"Color pattern\""}, {"invert-endianess", "false"},
            {"read-limit", "false"},        {"read-limit-size", "1"},  {"read-delay", "false"},
            {"read-delay-duration", "1000"}, {"read-status-code", "\"Default\""}, {"fuzzy-parameters", "false"},
            {"ppl-loss", "0"},              {"non-blocking", "false"}, {"select-fd", "false"},
            {"enable-test-options", "false"}, {"geometry_min", "0.0"}, {"geometry_max", "200.0"},
            {"geometry_quant", "1.0"},      {"tl_x", "0.0"},           {"tl_y", "0.0"},
            {"br_x", "80.0"},               {"br_y", "100.0"},
        };
        for (const auto& [k, v] : Options) values[k] = v;
        std::filesystem::remove_all(Dir().File("user"));
        std::ofstream(Dir().File("dll.conf")) << (WithDevices ? "test\n" : "");
        std::ofstream conf(Dir().File("test.conf"));
        for (const auto& [k, v] : values) conf << k << " " << v << "\n";
        conf.close();
        Save("SANE_CONFIG_DIR", Dir().Path().string());
        Save("XDG_CONFIG_HOME", Dir().File("user"));
    }
    ~TSaneTestConfig() {
        for (const auto& [name, value] : FSaved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    TSaneTestConfig(const TSaneTestConfig&) = delete;
    TSaneTestConfig& operator=(const TSaneTestConfig&) = delete;

    std::string ConfigDir() const { return Dir().Path().string(); }
    std::string UserConfigDir() const { return Dir().File("user"); }
    // The same settings for a child process's command line. SANE unloads its backends at exit,
    // so what the test backend keeps cannot be told apart from a leak of ours in a child; leaks
    // of the scan code are checked in-process, where the backend stays loaded.
    std::string Env() const {
        return "SANE_CONFIG_DIR='" + ConfigDir() + "' XDG_CONFIG_HOME='" + UserConfigDir() +
               "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ";
    }

private:
    static const TempDir& Dir() {
        static const TempDir dir;
        return dir;
    }
    void Save(const std::string& Name, const std::string& Value) {
        const char* old = std::getenv(Name.c_str());
        FSaved[Name] = old ? std::optional<std::string>(old) : std::nullopt;
        setenv(Name.c_str(), Value.c_str(), 1);
    }

    std::map<std::string, std::optional<std::string>> FSaved;
};

}  // namespace tessarin::test
