// Palette builder: an optimised palette of up to 256 colours for a picture, and the display
// palette a true-colour picture builds for itself in the background on a palette display.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "image/dib_graphic.h"
#include "image/palette.h"
#include "image/progress.h"

namespace tessarin {

// Fills Palette with Count colours (capped at 0..256) chosen from Picture: the candidates of a
// 15-bit histogram, starting at the one nearest to white and then always the one least crowded
// by those already chosen. With fewer candidates than Count the remaining entries are black.
// Progress goes to Event through ReportProgress with the caller's LastPercent (updated); the
// reports carry no sender.
void BuildPalette(const TDibGraphic& Picture, TMaxLogPalette& Palette, int Count, int& LastPercent,
                  const TVadareduProgressEvent& Event = {}, const void* Sender = nullptr);

// Nearest palette entry of a colour, the same answer as NearestPaletteIndex (first of equal
// distances), found fast: the colour cube is cut into 32 x 32 x 32 cells, and each cell, when
// first asked, lists only the entries that can be nearest to some colour inside it.
class TNearestColorFinder {
public:
    explicit TNearestColorFinder(const TMaxLogPalette& Palette);
    int Index(uint8_t Red, uint8_t Green, uint8_t Blue) {
        uint32_t cell = uint32_t(Red >> 3) | (uint32_t(Green >> 3) << 5) | (uint32_t(Blue >> 3) << 10);
        if (FStart[cell] < 0) BuildCell(cell);
        const uint8_t* list = &FLists[size_t(FStart[cell])];
        int count = FCount[cell];
        int best = list[0];
        int bestDistance = 0x7FFFFFFF;
        for (int n = 0; n < count; ++n) {
            int i = list[n];
            int dr = int(Red) - FRed[i], dg = int(Green) - FGreen[i], db = int(Blue) - FBlue[i];
            int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }

private:
    void BuildCell(uint32_t Cell);

    int FEntries;
    std::array<int16_t, 256> FRed{}, FGreen{}, FBlue{};
    std::array<uint8_t, 256> FRepeated{};
    std::vector<int32_t> FStart;
    std::vector<uint16_t> FCount;
    std::vector<uint8_t> FLists;
};

// True when the screen shows at most 256 colours at once. Never so on this platform unless the
// UI says otherwise; only then does a true-colour picture build a display palette.
bool IsPaletteDisplay();
void SetPaletteDisplay(bool Value);

// Worker that builds the 256-colour display palette of a true-colour picture. The result is kept
// in the worker until the drawing thread collects it, so the picture is never written from two
// threads; destroying the worker waits for it to finish.
class TQuantizeThread {
public:
    explicit TQuantizeThread(const TDibGraphic& DibGraphic) : FDibGraphic(DibGraphic) {}
    ~TQuantizeThread();
    TQuantizeThread(const TQuantizeThread&) = delete;
    TQuantizeThread& operator=(const TQuantizeThread&) = delete;

    void Start();
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // The built palette; valid once Finished.
    const TMaxLogPalette& Palette() const { return FPalette; }
    // True the first time it is asked after the worker finished: the palette is handed over once.
    bool TakeResult() {
        if (!Finished() || FCollected) return false;
        FCollected = true;
        return true;
    }

private:
    const TDibGraphic& FDibGraphic;
    TMaxLogPalette FPalette{};
    std::atomic<bool> FFinished{false};
    bool FCollected = false;
    std::thread FThread;
};

// Starts the display palette builder of a true-colour picture that has none yet, only on a
// palette display and only once per picture (Slot holds the started worker). Otherwise nothing.
void CreateOptimizedPalette(TDibGraphic& DibGraphic, std::unique_ptr<TQuantizeThread>& Slot);

// On the drawing thread: when the worker in Slot has finished, its palette becomes the picture's
// palette record and palette handle and the picture reports a change. True when that happened.
bool CollectOptimizedPalette(TDibGraphic& DibGraphic, std::unique_ptr<TQuantizeThread>& Slot);

// Releases the picture's held palette handle.
void DestroyOptimizedPalette(TDibGraphic& DibGraphic);

}  // namespace tessarin
