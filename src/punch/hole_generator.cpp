/*
 * Turns a picture into punch holes on an offset grid of cells N pixels apart. GenerateHoles checks
 * the settings, builds the level table and a map from every cell value to a level, then hands two
 * routines to ForBandsInOrder: measure averages each cell's brightness code over its (N + 1) x (N
 * + 1) pixels and stores the chosen level in a slot of a shared buffer, and emit reads those
 * levels in scan order and sends each hole to the receiver, the optional filter and the
 * simulation. True-colour pictures without luminance use a byte-mask path; other formats decode
 * every pixel.
 */
#include "punch/hole_generator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "image/errors.h"
#include "image/messages.h"
#include "image/rounding.h"
#include "image/string_format.h"
#include "punch/dxf_writer.h"
#include "punch/hole_simulation.h"
#include "punch/ordered_bands.h"

namespace tessarin {

// Spaces and tabs are trimmed at both ends, then from_chars must consume all that is left, so "
// 2.5 " gives 2.5 while "2,5", "" and "2.5mm" give nothing; a negative or non-finite number is
// refused too.
std::optional<float> ParseDiameter(std::string_view Text) {
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
    // from_chars does not take a leading plus sign, so one is removed here; a second one still
    // fails.
    if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
    if (Text.empty()) return std::nullopt;
    float value = 0;
    auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != Text.data() + Text.size()) return std::nullopt;
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

// Entry k reads the settings at index k - 1 and gets level 210 - 10k (k = 1 gives 200, k = 2 gives
// 190). A diameter that is no number throws only for an enabled entry or the last one; any other
// such entry stays marked not valid.
LevelTable LevelTable::Build(const PunchToolSettings& Settings) {
    LevelTable table;
    for (int k = 1; k <= kCount; ++k) {
        int i = k - 1;
        LevelTableEntry& e = table[k];
        e.Level = 210 - 10 * k;
        e.Enabled = Settings.Enabled(i);
        std::optional<float> d = ParseDiameter(Settings.Diameter(i));
        e.Valid = d.has_value();
        if (!e.Valid) {
            // Level 0 takes every dark cell no enabled level takes, whatever its switch says.
            if (e.Enabled || k == kCount)
                throw EVadareduError(
                    Format(_("Invalid hole diameter \"%s\" for level %d"), Settings.Diameter(i).c_str(), e.Level));
            continue;
        }
        e.Diameter = *d;
        // Rounded half to even and capped at 255: 2.5 gives 2, 3.5 gives 4, 300 gives 255.
        e.SimSize = uint8_t(std::min<int64_t>(RoundHalfEven(double(e.Diameter)), 255));
        char buf[48];
        // The radius text is half the diameter with two decimals, cut to five characters: 5 gives
        // "2.50", 250.2 gives "125.10" and so "125.1", which RadiusHundredths reads as 12510.
        size_t n = FormatTwoDecimals(e.Diameter / 2.0f, buf);
        e.RadiusLength = uint8_t(std::min<size_t>(n, 5));
        std::memcpy(e.RadiusBuffer, buf, e.RadiusLength);
    }
    return table;
}

// With top = T + 210, a value at or above top gets 0 (no hole); otherwise the first enabled k with
// A >= top - 10k wins. With T = 0, A = 195 fails k = 1 (200) and takes k = 2 (190) if that is
// enabled. The loop stops before kCount, so the last entry is taken whatever its switch says.
int LevelTable::ChooseLevel(int A, int32_t T) const {
    int64_t top = int64_t(T) + 210;
    if (A >= top) return 0;
    for (int k = 1; k < kCount; ++k)
        if (A >= top - 10 * k && FEntries[size_t(k - 1)].Enabled) return k;
    return kCount;
}

namespace {

// Adds the brightness codes of one picture row, columns First..Last, to Sums.
template <uint8_t (*Code)(uint8_t, uint8_t, uint8_t)>
void AddRowCodes(const TDibGraphic& Picture, int32_t Row, int64_t First, int64_t Last,
                 const std::array<uint8_t, 256>& PaletteCodes, uint32_t* Sums) {
    // Code takes red, green and blue, while true-colour bytes are stored blue, green, red. A
    // 16-colour byte holds the even column in its high nibble, and a 1-bit byte holds its leftmost
    // column in the top bit.
    const uint8_t* line = Picture.ScanLine(Row);
    switch (Picture.ImageFormat()) {
        case ifTrueColor: {
            const uint8_t* p = line + First * 3;
            for (int64_t x = First; x <= Last; ++x, p += 3) Sums[x] += Code(p[2], p[1], p[0]);
            break;
        }
        case ifGray256:
        case ifColor256:
            for (int64_t x = First; x <= Last; ++x) Sums[x] += PaletteCodes[line[x]];
            break;
        case ifGray16:
        case ifColor16:
            for (int64_t x = First; x <= Last; ++x) {
                uint8_t b = line[x >> 1];
                Sums[x] += PaletteCodes[(x & 1) ? (b & 0x0F) : (b >> 4)];
            }
            break;
        case ifBlackWhite:
            for (int64_t x = First; x <= Last; ++x) Sums[x] += PaletteCodes[(line[x >> 3] >> (7 - (x & 7))) & 1];
            break;
    }
}

// The brightness code is linear in the masked channels, so its sum over a column is the masked
// bytes' sums, shifted: summing bytes in place vectorises, decoding each pixel first does not.
constexpr size_t kMaskPeriod = 48;  // three channels by sixteen bytes
// The period is a multiple of three, so k stays aligned with the channels in the full blocks and
// again in the tail loop, which starts at a multiple of 48 with k = 0.
constexpr std::array<uint8_t, kMaskPeriod> kBrightnessMasks = [] {
    std::array<uint8_t, kMaskPeriod> masks{};
    for (size_t i = 0; i < kMaskPeriod; ++i) masks[i] = i % 3 == 2 ? 0xC0 : 0xE0;  // blue, green, red
    return masks;
}();

// Sums needs Count entries. The restrict pointers declare that Bytes and Sums do not overlap,
// which lets the inner loop vectorise.
void AddMasked(const uint8_t* __restrict Bytes, size_t Count, uint32_t* __restrict Sums) {
    size_t i = 0;
    for (; i + kMaskPeriod <= Count; i += kMaskPeriod)
        for (size_t k = 0; k < kMaskPeriod; ++k) Sums[i + k] += uint32_t(Bytes[i + k] & kBrightnessMasks[k]);
    for (size_t k = 0; i < Count; ++i, ++k) Sums[i] += uint32_t(Bytes[i] & kBrightnessMasks[k]);
}

// Column sums of brightness codes of a true-colour picture, columns 1..LastCol, kept per byte.
class TColourCodeSums {
public:
    // Three sums per column for columns 1..LastCol. AddRow starts at Line + 3 so that column 0 is
    // skipped. The masks clear the low bits, so Store's shifts of a whole sum lose nothing that
    // shifting each byte would have kept.
    explicit TColourCodeSums(int64_t LastCol) : FLastCol(LastCol), FBytes(size_t(LastCol) * 3) {}
    void Clear() { std::fill(FBytes.begin(), FBytes.end(), 0u); }
    void AddRow(const uint8_t* Line) { AddMasked(Line + 3, FBytes.size(), FBytes.data()); }
    void Store(uint32_t Outside, uint32_t* Sums) const {
        const uint32_t* s = FBytes.data();
        for (int64_t x = 1; x <= FLastCol; ++x, s += 3) Sums[x] = Outside + s[0] + (s[1] >> 3) + (s[2] >> 6);
    }

private:
    int64_t FLastCol;
    std::vector<uint32_t> FBytes;
};

}  // namespace

GenerateHolesResult GenerateHoles(const TDibGraphic& Picture, const PunchToolSettings& Settings, bool Simulate,
                                  const THoleReceiver& Receiver, const TRowProgress& RowProgress,
                                  const THoleFilter& Keep) {
    // N up to 65535 keeps a column sum, (N + 1) * 255 at most, within uint32. The cell sum and
    // samples = (N + 1)^2 are held in uint64.
    const int64_t N = Settings.CellSize();
    if (N < 1 || N > 65535)
        throw EVadareduError(
            Format(_("Invalid cell size %lld: a cell must be 1 to 65535 pixels wide"), static_cast<long long>(N)));
    const float f = float(Settings.Factor());
    if (!std::isfinite(f) || f < 1.0f) throw EVadareduError(Format(_("Invalid factor %g"), Settings.Factor()));
    const int32_t T = Settings.Tolerance();
    const bool negative = Settings.Negative();
    LevelTable table = LevelTable::Build(Settings);

    GenerateHolesResult result;
    // Reached only after the settings are checked, so bad settings throw even for an empty
    // picture.
    if (Picture.IsEmpty() || Picture.Width() <= 0 || Picture.Height() <= 0) return result;
    const int64_t W = Picture.Width(), H = Picture.Height();

    std::optional<THoleSimulation> simulation;
    if (Simulate) simulation.emplace(Picture, N, f, negative);

    // The level of every possible cell value, negative included.
    std::array<uint8_t, 256> levelOf{};
    // In negative mode each value is inverted before its level is chosen, so emit needs only one
    // lookup per cell.
    for (int a = 0; a < 256; ++a) levelOf[size_t(a)] = uint8_t(table.ChooseLevel(negative ? 255 - a : a, T));

    const bool luminance = Settings.Brightness() == TBrightnessSource::bsLuminance;
    const auto addRowCodes = luminance ? &AddRowCodes<LuminanceCode> : &AddRowCodes<BrightnessCode>;
    std::array<uint8_t, 256> paletteCodes{};
    if (Picture.ImageFormat() != ifTrueColor)
        for (size_t i = 0; i < 256; ++i) {
            const TPaletteEntry& e = Picture.Palette().palPalEntry[i];
            paletteCodes[i] = (luminance ? LuminanceCode : BrightnessCode)(e.peRed, e.peGreen, e.peBlue);
        }

    // Cells start at columns 1, 1 + N, ... while inside the picture; the first always counts.
    // Row 0 and column 0 are never sampled.
    const int64_t n1 = N + 1;
    const uint64_t samples = uint64_t(n1 * n1);
    // Each cell spans columns c..c+N and shares its last column with the next cell. With W = 10
    // and N = 4 there are 3 cells, at columns 1, 5 and 9, and lastCol = min(9, 13) = 9.
    const int64_t cellsPerRow = (W - 2) / N + 1;
    const int64_t lastCol = std::min(W - 1, 1 + (cellsPerRow - 1) * N + N);
    const uint64_t outsideColumn = uint64_t(n1) * 255;  // a column beyond the right edge
    const bool colourBytes = Picture.ImageFormat() == ifTrueColor && !luminance;
    const int64_t cellRows = H > 1 ? (H - 2) / N + 1 : 1;

    // Bands of about a million pixels keep every core busy and the first holes early; the levels
    // of a band's cells go to its slot.
    const int64_t bandRows = std::max<int64_t>(1, (int64_t(1) << 20) / std::max<int64_t>(1, W * N));
    const int64_t slots = 16;
    std::vector<uint8_t> levels(size_t(std::min(cellRows, slots * bandRows) * cellsPerRow));
    auto slotLevels = [&](int64_t Row, int64_t First, int64_t Slot) {
        return levels.data() + (Slot * bandRows + (Row - First)) * cellsPerRow;
    };
    auto measure = [&](int64_t First, int64_t End, int64_t Slot) {
        std::vector<uint32_t> columnSums(size_t(W) + 1, 0);
        uint32_t* sums = columnSums.data();
        std::optional<TColourCodeSums> colourSums;
        if (colourBytes) colourSums.emplace(lastCol);
        for (int64_t row = First; row < End; ++row) {
            const int64_t y = 1 + row * N;
            // Column sums over the cell's N + 1 rows; rows below the picture read as 255.
            const int64_t lastRow = std::min(y + N, H - 1);
            const int64_t insideRows = std::max<int64_t>(0, lastRow - y + 1);
            const uint32_t outsideRows = uint32_t((n1 - insideRows) * 255);
            if (colourSums) {
                colourSums->Clear();
                for (int64_t r = y; r <= lastRow; ++r) colourSums->AddRow(Picture.ScanLine(int32_t(r)));
                colourSums->Store(outsideRows, sums);
            } else {
                for (int64_t x = 1; x <= lastCol; ++x) sums[x] = outsideRows;
                for (int64_t r = y; r <= lastRow; ++r)
                    addRowCodes(Picture, int32_t(r), 1, lastCol, paletteCodes, sums);
            }
            uint8_t* out = slotLevels(row, First, Slot);
            for (int64_t j = 0, c = 1; j < cellsPerRow; ++j, c += N) {
                const int64_t last = std::min(c + N, lastCol);
                // Columns beyond lastCol count as a full outside column each. The cell at c = 9
                // with lastCol = 9 gets 4 of them plus sums[9], which makes N + 1 columns. The
                // quotient below is therefore the mean code, 0 to 255.
                uint64_t sum = uint64_t(c + N - std::max(last, c - 1)) * outsideColumn;
                for (int64_t x = c; x <= last; ++x) sum += sums[x];
                out[j] = levelOf[size_t(sum / samples)];
            }
        }
    };

    const bool halfStep = (N & 1) != 0;
    // The X of every column, for even and for odd cell rows: computed once, not per hole.
    std::vector<float> columnX[2];
    for (int odd = 0; odd < 2; ++odd) {
        // Odd cell rows shift by N >> 1 columns, and for odd N by a further half unit added after
        // scaling. With N = 5, f = 2 and c = 1, the even X is 12 and the odd X is 16.5.
        const int64_t off = odd ? N >> 1 : 0;
        columnX[odd].resize(size_t(cellsPerRow));
        for (int64_t j = 0, c = 1; j < cellsPerRow; ++j, c += N) {
            float X = float(static_cast<long double>(c + N + off) * f);
            if (halfStep && odd) X = float(double(X) + 0.5);
            columnX[odd][size_t(j)] = X;
        }
    }
    int64_t count = 0;
    PunchHole hole;
    // Holes go out in scan order on this thread, while other cores measure the rows ahead.
    auto emit = [&](int64_t First, int64_t End, int64_t Slot) {
        for (int64_t row = First; row < End; ++row) {
            const int64_t y = 1 + row * N;
            if (RowProgress) RowProgress(int32_t(y));
            const float* xs = columnX[row & 1].data();
            const float Y = float(static_cast<long double>(y) * f);
            const uint8_t* in = slotLevels(row, First, Slot);
            for (int64_t j = 0; j < cellsPerRow; ++j) {
                const int k = in[j];
                // Level 0 means the cell gets no hole.
                if (!k) continue;
                LevelTableEntry& entry = table[k];
                hole.X = xs[j];
                hole.Y = Y;
                hole.Index = k;
                hole.Row = row;
                hole.Column = j;
                hole.Entry = &entry;
                // The filter runs before the receiver, the count and the simulation, so a rejected
                // hole is in neither HoleCount nor the simulated picture. The same hole object is
                // filled again for every cell.
                if (Keep && !Keep(hole)) continue;
                Receiver(hole);
                ++count;
                if (simulation) simulation->Paint(hole, entry);
            }
        }
    };
    // Each band comes to measure and to emit as its first and end cell rows and its slot.
    ForBandsInOrder(cellRows, bandRows, slots, measure, emit);
    result.HoleCount = count;
    if (simulation) result.Simulation = simulation->Take();
    return result;
}

}  // namespace tessarin
