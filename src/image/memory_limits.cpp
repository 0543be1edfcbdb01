/*
 * Estimates how much memory the process can still take, as the smallest of three figures: the
 * system's available memory, the room left under the address-space limit and the room left under
 * the cgroup v2 memory limit. A request larger than that becomes an error worded in megabytes.
 * Each limit reader returns UINT64_MAX when its limit is absent, so an absent limit cannot lower
 * the minimum.
 */
#include "image/memory_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

namespace tessarin {

// A separator goes before every digit whose count of following digits is a multiple of three: for
// 1234567 (7 digits) that is before positions 1 and 4, giving 1,234,567.
std::string GroupedNumber(uint64_t Value) {
    const std::string separator = C_("digit group separator", ",");
    std::string digits = std::to_string(Value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

namespace {

uint64_t SystemAvailable() {
    uint64_t available = 0;
    bool found = false;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    // Each line is read as a key and a number, and getline swallows the rest of the line, such as
    // the kB unit; when MemAvailable is missing, the available page count times the page size is
    // used instead.
    while (meminfo >> key >> kib) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") available = kib * 1024, found = true;
    }
    if (!found) available = uint64_t(sysconf(_SC_AVPHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    return available;
}

// What an address-space limit (ulimit -v) leaves: the limit less what the process has mapped.
uint64_t AddressSpaceLeft() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        uint64_t kib = 0;
        if (std::sscanf(line.c_str(), "VmSize: %" SCNu64 " kB", &kib) == 1)
            return kib * 1024 < limit.rlim_cur ? limit.rlim_cur - kib * 1024 : 0;
    }
    return limit.rlim_cur;
}

uint64_t ReadNumber(const std::string& FileName) {
    std::ifstream in(FileName);
    std::string text;
    if (!(in >> text) || text == "max") return UINT64_MAX;
    return std::strtoull(text.c_str(), nullptr, 10);
}

// What the memory limit of the process's control group (cgroup v2) leaves.
uint64_t ControlGroupLeft() {
    std::ifstream cgroup("/proc/self/cgroup");
    for (std::string line; std::getline(cgroup, line);) {
        if (line.rfind("0::", 0) != 0) continue;
        const std::string dir = "/sys/fs/cgroup" + line.substr(3);
        const uint64_t max = ReadNumber(dir + "/memory.max");
        if (max == UINT64_MAX) return UINT64_MAX;
        const uint64_t current = ReadNumber(dir + "/memory.current");
        // An unreadable memory.current leaves the whole limit; usage at or above the limit leaves
        // 0.
        return current == UINT64_MAX ? max : current < max ? max - current : 0;
    }
    return UINT64_MAX;
}

}  // namespace

uint64_t AvailableMemory() { return std::min({SystemAvailable(), AddressSpaceLeft(), ControlGroupLeft()}); }

void CheckMemoryAvailable(int64_t Width, int64_t Height, uint64_t Bytes, const std::string& What) {
    const uint64_t available = AvailableMemory();
    if (Bytes <= available) return;
    // Megabytes are truncated, e.g. 3,221,225,472 bytes shows as 3,072 MB.
    throw EVadareduError(Format(_("%s needs %s MB of memory for %lld x %lld pixels, only %s MB are available"),
                                (What.empty() ? _("the header") : What.c_str()),
                                GroupedNumber(Bytes / (1 << 20)).c_str(), static_cast<long long>(Width),
                                static_cast<long long>(Height), GroupedNumber(available / (1 << 20)).c_str()));
}

}  // namespace tessarin
