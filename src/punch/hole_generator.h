// The hole pattern generator: walks a picture in square cells, maps each cell's brightness code
// to one of 21 levels and thereby to a punch tool, and hands every hole to a receiver at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "image/dib_graphic.h"
#include "punch/punch_tool_settings.h"

namespace tessarin {

// Brightness code of a colour: top three bits of blue, three of green, two of red. Not a
// luminance; blue dominates. Outside the picture everything reads as 255.
constexpr uint8_t BrightnessCode(uint8_t Red, uint8_t Green, uint8_t Blue) {
    return uint8_t((Blue & 0xE0) + ((Green & 0xE0) >> 3) + ((Red & 0xC0) >> 6));
}

// Rec. 709 luminance on the same 0..255 scale, rounded: what the eye calls bright.
constexpr uint8_t LuminanceCode(uint8_t Red, uint8_t Green, uint8_t Blue) {
    return uint8_t((2126u * Red + 7152u * Green + 722u * Blue + 5000u) / 10000u);
}

// A diameter text read with "." as the decimal point; nothing when it is no finite number >= 0.
std::optional<float> ParseDiameter(std::string_view Text);

struct LevelTableEntry {
    int Level = 0;           // 200, 190, ..., 0
    bool Enabled = false;
    bool Valid = false;      // the diameter text is a number
    float Diameter = 0;      // millimetres
    uint8_t SimSize = 0;     // disk size on the simulation bitmap, in pixels
    char RadiusBuffer[8] = {};
    uint8_t RadiusLength = 0;
    // Half the diameter with two decimals, at most 5 characters: the DXF radius.
    std::string_view RadiusText() const { return {RadiusBuffer, RadiusLength}; }
};

// The per-run table of levels, entry k = 1..21 for level 210 - 10 k.
class LevelTable {
public:
    static constexpr int kCount = 21;

    // Raises EVadareduError when a level that can take holes has a diameter that is no number.
    static LevelTable Build(const PunchToolSettings& Settings);

    LevelTableEntry& operator[](int k) { return FEntries.at(size_t(k - 1)); }
    const LevelTableEntry& operator[](int k) const { return FEntries.at(size_t(k - 1)); }

    // The entry for cell value A (after the negative) with tolerance T; 0 for no hole.
    int ChooseLevel(int A, int32_t T) const;

private:
    std::array<LevelTableEntry, kCount> FEntries;
};

struct PunchHole {
    float X = 0;  // drawing units; Y grows downwards as in the picture
    float Y = 0;
    int Index = 0;  // k in the level table
    int64_t Row = 0, Column = 0;  // the cell's row and column, from 0
    const LevelTableEntry* Entry = nullptr;
    std::string_view RadiusText() const { return Entry->RadiusText(); }
};

using THoleReceiver = std::function<void(const PunchHole& Hole)>;
using TRowProgress = std::function<void(int32_t Y)>;
// Whether a hole is punched; one that is not is neither received, counted nor simulated.
using THoleFilter = std::function<bool(const PunchHole& Hole)>;

struct GenerateHolesResult {
    int64_t HoleCount = 0;
    // With simulate: a true-colour picture of the punched sheet (none for an empty picture).
    std::unique_ptr<TDibGraphic> Simulation;
};

// One run over Picture with Settings. Receiver gets each hole in scan order; RowProgress is
// called at the start of every row of cells. Raises EVadareduError for a cell size below 1
// (or above 65535) and for a diameter that is no number. An exception from the receiver or the
// progress ends the run and discards the simulation bitmap. Keep, when set, is asked first.
GenerateHolesResult GenerateHoles(const TDibGraphic& Picture, const PunchToolSettings& Settings, bool Simulate,
                                  const THoleReceiver& Receiver, const TRowProgress& RowProgress = {},
                                  const THoleFilter& Keep = {});

}  // namespace tessarin
