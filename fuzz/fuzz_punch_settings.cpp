// Feeds arbitrary bytes to the punch settings file reader: every input is read or refused with
// EPunchSettingsError, and a refused one leaves the settings as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "punch/punch_settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace tessarin;
    PunchToolSettings settings;
    const std::vector<uint8_t> before = EncodePunchSettings(settings);
    try {
        DecodePunchSettings(std::vector<uint8_t>(Data, Data + Size), settings, "fuzz.hpf");
        // What was read must write back to a file that reads again.
        PunchToolSettings again;
        DecodePunchSettings(EncodePunchSettings(settings), again, "again.hpf");
    } catch (const EPunchSettingsError&) {
        if (EncodePunchSettings(settings) != before) std::abort();
    }
    return 0;
}
