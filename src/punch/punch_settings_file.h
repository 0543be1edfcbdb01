// The punch settings file (".hpf"): 22 records of 24 bytes, little-endian, no header. Record 0
// is unused; record n = 1..21 holds level 210 - 10 n and, in record 1, the global values.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "punch/punch_tool_settings.h"

namespace tessarin {

class EPunchSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kPunchRecordSize = 24;
inline constexpr int kPunchRecordCount = 22;
inline constexpr int kPunchSettingsFileSize = kPunchRecordSize * kPunchRecordCount;  // 528

// The file's bytes for Settings. A diameter that is no entry of its level's list is stored as
// the level's default position.
std::vector<uint8_t> EncodePunchSettings(const PunchToolSettings& Settings);
// Reads Data into Settings. The whole block is checked first (length, list positions, a finite
// factor); on any fault Settings stays as it was and EPunchSettingsError is raised.
void DecodePunchSettings(const std::vector<uint8_t>& Data, PunchToolSettings& Settings,
                         const std::string& FileName = "");

// Writes through a temporary file beside the target, renamed into place when complete.
void SavePunchSettings(const PunchToolSettings& Settings, const std::string& FileName);
void LoadPunchSettings(const std::string& FileName, PunchToolSettings& Settings);
// The same, also refusing a value outside its setting's range (PunchSettings()); Settings stay.
void LoadCheckedPunchSettings(const std::string& FileName, PunchToolSettings& Settings);

}  // namespace tessarin
