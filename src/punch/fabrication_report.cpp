#include "punch/fabrication_report.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>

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

// The reach along a row dy away for pairs at most Reach apart: sqrt(Reach^2 - dy^2), one more
// for rounding (a pair too many is only looked at); -1 when the row is out of reach. In double,
// as a reach can be a huge cell's.
int64_t ReachAcross(int64_t Reach, int64_t Dy) {
    const double r = double(Reach), dy = double(Dy);
    return dy > r ? -1 : int64_t(std::sqrt(r * r - dy * dy)) + 1;
}

}  // namespace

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

TDxfCircle DxfCircleOf(const PunchHole& Hole, int32_t Yref, int64_t Radius) {
    return {Hundredths(Hole.X), Hundredths(DxfY(Yref, Hole.Y)), Radius};
}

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
    // In whole hundredths: an integer beyond a bound is beyond it rounded towards the sheet.
    FSheetRight = int64_t(std::floor(FReport.SheetWidth * 100.0));
    FSheetTop = int64_t(Yref) * 100;
    FSheetBottom = int64_t(std::ceil((double(Yref) - FReport.SheetHeight) * 100.0));
    const double pitch = double(Settings.CellSize()) * f * 100.0;
    FNeighbour2 = 2.25 * pitch * pitch;
    int64_t largest = 0;
    for (int k = 1; k <= LevelTable::kCount; ++k)
        if (Table[k].Valid) largest = std::max(largest, FRadius[size_t(k)] = RadiusHundredths(Table[k].RadiusText()));
    FReach = std::max(int64_t(std::ceil(1.5 * pitch)), 2 * largest);
    FBatch.reserve(kBatchSize);
}

TReportHole TFabricationCheck::Describe(const THole& H) const {
    return {H.Row + 1, H.Column + 1, double(H.X) / 100.0, double(H.Y) / 100.0, double(2 * H.R) / 100.0};
}

inline void TFabricationCheck::Pair(const THole& A, const THole& B) {
    const int64_t dx = B.X - A.X, dy = B.Y - A.Y;
    const int64_t d2 = dx * dx + dy * dy;
    const int64_t sum = A.R + B.R;
    const bool overlap = d2 <= sum * sum;
    if (!overlap && double(d2) >= FNeighbour2) return;
    if (A.Group != B.Group) return;  // on different sheets
    // Most pairs neither overlap, nor come below the minimum, nor beat the best: no root for them.
    if (!overlap) {
        const double limit = double(sum) + std::max(FMinimum, FGroupBest[size_t(A.Group)]);
        if (limit <= 0 || double(d2) >= limit * limit) return;
    }
    Record(A, B, d2, sum, overlap);
}

void TFabricationCheck::Record(const THole& A, const THole& B, int64_t D2, int64_t Sum, bool Overlap) {
    const double bridge = std::sqrt(double(D2)) - double(Sum);
    if (Overlap) ++FReport.OverlappingPairs;
    if (Overlap || bridge < FMinimum) {
        ++FReport.NarrowPairs;
        if (FReport.Marks.size() < FMaxMarks)
            FReport.Marks.push_back({double(A.X) / 100.0, double(A.Y) / 100.0, double(B.X) / 100.0,
                                     double(B.Y) / 100.0, bridge / 100.0});
    }
    double& groupBest = FGroupBest[size_t(A.Group)];
    groupBest = std::min(groupBest, bridge);
    if (bridge < FBest) {
        FBest = bridge;
        FReport.BridgeFirst = Describe(A);
        FReport.BridgeSecond = Describe(B);
    }
}

// The thread that checks the batches of holes in the order they were added.
class TFabricationCheck::TWorker {
public:
    explicit TWorker(TFabricationCheck& Check) : FCheck(Check) { FThread = std::thread([this] { Run(); }); }
    ~TWorker() {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FAbandon = true;
        }
        FChanged.notify_all();
        if (FThread.joinable()) FThread.join();
    }
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Takes a full batch and leaves Batch empty, with the storage of one checked before when
    // there is one. A few batches may wait; beyond them the caller waits.
    void Hand(std::vector<TGiven>& Batch) {
        {
            std::unique_lock<std::mutex> guard(FLock);
            FChanged.wait(guard, [&] { return FQueue.size() < kWaiting; });
            FQueue.push_back(std::move(Batch));
            Batch = {};
            if (!FSpare.empty()) {
                Batch = std::move(FSpare.back());
                FSpare.pop_back();
            }
        }
        FChanged.notify_all();
    }

    // Waits until every batch handed over is checked; raises what checking them raised.
    void Drain() {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FDone = true;
        }
        FChanged.notify_all();
        if (FThread.joinable()) FThread.join();
        if (FFailure) std::rethrow_exception(FFailure);
    }

private:
    static constexpr size_t kWaiting = 8;

    void Run() {
        for (;;) {
            std::vector<TGiven> batch;
            {
                std::unique_lock<std::mutex> guard(FLock);
                FChanged.wait(guard, [&] { return FAbandon || FDone || !FQueue.empty(); });
                if (FAbandon || FQueue.empty()) return;
                batch = std::move(FQueue.front());
                FQueue.pop_front();
            }
            FChanged.notify_all();
            // After a failure the rest is only taken off the queue, so that the caller never waits.
            if (!FFailure) {
                try {
                    FCheck.CheckBatch(batch);
                } catch (...) {
                    FFailure = std::current_exception();
                }
            }
            batch.clear();
            std::lock_guard<std::mutex> guard(FLock);
            FSpare.push_back(std::move(batch));
        }
    }

    TFabricationCheck& FCheck;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::vector<TGiven>> FQueue;  // guarded by FLock, like the three below
    std::vector<std::vector<TGiven>> FSpare;
    bool FDone = false, FAbandon = false;
    std::exception_ptr FFailure;  // the checking thread's until it has ended
    std::thread FThread;
};

// The checking thread ends before the rows and the report it works on go.
TFabricationCheck::~TFabricationCheck() { FWorker.reset(); }

void TFabricationCheck::SetGroups(size_t Count) {
    FGroupBest.assign(std::max<size_t>(Count, 1), std::numeric_limits<double>::infinity());
}

void TFabricationCheck::Add(const PunchHole& Hole, int32_t Group) {
    FBatch.push_back({Hole.X, Hole.Y, int32_t(Hole.Index), int32_t(Hole.Row), int32_t(Hole.Column), Group});
    if (FBatch.size() < kBatchSize) return;
    if (!FWorker && !FOneThread) {
        try {
            FWorker = std::make_unique<TWorker>(*this);
        } catch (const std::system_error&) {
            FOneThread = true;  // no thread to be had: the holes are checked here
        }
    }
    if (FWorker) {
        FWorker->Hand(FBatch);
        FBatch.reserve(kBatchSize);
    } else {
        CheckBatch(FBatch);
        FBatch.clear();
    }
}

void TFabricationCheck::CheckBatch(const std::vector<TGiven>& Batch) {
    for (const TGiven& given : Batch) Check(given);
}

void TFabricationCheck::Check(const TGiven& Given) {
    THole h;
    h.X = Hundredths(Given.X);
    h.Y = Hundredths(DxfY(FYref, Given.Y));
    h.R = FRadius[size_t(Given.Index)];
    h.Row = Given.Row;
    h.Column = Given.Column;
    h.Group = Given.Group;
    ++FReport.HoleCount;
    FAreaSum += h.R * h.R;
    // Most holes are inside: no branches to mispredict for them.
    FReport.HolesCutByEdge += int64_t((h.X - h.R < 0) | (h.X + h.R > FSheetRight) | (h.Y + h.R > FSheetTop) |
                                      (h.Y - h.R < FSheetBottom));

    if (FRows.empty() || FRows.back().Holes.front().Row != h.Row) {
        // A new row: rows that no hole of it can reach are done with.
        while (!FRows.empty() && FRows.front().Holes.front().Y - h.Y > FReach) {
            FSpareRows.push_back(std::move(FRows.front().Holes));
            FSpareRows.back().clear();
            FRows.pop_front();
        }
        // A pair that matters (overlapping, or neighbours) is at most FReach apart: across rows dy
        // apart, at most sqrt(FReach^2 - dy^2) along them. A row's holes share their Y.
        for (TRow& row : FRows) {
            row.From = 0;
            const int64_t dy = row.Holes.front().Y - h.Y;
            row.Reach = ReachAcross(FReach, dy);
        }
        FRows.emplace_back();
        FRows.back().Reach = FReach;
        if (!FSpareRows.empty()) {
            FRows.back().Holes = std::move(FSpareRows.back());
            FSpareRows.pop_back();
        }
    }
    // Earlier rows, then the earlier holes of this one; each sorted by X.
    for (size_t i = 0; i + 1 < FRows.size(); ++i) {
        TRow& row = FRows[i];
        const size_t n = row.Holes.size();
        while (row.From < n && row.Holes[row.From].X < h.X - row.Reach) ++row.From;
        for (size_t j = row.From; j < n && row.Holes[j].X <= h.X + row.Reach; ++j) Pair(row.Holes[j], h);
    }
    std::vector<THole>& current = FRows.back().Holes;
    for (auto it = current.rbegin(); it != current.rend() && h.X - it->X <= FReach; ++it) Pair(*it, h);
    current.push_back(h);
}

TFabricationReport TFabricationCheck::Finish() {
    if (FWorker) {
        if (!FBatch.empty()) FWorker->Hand(FBatch);
        FWorker->Drain();
        FWorker.reset();
    } else {
        CheckBatch(FBatch);
    }
    FBatch = {};
    const double sheet = FReport.SheetWidth * FReport.SheetHeight;
    FReport.OpenAreaPercent = sheet > 0 ? std::numbers::pi * double(FAreaSum) / 1.0e4 / sheet * 100.0 : 0.0;
    FReport.HasBridge = std::isfinite(FBest);
    FReport.MinBridge = FReport.HasBridge ? FBest / 100.0 : 0.0;
    if (FGroupBest.size() > 1)
        for (double best : FGroupBest)
            FReport.GroupMinBridge.push_back(std::isfinite(best) ? std::optional<double>(best / 100.0) : std::nullopt);
    FRows.clear();
    FSpareRows.clear();
    return std::move(FReport);
}

}  // namespace tessarin
