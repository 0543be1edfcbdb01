#include "image/memory_limits.h"

#include <unistd.h>

#include <fstream>

#include "image/errors.h"

namespace tessarin {

std::string GroupedNumber(uint64_t Value) {
    std::string digits = std::to_string(Value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

uint64_t AvailableMemory() {
    uint64_t available = 0;
    bool found = false;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") available = kib * 1024, found = true;
    }
    if (!found) available = uint64_t(sysconf(_SC_AVPHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    return available;
}

void CheckMemoryAvailable(int64_t Width, int64_t Height, uint64_t Bytes, const std::string& What) {
    const uint64_t available = AvailableMemory();
    if (Bytes <= available) return;
    throw EVadareduError(What + " needs " + GroupedNumber(Bytes / (1 << 20)) + " MB of memory for " +
                         std::to_string(Width) + " x " + std::to_string(Height) + " pixels, only " +
                         GroupedNumber(available / (1 << 20)) + " MB are available");
}

}  // namespace tessarin
