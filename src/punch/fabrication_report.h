// The fabrication check of a hole pattern: sheet size, open area, the smallest bridge (the metal
// left between two holes), overlapping holes and holes cut by the sheet's edge. It receives the
// holes of a run beside the DXF writer and keeps only the rows of holes within reach of the next.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "punch/hole_generator.h"

namespace tessarin {

// A hole's circle exactly as the DXF file writes it, in hundredths of a millimetre.
struct TDxfCircle {
    int64_t X = 0, Y = 0, R = 0;
};
TDxfCircle DxfCircleOf(const PunchHole& Hole, int32_t Yref);
// The same with the radius already known, in hundredths (a level's, read once a run).
TDxfCircle DxfCircleOf(const PunchHole& Hole, int32_t Yref, int64_t Radius);
// A radius text ("2.50", or cut to five characters as in "125.0") in hundredths.
int64_t RadiusHundredths(std::string_view Text);

// The worst bridge the tools allow before a run: two holes of the largest diameter that can be
// punched (an enabled level's, or level 0's, which takes the dark cells no other level takes) one
// pitch apart. Nothing when a diameter that can be punched is no number.
std::optional<double> SmallestPossibleBridge(const PunchToolSettings& Settings);

// A pair of holes whose bridge is below the minimum (or that overlap), in DXF coordinates (mm).
struct TBridgeMark {
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    double Bridge = 0;  // mm; negative when the holes overlap
};

// One hole of a pair, as the DXF file carries it.
struct TReportHole {
    int64_t Row = 0, Column = 0;  // cell row and column, counted from 1
    double X = 0, Y = 0;          // DXF coordinates, mm
    double Diameter = 0;          // mm
};

struct TFabricationReport {
    double SheetWidth = 0, SheetHeight = 0;  // mm: the picture's size times the factor
    int64_t HoleCount = 0;
    double OpenAreaPercent = 0;  // the holes' areas summed, over the sheet's area
    bool HasBridge = false;      // false with fewer than two holes that are neighbours
    double MinBridge = 0;        // mm, negative when holes overlap
    TReportHole BridgeFirst, BridgeSecond;  // where: the first such pair in scan order
    int64_t OverlappingPairs = 0;  // pairs of holes that overlap or touch
    int64_t NarrowPairs = 0;       // pairs whose bridge is below MinimumBridge, overlapping ones included
    int64_t HolesCutByEdge = 0;    // holes that reach over the sheet's edge
    double MinimumBridge = 0;      // the minimum the pattern was checked against, mm
    std::array<double, 4> Margin{};  // mm kept free along the left, top, right and bottom edge
    int64_t HolesLeftOut = 0;        // holes of the pattern that fell in a margin or a seam
    // With groups (the panels of a split sheet): the smallest bridge within each, mm; none for a
    // group without two neighbouring holes.
    std::vector<std::optional<double>> GroupMinBridge;
    // Some of the narrow pairs for marking them (at most the job's limit); NarrowPairs counts all.
    std::vector<TBridgeMark> Marks;

    bool BelowMinimum() const { return NarrowPairs > 0; }
};

// Every number comes from the X, Y and radius texts that the DXF file carries (rounded to
// hundredths of a millimetre), so that a reader of the file finds the same figures.
//
// Two holes are neighbours when their centres are less than 1.5 pitches apart: the six around a
// hole of the offset grid. The smallest bridge is the least distance between the edges of two
// neighbours or of any two holes that overlap or touch.
//
// Add only collects the holes: batches of them are checked on a thread of the check's own, so
// that the thread making the holes and writing the DXF file does not wait for the check.
class TFabricationCheck {
public:
    // Picture width and height in pixels; Yref as the DXF writer uses it; MaxMarks narrow pairs
    // are kept for drawing.
    TFabricationCheck(int64_t Width, int64_t Height, int32_t Yref, const PunchToolSettings& Settings,
                      const LevelTable& Table, double MinimumBridge, size_t MaxMarks = 0);
    ~TFabricationCheck();  // a check not finished is abandoned
    TFabricationCheck(const TFabricationCheck&) = delete;
    TFabricationCheck& operator=(const TFabricationCheck&) = delete;

    // Holes of Count groups that are checked each on their own (the panels of a split sheet,
    // separate sheets): only holes of one group make pairs. Before the first hole.
    void SetGroups(size_t Count);
    // Holes in the generator's order (row by row, left to right).
    void Add(const PunchHole& Hole, int32_t Group = 0);
    // Waits for the holes still being checked; raises what checking them raised.
    TFabricationReport Finish();

    // Holes handed to the checking thread at a time; fewer holes are checked by Finish alone.
    static constexpr size_t kBatchSize = 4096;

private:
    // A hole as the generator gives it: what the check needs and no more.
    struct TGiven {
        float X, Y;
        int32_t Index, Row, Column, Group;
    };
    struct THole {
        int64_t X, Y;  // hundredths of a millimetre, DXF coordinates
        int64_t R;     // hundredths
        int64_t Row, Column;
        int32_t Group;
    };
    class TWorker;
    void Check(const TGiven& Given);
    void CheckBatch(const std::vector<TGiven>& Batch);
    void Pair(const THole& A, const THole& B);
    void Record(const THole& A, const THole& B, int64_t D2, int64_t Sum, bool Overlap);
    TReportHole Describe(const THole& H) const;

    std::vector<TGiven> FBatch;
    std::unique_ptr<TWorker> FWorker;  // started once a batch is full
    bool FOneThread = false;           // no thread could be started

    TFabricationReport FReport;
    int32_t FYref;
    double FNeighbour2;   // (1.5 pitches)^2 in hundredths^2
    int64_t FReach;       // hundredths: no pair farther apart can matter
    double FMinimum;      // hundredths
    size_t FMaxMarks;
    int64_t FSheetRight, FSheetBottom, FSheetTop;  // hundredths, DXF coordinates
    int64_t FAreaSum = 0;                         // sum of r^2, hundredths^2
    struct TRow {
        std::vector<THole> Holes;
        size_t From = 0;  // the first hole within reach of the holes still to come, which move right
        int64_t Reach = 0;  // hundredths along the row: no hole farther from the one added matters
    };
    std::deque<TRow> FRows;                       // rows within reach, the current one last
    std::vector<std::vector<THole>> FSpareRows;   // storage of rows done with, for the next
    std::array<int64_t, LevelTable::kCount + 1> FRadius{};  // hundredths, per level table entry
    double FBest = std::numeric_limits<double>::infinity();
    std::vector<double> FGroupBest{std::numeric_limits<double>::infinity()};  // hundredths
};

}  // namespace tessarin
