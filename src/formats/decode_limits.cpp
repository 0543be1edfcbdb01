#include "formats/decode_limits.h"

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

void CheckPictureSize(int64_t Width, int64_t Height, const std::string& What) {
    if (Width < 1 || Height < 1 || Width > INT32_MAX || Height > INT32_MAX)
        throw EVadareduError(What + " gives an invalid picture size of " + std::to_string(Width) + " x " +
                             std::to_string(Height) + " pixels");
    const uint64_t pixels = uint64_t(Width) * uint64_t(Height);
    if (pixels > kMaxPicturePixels)
        throw EVadareduError(What + " declares " + std::to_string(Width) + " x " + std::to_string(Height) +
                             " pixels, more than the limit of " + GroupedNumber(kMaxPicturePixels) +
                             " pixels" + kMaxPicturePixelsInWords);
}

void CheckPixelDataSize(int64_t Width, int64_t Height, uint64_t Needed, int64_t Available, const std::string& What) {
    if (Available < 0) Available = 0;
    if (Needed <= uint64_t(Available)) return;
    throw EVadareduError(What + " promises " + std::to_string(Width) + " x " + std::to_string(Height) +
                         " pixels (" + GroupedNumber(Needed) + " bytes), the file holds " +
                         GroupedNumber(uint64_t(Available)) + " bytes");
}

void CheckCodedDataSize(int64_t Width, int64_t Height, uint64_t Needed, uint64_t Coded, uint64_t MaxRatio,
                        const std::string& Coding, const std::string& What) {
    const uint64_t most = Coded > UINT64_MAX / MaxRatio ? UINT64_MAX : Coded * MaxRatio;
    if (Needed <= most) return;
    throw EVadareduError(What + " promises " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels (" +
                         GroupedNumber(Needed) + " bytes); its " + GroupedNumber(Coded) + " bytes of " + Coding +
                         " data expand to at most " + GroupedNumber(most));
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
