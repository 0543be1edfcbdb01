// PunchToolSettings: the tools of a hole pattern run. 21 brightness levels 200, 190, ..., 0, each
// with an on/off switch and a hole diameter text, plus cell size, factor, tolerance and negative.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessarin {

inline constexpr int kPunchLevelCount = 21;

// Level index i = 0..20 stands for level 200 - 10 * i.
constexpr int PunchLevelOfIndex(int Index) { return 200 - 10 * Index; }

// The diameter choices of a level's list: "1.0", "1.1", ..., "12.0" (111 entries); every level
// below 190 has a 112th, empty entry.
int DiameterListCount(int LevelIndex);
// Entry Position of the level's list; raises std::out_of_range for a position not in the list.
std::string DiameterListEntry(int LevelIndex, int Position);
// Position of Text in the level's list, or -1 when it is no entry of it.
int DiameterListIndex(int LevelIndex, const std::string& Text);
// The list position of a level's default diameter: 1.0 mm at level 200, 0.2 mm more per level.
constexpr int DefaultDiameterIndex(int LevelIndex) { return 2 * LevelIndex; }

// What a pixel's brightness is measured by: the colour code in which blue dominates (the
// standard), or Rec. 709 luminance.
enum class TBrightnessSource : uint8_t { bsCode, bsLuminance };

struct PunchLevelSettings {
    bool Enabled = true;
    std::string Diameter;  // millimetres, "." as decimal point
    friend bool operator==(const PunchLevelSettings&, const PunchLevelSettings&) = default;
};

class PunchToolSettings {
public:
    PunchToolSettings() { SetDefaults(); }

    // The settings of a fresh program run.
    void SetDefaults();

    const PunchLevelSettings& Level(int LevelIndex) const { return FLevels.at(size_t(LevelIndex)); }
    bool Enabled(int LevelIndex) const { return Level(LevelIndex).Enabled; }
    void SetEnabled(int LevelIndex, bool Value) { FLevels.at(size_t(LevelIndex)).Enabled = Value; }
    const std::string& Diameter(int LevelIndex) const { return Level(LevelIndex).Diameter; }
    void SetDiameter(int LevelIndex, const std::string& Value) { FLevels.at(size_t(LevelIndex)).Diameter = Value; }
    // The selected list entry follows the diameter text: -1 when the text is in no list position.
    int ItemIndex(int LevelIndex) const { return DiameterListIndex(LevelIndex, Diameter(LevelIndex)); }
    void SetItemIndex(int LevelIndex, int Position) { SetDiameter(LevelIndex, DiameterListEntry(LevelIndex, Position)); }

    // Cell edge in pixels; the generator refuses values below 1.
    int32_t CellSize() const { return FCellSize; }
    void SetCellSize(int32_t Value) { FCellSize = Value; }
    // Millimetres per pixel; kept at 1.0 or more.
    double Factor() const { return FFactor; }
    void SetFactor(double Value);
    int32_t Tolerance() const { return FTolerance; }
    void SetTolerance(int32_t Value) { FTolerance = Value; }
    bool Negative() const { return FNegative; }
    void SetNegative(bool Value) { FNegative = Value; }
    // Not part of the settings file: kept with the window's settings.
    TBrightnessSource Brightness() const { return FBrightness; }
    void SetBrightness(TBrightnessSource Value) { FBrightness = Value; }
    // The narrowest bridge the sheet may have, mm; kept with the window's settings too.
    double MinimumBridge() const { return FMinimumBridge; }
    void SetMinimumBridge(double Value) { FMinimumBridge = Value; }

    friend bool operator==(const PunchToolSettings&, const PunchToolSettings&) = default;

private:
    std::array<PunchLevelSettings, kPunchLevelCount> FLevels;
    int32_t FCellSize = 6;
    double FFactor = 1.0;
    int32_t FTolerance = 0;
    bool FNegative = false;
    TBrightnessSource FBrightness = TBrightnessSource::bsCode;
    double FMinimumBridge = 1.0;
};

// A number in general format: up to 15 significant digits, no trailing zeros, DecimalSeparator
// as the decimal point (6 -> "6", 10.5 -> "10,5" with ',').
std::string FormatGeneral(double Value, char DecimalSeparator = '.');

// "Abstand von Loch zu Loch = <CellSize * Factor> mm" with the locale's decimal separator.
std::string DistanceText(const PunchToolSettings& Settings, char DecimalSeparator = '.');

}  // namespace tessarin
