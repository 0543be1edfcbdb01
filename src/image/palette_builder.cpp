/*
 * Picks an optimised palette for a picture from a 15-bit colour histogram and finds nearest
 * palette entries fast through per-cell candidate lists. It also builds a true-colour picture's
 * display palette on a worker thread, which CreateOptimizedPalette starts and
 * CollectOptimizedPalette polls, copying the finished palette into the picture once. A global flag
 * says whether the display is palette-based.
 */
#include "image/palette_builder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace tessarin {

namespace {

constexpr int kHistogramSize = 32768;
constexpr int64_t kCrowdLimit = int64_t(1) << 30;

// Keeps the top five bits of each channel, red lowest: (255, 128, 0) gives 31 | 16 << 5 = 543.
inline uint32_t Index15(uint32_t Red, uint32_t Green, uint32_t Blue) {
    return (Red >> 3) | ((Green >> 3) << 5) | ((Blue >> 3) << 10);
}

inline void Count15(uint16_t* Histogram, uint32_t Index) {
    uint16_t& c = Histogram[Index];
    // Adds one unless the count already sits at 65535, so a huge picture saturates instead of
    // wrapping to 0.
    c = uint16_t(c + (c != 65535));
}

// Every pixel, read as its colour, counts once in its 15-bit bucket; buckets stop at 65535.
void FillHistogram(const TDibGraphic& Picture, uint16_t* Histogram) {
    const int32_t w = Picture.Width(), h = Picture.Height();
    if (Picture.IsEmpty() || w <= 0 || h <= 0) return;
    if (Picture.ImageFormat() == ifTrueColor) {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* p = Picture.ScanLine(y);
            // The third byte of each pixel is taken as red and the first as blue.
            for (int32_t x = 0; x < w; ++x, p += 3) Count15(Histogram, Index15(p[2], p[1], p[0]));
        }
        return;
    }
    // Palette formats: one table lookup per pixel, exactly what reading the colour gives.
    std::array<uint32_t, 256> lookup{};
    const TMaxLogPalette& pal = Picture.Palette();
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry& e = pal.palPalEntry[size_t(i)];
        lookup[size_t(i)] = Index15(e.peRed, e.peGreen, e.peBlue);
    }
    const TGetPixelFunc get = Picture.GetPixelFunc();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Picture.ScanLine(y);
        switch (Picture.ImageFormat()) {
            case ifBlackWhite:
                // One bit per pixel, most significant first: x = 10 reads bit 5 of byte 1.
                for (int32_t x = 0; x < w; ++x) Count15(Histogram, lookup[(row[x >> 3] >> (7 - (x & 7))) & 1]);
                break;
            case ifGray16:
            case ifColor16:
                for (int32_t x = 0; x < w; ++x)
                    Count15(Histogram, lookup[(x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)]);
                break;
            case ifGray256:
            case ifColor256:
                for (int32_t x = 0; x < w; ++x) Count15(Histogram, lookup[row[x]]);
                break;
            default:
                for (int32_t x = 0; x < w; ++x) Count15(Histogram, lookup[get(row, x) & 0xFF]);
                break;
        }
    }
}

// Busier pictures need more pixels per bucket: with 3000 distinct buckets, only buckets counted
// more than 10 times become candidates.
int ThresholdFor(int Distinct) {
    if (Distinct < 1250) return 2;
    if (Distinct < 2500) return 5;
    if (Distinct < 5000) return 10;
    if (Distinct < 10000) return 15;
    return 20;
}

struct TCandidate {
    int32_t Red, Green, Blue;
};

inline int32_t Distance(const TCandidate& a, const TCandidate& b) {
    int32_t dr = a.Red - b.Red, dg = a.Green - b.Green, db = a.Blue - b.Blue;
    return dr * dr + dg * dg + db * db;
}

std::atomic<bool> GPaletteDisplay{false};

}  // namespace

void BuildPalette(const TDibGraphic& Picture, TMaxLogPalette& Palette, int Count, int& LastPercent,
                  const TVadareduProgressEvent& Event, [[maybe_unused]] const void* Sender) {
    Count = std::clamp(Count, 0, 256);

    std::vector<uint16_t> histogram(kHistogramSize, 0);
    FillHistogram(Picture, histogram.data());
    int distinct = 0;
    for (uint16_t c : histogram) distinct += c != 0;
    const int threshold = ThresholdFor(distinct);

    std::vector<TCandidate> candidates;
    for (uint32_t i = 0; i < uint32_t(kHistogramSize); ++i)
        if (histogram[i] > threshold)
            candidates.push_back({int32_t(i & 31) * 8, int32_t((i >> 5) & 31) * 8, int32_t((i >> 10) & 31) * 8});
    const int k = int(candidates.size());

    // With no more candidates than Count, they are kept unchosen in bucket order; entering this
    // branch implies k is at least 1, so candidates[0] exists.
    if (Count < k) {
        // The score of a candidate is the sum of 2^30 div d over the chosen ones; it is kept per
        // candidate and grows by one term per chosen colour, which gives the same sums as adding
        // them up afresh at every step. Zero distance makes the score 2^30.
        std::vector<int64_t> score(size_t(k), 0);
        std::vector<uint8_t> touching(size_t(k), 0);
        const TCandidate white{255, 255, 255};
        int pick = 0;
        int32_t nearest = Distance(candidates[0], white);
        for (int j = 1; j < k; ++j) {
            int32_t d = Distance(candidates[size_t(j)], white);
            if (d < nearest) {
                nearest = d;
                pick = j;
            }
        }
        for (int i = 0; i < Count; ++i) {
            LastPercent = ReportProgress(nullptr, i, 0, LastPercent, Count, Event);
            // Swapping the pick into slot i keeps the first i + 1 candidates as the chosen ones,
            // and score and touching move with it so they stay with their candidate.
            std::swap(candidates[size_t(pick)], candidates[size_t(i)]);
            std::swap(score[size_t(pick)], score[size_t(i)]);
            std::swap(touching[size_t(pick)], touching[size_t(i)]);
            const TCandidate chosen = candidates[size_t(i)];
            pick = i + 1;
            // Starting best at 2^30 with a strict comparison means a candidate whose score reached
            // 2^30 never beats the default pick, the first unchosen one.
            int64_t best = kCrowdLimit;
            for (int j = i + 1; j < k; ++j) {
                int32_t d = Distance(candidates[size_t(j)], chosen);
                if (d == 0) touching[size_t(j)] = 1;
                else score[size_t(j)] += kCrowdLimit / d;
                int64_t s = touching[size_t(j)] ? kCrowdLimit : score[size_t(j)];
                if (s < best) {
                    best = s;
                    pick = j;
                }
            }
        }
    }

    // Entries past the chosen colours stay black, and palNumEntries is Count even when fewer
    // candidates existed.
    Palette = TMaxLogPalette{};
    Palette.palVersion = 0x300;
    Palette.palNumEntries = uint16_t(Count);
    for (int l = 0; l < Count && l < k; ++l) {
        const TCandidate& c = candidates[size_t(l)];
        Palette.palPalEntry[size_t(l)] = {uint8_t(c.Red), uint8_t(c.Green), uint8_t(c.Blue), 0};
    }
}

TNearestColorFinder::TNearestColorFinder(const TMaxLogPalette& Palette)
    : FEntries(Palette.palNumEntries), FStart(32768, -1), FCount(32768, 0) {
    FEntries = std::clamp(FEntries, 0, 256);
    for (int i = 0; i < FEntries; ++i) {
        FRed[size_t(i)] = Palette.palPalEntry[size_t(i)].peRed;
        FGreen[size_t(i)] = Palette.palPalEntry[size_t(i)].peGreen;
        FBlue[size_t(i)] = Palette.palPalEntry[size_t(i)].peBlue;
    }
    // A repeated colour never wins against its first occurrence; leaving it out keeps the
    // lists short for palettes padded with black.
    for (int i = 0; i < FEntries; ++i)
        for (int j = 0; j < i && !FRepeated[size_t(i)]; ++j)
            FRepeated[size_t(i)] = FRed[size_t(j)] == FRed[size_t(i)] && FGreen[size_t(j)] == FGreen[size_t(i)] &&
                                   FBlue[size_t(j)] == FBlue[size_t(i)];
}

void TNearestColorFinder::BuildCell(uint32_t Cell) {
    const int lo[3] = {int(Cell & 31) * 8, int((Cell >> 5) & 31) * 8, int((Cell >> 10) & 31) * 8};
    // An entry farther from the whole cell than some other entry's farthest corner is never the
    // nearest; one exactly as far may tie and win by its lower index, so it stays in the list.
    auto axis = [](int v, int l, int& minPart, int& maxPart) {
        // Per axis the cell spans l..l+7; for v = 20 and l = 8, the nearest distance is 5 and the
        // farthest is 12, each added as a square.
        int h = l + 7;
        int below = v < l ? l - v : v > h ? v - h : 0;
        int far = std::max(std::abs(v - l), std::abs(v - h));
        minPart += below * below;
        maxPart += far * far;
    };
    std::array<int, 256> minDistance{};
    // limit is the smallest farthest-corner distance: the entry that sets it is within that
    // distance of every colour in the cell, so an entry whose nearest point lies beyond it can
    // never win there.
    int limit = 0x7FFFFFFF;
    for (int i = 0; i < FEntries; ++i) {
        int mn = 0, mx = 0;
        axis(FRed[size_t(i)], lo[0], mn, mx);
        axis(FGreen[size_t(i)], lo[1], mn, mx);
        axis(FBlue[size_t(i)], lo[2], mn, mx);
        minDistance[size_t(i)] = mn;
        limit = std::min(limit, mx);
    }
    FStart[Cell] = int32_t(FLists.size());
    for (int i = 0; i < FEntries; ++i)
        if (!FRepeated[size_t(i)] && minDistance[size_t(i)] <= limit) FLists.push_back(uint8_t(i));
    // An empty palette answers 0, as the plain search does.
    if (FEntries == 0) FLists.push_back(0);
    FCount[Cell] = uint16_t(int32_t(FLists.size()) - FStart[Cell]);
}

bool IsPaletteDisplay() { return GPaletteDisplay.load(); }
void SetPaletteDisplay(bool Value) { GPaletteDisplay.store(Value); }

TQuantizeThread::~TQuantizeThread() {
    if (FThread.joinable()) FThread.join();
}

void TQuantizeThread::Start() {
    if (FThread.joinable() || Finished()) return;
    FThread = std::thread([this] {
        int last = -1;
        BuildPalette(FDibGraphic, FPalette, 256, last);
        // The release store pairs with the acquire load in Finished, so a reader that sees true
        // also sees the whole palette.
        FFinished.store(true, std::memory_order_release);
    });
}

void CreateOptimizedPalette(TDibGraphic& DibGraphic, std::unique_ptr<TQuantizeThread>& Slot) {
    // Returns early once Slot holds a worker, so each picture gets at most one build through the
    // same Slot.
    if (!IsPaletteDisplay() || Slot || DibGraphic.IsEmpty() || DibGraphic.ImageFormat() != ifTrueColor) return;
    // A true-colour picture holds a palette handle only once a display palette was made for it.
    if (DibGraphic.PaletteHandle()) return;
    Slot = std::make_unique<TQuantizeThread>(DibGraphic);
    Slot->Start();
}

bool CollectOptimizedPalette(TDibGraphic& DibGraphic, std::unique_ptr<TQuantizeThread>& Slot) {
    if (!Slot || DibGraphic.ImageFormat() != ifTrueColor || !Slot->TakeResult()) return false;
    *DibGraphic.PalettePtr() = Slot->Palette();
    // The handle points at the palette stored in the worker, so the worker in Slot is kept while
    // the picture holds that handle.
    DibGraphic.SetPaletteHandle(&Slot->Palette());
    DibGraphic.Changed();
    return true;
}

void DestroyOptimizedPalette(TDibGraphic& DibGraphic) { DibGraphic.SetPaletteHandle(nullptr); }

}  // namespace tessarin
