// The punch settings of both programs, kept as data: each setting's name, German label, command
// line option, unit, range, default and place in the punch settings file. The tool dialog, the
// pattern panel, tessarin-cli's generate options and help, the man page's section and the
// settings file's checks are made from this table, so that a range is written once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "punch/punch_tool_settings.h"

namespace tessarin {

enum class TPunchValueKind : uint8_t { Integer, Real, Flag, Choice };

// Where a value lies in a record of the settings file; none for a value kept elsewhere.
enum class TPunchFileType : uint8_t { None, Int32, Byte, Double };

struct TPunchSettingInfo {
    std::string Id;         // "cell"
    std::string Name;       // as English messages name it: "cell size"
    std::string Label;      // the window's German label: "Pixel Scannen"
    std::string Hint;       // the window's German tool tip
    std::string Option;     // tessarin-cli's option: "--cell"; empty: none
    std::string ValueHelp;  // "N"
    std::string Help;       // English, for --help and the man page
    std::string Unit;       // "px", "mm", "mm/px"; empty: none
    TPunchValueKind Kind = TPunchValueKind::Integer;
    double Min = 0, Max = 0, Default = 0, Step = 1;
    int Decimals = 0;                     // digits after the point the window offers
    std::vector<std::string> Choices;     // Choice: the command line's words, by value
    std::vector<std::string> ChoiceLabels;  // Choice: the window's German words
    TPunchFileType FileType = TPunchFileType::None;
    int FileOffset = -1;       // byte in record 1 of the settings file
    std::string FilePlace;     // where it is kept, in words
    double (*Get)(const PunchToolSettings&) = nullptr;
    void (*Set)(PunchToolSettings&, double) = nullptr;
};

// The scalar settings, in the window's order. The 21 level diameters and switches are a list of
// their own (PunchDiameterInfo) kept in the settings file's level records.
const std::vector<TPunchSettingInfo>& PunchSettings();
const TPunchSettingInfo* FindPunchSetting(const std::string& Id);
const TPunchSettingInfo& PunchSetting(const std::string& Id);

// The diameters: millimetres, the list of "1.0" .. "12.0" in steps of 0.1.
const TPunchSettingInfo& PunchDiameterInfo();

// Whether Value is one the setting takes: finite, within the range, whole where it must be.
bool PunchValueValid(const TPunchSettingInfo& Info, double Value);
// "the factor 5000 is out of range: it must be from 1 to 1000", in the selected language; empty
// when the value is valid.
std::string PunchRangeError(const TPunchSettingInfo& Info, double Value);
// The first setting of Settings outside its range, as PunchRangeError words it; empty when none.
std::string PunchSettingsRangeError(const PunchToolSettings& Settings);
// Settings with every value its setting's default.
PunchToolSettings PunchDefaults();

// Hole positions are single-precision millimetres written with two decimals: a sheet whose
// longer side exceeds kMaxSheetMillimetres loses the hundredths. Empty when Width x Height
// pixels at Factor mm a pixel fit, else the message (selected language).
std::string SheetSizeError(int64_t Width, int64_t Height, double Factor);
// The largest factor that keeps a Width x Height pixel picture's sheet exact.
double LargestExactFactor(int64_t Width, int64_t Height);

// The man page's text of the settings' options (roff), as data/tessarin-cli.1 carries it.
std::string PunchSettingsManSection();
// Lines of --help for the settings' options.
std::string PunchSettingsUsage();

}  // namespace tessarin
