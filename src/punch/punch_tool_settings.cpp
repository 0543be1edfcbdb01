/*
 * Keeps a level's diameter as text and converts it to and from a position in that level's list of
 * choices, 1.0 to 12.0 mm in tenths, plus an empty entry at levels below 190. The settings class
 * resets its fields and clamps the factor. The hole distance is cell size times factor, formatted
 * with a chosen decimal separator.
 */
#include "punch/punch_tool_settings.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tessarin {

namespace {
// 1.0 to 12.0 in tenths is 120 - 10 + 1 = 111 entries.
constexpr int kNumberEntries = 111;  // "1.0" .. "12.0"
}

int DiameterListCount(int LevelIndex) {
    if (LevelIndex < 0 || LevelIndex >= kPunchLevelCount) throw std::out_of_range("List index out of bounds");
    // Levels 200 and 190 (index 0 and 1) have no empty entry; every other level gets position 111
    // as empty.
    return LevelIndex < 2 ? kNumberEntries : kNumberEntries + 1;
}

std::string DiameterListEntry(int LevelIndex, int Position) {
    if (Position < 0 || Position >= DiameterListCount(LevelIndex))
        throw std::out_of_range("List index out of bounds (" + std::to_string(Position) + ")");
    if (Position == kNumberEntries) return "";
    // Position 25 gives 35 tenths, "3.5".
    int tenths = 10 + Position;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

int DiameterListIndex(int LevelIndex, const std::string& Text) {
    int count = DiameterListCount(LevelIndex);
    // Empty text maps to the empty entry where one exists, else -1.
    if (Text.empty()) return count > kNumberEntries ? kNumberEntries : -1;
    // The list texts are "<whole>.<digit>" for 1.0 .. 12.0.
    size_t dot = Text.find('.');
    // Rejects "5", ".5", "3.55", and any text starting with 0 such as "0.5" or "03.5".
    if (dot == std::string::npos || dot == 0 || dot + 2 != Text.size() || Text[0] == '0') return -1;
    int whole = 0;
    auto [end, ec] = std::from_chars(Text.data(), Text.data() + dot, whole);
    if (ec != std::errc() || end != Text.data() + dot) return -1;
    char digit = Text[dot + 1];
    if (digit < '0' || digit > '9') return -1;
    // "3.5" gives 35 - 10 = 25; "12.1" gives 111 and is refused.
    int position = whole * 10 + (digit - '0') - 10;
    return position >= 0 && position < kNumberEntries ? position : -1;
}

void PunchToolSettings::SetDefaults() {
    FTolerance = 0;
    FCellSize = 6;
    FNegative = false;
    FFactor = 1.0;
    for (int i = 0; i < kPunchLevelCount; ++i) {
        // Index 2i: level 200 gets "1.0", level 0 (index 20) gets position 40, "5.0". Brightness
        // source and minimum bridge are left as they are.
        FLevels[size_t(i)].Diameter = DiameterListEntry(i, DefaultDiameterIndex(i));
        FLevels[size_t(i)].Enabled = true;
    }
}

void PunchToolSettings::SetFactor(double Value) {
    // The factor's spin edit has a minimum of 1.0 and clamps silently.
    FFactor = std::isnan(Value) || Value < 1.0 ? 1.0 : Value;
}

std::string FormatGeneral(double Value, char DecimalSeparator) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
    // On a conversion error the string is empty.
    std::string s(buf, ec == std::errc() ? end : buf);
    for (char& c : s) {
        if (c == '.') c = DecimalSeparator;
        else if (c == 'e') c = 'E';
    }
    return s;
}

std::string DistanceText(const PunchToolSettings& Settings, char DecimalSeparator) {
    // Cell 6 at factor 1.5 gives "Abstand von Loch zu Loch = 9 mm".
    double distance = double(Settings.CellSize()) * Settings.Factor();
    return "Abstand von Loch zu Loch = " + FormatGeneral(distance, DecimalSeparator) + " mm";
}

}  // namespace tessarin
