/*
 * Converts punch tool settings to and from a fixed-size binary file of per-level records, record i
 * + 1 holding level i and record 0 left zero. Encoding writes the list position, the enabled byte
 * and every shared setting into each level record; decoding reads the shared settings from the
 * first level record only. Decoding checks everything into a copy before assigning it, so a
 * refused file leaves the caller's settings unchanged. Save writes through TSafeFileWriter and
 * commits; LoadChecked adds the same range checks the command line tool applies.
 */
#include "punch/punch_settings_file.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "image/messages.h"
#include "image/stream.h"
#include "image/string_format.h"
#include "punch/punch_settings_table.h"

namespace tessarin {

namespace {

// Little-endian, whatever the host's byte order.
void PutInt32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}
int32_t GetInt32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
    return int32_t(u);
}
// The bit pattern is copied unchanged, NaN included, and stored little-endian.
void PutDouble(uint8_t* p, double v) {
    uint64_t u = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(u >> (8 * i));
}
double GetDouble(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t(p[i]) << (8 * i);
    return std::bit_cast<double>(u);
}

// Message suffix naming the file, empty when there is no file name.
std::string InFile(const std::string& FileName) {
    return FileName.empty() ? std::string() : Format(_(" in \"%s\""), FileName.c_str());
}
std::string Named(const std::string& FileName) {
    return FileName.empty() ? std::string() : " \"" + FileName + "\"";
}

}  // namespace

std::vector<uint8_t> EncodePunchSettings(const PunchToolSettings& Settings) {
    std::vector<uint8_t> data(kPunchSettingsFileSize, 0);
    for (int i = 0; i < kPunchLevelCount; ++i) {
        uint8_t* r = data.data() + size_t(kPunchRecordSize) * size_t(i + 1);
        int position = Settings.ItemIndex(i);
        // A negative ItemIndex is stored as the level's default diameter index, so no negative
        // position is written.
        PutInt32(r + 0, position >= 0 ? position : DefaultDiameterIndex(i));
        r[4] = Settings.Enabled(i) ? 1 : 0;
        for (const TPunchSettingInfo& s : PunchSettings()) {
            uint8_t* at = r + s.FileOffset;
            switch (s.FileType) {
                case TPunchFileType::None: break;
                // Nonzero values are written as 1.
                case TPunchFileType::Byte: *at = s.Get(Settings) != 0 ? 1 : 0; break;
                case TPunchFileType::Int32: PutInt32(at, int32_t(s.Get(Settings))); break;
                case TPunchFileType::Double: PutDouble(at, s.Get(Settings)); break;
            }
        }
    }
    return data;
}

void DecodePunchSettings(const std::vector<uint8_t>& Data, PunchToolSettings& Settings, const std::string& FileName) {
    // Data shorter than one full file is refused before any record is read.
    if (Data.size() < size_t(kPunchSettingsFileSize))
        throw EPunchSettingsError(Format(_("Punch settings file%s is too short: %zu bytes instead of %d"),
                                         Named(FileName).c_str(), Data.size(), kPunchSettingsFileSize));
    // Check everything before changing anything.
    for (int i = 0; i < kPunchLevelCount; ++i) {
        const uint8_t* r = Data.data() + size_t(kPunchRecordSize) * size_t(i + 1);
        int32_t position = GetInt32(r);
        // Every level's position is checked before any setting is applied.
        if (position < 0 || position >= DiameterListCount(i))
            throw EPunchSettingsError(Format(_("List index out of bounds (%d): diameter of level %d%s"), position,
                                             PunchLevelOfIndex(i), InFile(FileName).c_str()));
    }
    // Shared settings come from the first level's record; their copies in the other records are
    // ignored.
    const uint8_t* first = Data.data() + kPunchRecordSize;
    PunchToolSettings result = Settings;
    for (const TPunchSettingInfo& s : PunchSettings()) {
        const uint8_t* at = first + s.FileOffset;
        switch (s.FileType) {
            case TPunchFileType::None: break;
            case TPunchFileType::Byte: s.Set(result, *at != 0 ? 1 : 0); break;
            case TPunchFileType::Int32: s.Set(result, GetInt32(at)); break;
            case TPunchFileType::Double: {
                const double value = GetDouble(at);
                // NaN or infinity is refused; other doubles pass here and are range-checked only
                // by LoadChecked.
                if (!std::isfinite(value))
                    throw EPunchSettingsError(Format(_("Punch settings file%s holds an invalid %s"),
                                                     Named(FileName).c_str(), _(s.Name.c_str())));
                s.Set(result, value);
                break;
            }
        }
    }
    // Positions go in only after all checks passed.
    for (int i = 0; i < kPunchLevelCount; ++i) {
        const uint8_t* r = Data.data() + size_t(kPunchRecordSize) * size_t(i + 1);
        result.SetItemIndex(i, GetInt32(r));
        result.SetEnabled(i, r[4] != 0);
    }
    // Only at this point does the caller's Settings change.
    Settings = std::move(result);
}

void SavePunchSettings(const PunchToolSettings& Settings, const std::string& FileName) {
    std::vector<uint8_t> data = EncodePunchSettings(Settings);
    TSafeFileWriter writer(FileName);
    writer.Stream().WriteBuffer(data.data(), int64_t(data.size()));
    // The file is replaced only after the complete data was written.
    writer.Commit();
}

void LoadCheckedPunchSettings(const std::string& FileName, PunchToolSettings& Settings) {
    // Reading into a copy: a decode or range error leaves Settings as it was.
    PunchToolSettings read = Settings;
    LoadPunchSettings(FileName, read);
    // Values the controls could not hold are refused as the command line tool refuses them.
    for (const TPunchSettingInfo& s : PunchSettings()) {
        // Settings not stored in the file are not range-checked.
        if (s.FileType == TPunchFileType::None) continue;
        const std::string error = PunchRangeError(s, s.Get(read));
        if (!error.empty()) throw EPunchSettingsError(error + InFile(FileName));
    }
    Settings = std::move(read);
}

void LoadPunchSettings(const std::string& FileName, PunchToolSettings& Settings) {
    std::vector<uint8_t> data;
    {
        TFileStream stream(FileName, TFileMode::fmOpenRead);
        // Only the first 528 bytes matter; a longer file is read like a complete one.
        int64_t size = std::min<int64_t>(stream.Size(), kPunchSettingsFileSize);
        data.resize(size_t(size));
        // An empty file skips the read; decoding then refuses it as too short.
        if (size) stream.ReadBuffer(data.data(), size);
    }
    DecodePunchSettings(data, Settings, FileName);
}

}  // namespace tessarin
