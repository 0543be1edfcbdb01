#include "punch/fabrication_report.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessarin {

namespace {

// A number as the DXF file writes it, in hundredths (rounded half away from zero, as written). A
// float times 100 is exact in a double, and so is adding a half to it.
int64_t Hundredths(float Value) {
    const double t = double(Value) * 100.0;
    return int64_t(t < 0 ? t - 0.5 : t + 0.5);
}

// Yref - Y as the DXF writer computes it; the difference of an int32 and a float is exact in a
// double, so no extended precision is needed.
float DxfY(int32_t Yref, float Y) { return float(double(Yref) - double(Y)); }

// A radius text ("2.50", or cut to five characters as in "125.0") in hundredths.
int64_t RadiusHundredths(std::string_view Text) {
    int64_t whole = 0, fraction = 0;
    int fractionDigits = 0;
    bool afterPoint = false;
    for (char c : Text) {
        if (c == '.') {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (!afterPoint) whole = whole * 10 + (c - '0');
            else if (fractionDigits < 2) fraction = fraction * 10 + (c - '0'), ++fractionDigits;
        }
    }
    for (; fractionDigits < 2; ++fractionDigits) fraction *= 10;
    return whole * 100 + fraction;
}

}  // namespace

TDxfCircle DxfCircleOf(const PunchHole& Hole, int32_t Yref) {
    return {Hundredths(Hole.X), Hundredths(DxfY(Yref, Hole.Y)),
            RadiusHundredths(Hole.RadiusText())};
}

std::optional<double> SmallestPossibleBridge(const PunchToolSettings& Settings) {
    LevelTable table;
    try {
        table = LevelTable::Build(Settings);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    int64_t largest = 0;
    for (int k = 1; k <= LevelTable::kCount; ++k)
        if (table[k].Enabled || k == LevelTable::kCount)
            largest = std::max(largest, RadiusHundredths(table[k].RadiusText()));
    // Neighbours on the offset rows are never closer than the pitch.
    return double(Settings.CellSize()) * double(float(Settings.Factor())) - double(2 * largest) / 100.0;
}

TFabricationCheck::TFabricationCheck(int64_t Width, int64_t Height, int32_t Yref, const PunchToolSettings& Settings,
                                     const LevelTable& Table, double MinimumBridge, size_t MaxMarks)
    : FYref(Yref), FMinimum(MinimumBridge * 100.0), FMaxMarks(MaxMarks) {
    const double f = Settings.Factor();
    FReport.SheetWidth = double(Width) * f;
    FReport.SheetHeight = double(Height) * f;
    FReport.MinimumBridge = MinimumBridge;
    FSheetRight = FReport.SheetWidth * 100.0;
    FSheetTop = double(Yref) * 100.0;
    FSheetBottom = (double(Yref) - FReport.SheetHeight) * 100.0;
    const double pitch = double(Settings.CellSize()) * f * 100.0;
    FNeighbour2 = 2.25 * pitch * pitch;
    int64_t largest = 0;
    for (int k = 1; k <= LevelTable::kCount; ++k)
        if (Table[k].Valid) largest = std::max(largest, FRadius[size_t(k)] = RadiusHundredths(Table[k].RadiusText()));
    FReach = std::max(int64_t(std::ceil(1.5 * pitch)), 2 * largest);
}

TReportHole TFabricationCheck::Describe(const THole& H) const {
    return {H.Row + 1, H.Column + 1, double(H.X) / 100.0, double(H.Y) / 100.0, double(2 * H.R) / 100.0};
}

void TFabricationCheck::Pair(const THole& A, const THole& B) {
    const int64_t dx = B.X - A.X, dy = B.Y - A.Y;
    const int64_t d2 = dx * dx + dy * dy;
    const int64_t sum = A.R + B.R;
    const bool overlap = d2 <= sum * sum;
    if (!overlap && double(d2) >= FNeighbour2) return;
    // Most pairs neither overlap, nor come below the minimum, nor beat the best: no root for them.
    if (!overlap) {
        const double limit = double(sum) + std::max(FMinimum, FBest);
        if (limit <= 0 || double(d2) >= limit * limit) return;
    }
    const double bridge = std::sqrt(double(d2)) - double(sum);
    if (overlap) ++FReport.OverlappingPairs;
    if (overlap || bridge < FMinimum) {
        ++FReport.NarrowPairs;
        if (FReport.Marks.size() < FMaxMarks)
            FReport.Marks.push_back({double(A.X) / 100.0, double(A.Y) / 100.0, double(B.X) / 100.0,
                                     double(B.Y) / 100.0, bridge / 100.0});
    }
    if (bridge < FBest) {
        FBest = bridge;
        FReport.BridgeFirst = Describe(A);
        FReport.BridgeSecond = Describe(B);
    }
}

void TFabricationCheck::Add(const PunchHole& Hole) {
    THole h;
    h.X = Hundredths(Hole.X);
    h.Y = Hundredths(DxfY(FYref, Hole.Y));
    h.R = FRadius[size_t(Hole.Index)];
    h.Row = Hole.Row;
    h.Column = Hole.Column;
    ++FReport.HoleCount;
    FAreaSum += h.R * h.R;
    if (double(h.X - h.R) < 0 || double(h.X + h.R) > FSheetRight || double(h.Y + h.R) > FSheetTop ||
        double(h.Y - h.R) < FSheetBottom)
        ++FReport.HolesCutByEdge;

    if (FRows.empty() || FRows.back().Holes.front().Row != h.Row) {
        // A new row: rows that no hole of it can reach are done with.
        while (!FRows.empty() && FRows.front().Holes.front().Y - h.Y > FReach) FRows.pop_front();
        for (TRow& row : FRows) row.From = 0;
        FRows.emplace_back();
    }
    // Earlier rows, then the earlier holes of this one; each sorted by X.
    for (size_t i = 0; i + 1 < FRows.size(); ++i) {
        TRow& row = FRows[i];
        if (row.Holes.front().Y - h.Y > FReach) continue;
        const size_t n = row.Holes.size();
        while (row.From < n && row.Holes[row.From].X < h.X - FReach) ++row.From;
        for (size_t j = row.From; j < n && row.Holes[j].X <= h.X + FReach; ++j) Pair(row.Holes[j], h);
    }
    std::vector<THole>& current = FRows.back().Holes;
    for (auto it = current.rbegin(); it != current.rend() && h.X - it->X <= FReach; ++it) Pair(*it, h);
    current.push_back(h);
}

TFabricationReport TFabricationCheck::Finish() {
    const double sheet = FReport.SheetWidth * FReport.SheetHeight;
    FReport.OpenAreaPercent = sheet > 0 ? std::numbers::pi * double(FAreaSum) / 1.0e4 / sheet * 100.0 : 0.0;
    FReport.HasBridge = std::isfinite(FBest);
    FReport.MinBridge = FReport.HasBridge ? FBest / 100.0 : 0.0;
    FRows.clear();
    return std::move(FReport);
}

}  // namespace tessarin
