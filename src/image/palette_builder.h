// Palette builder: an optimised palette of up to 256 colours for a picture, and the display
// palette a true-colour picture builds for itself in the background on a palette display.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "image/dib_graphic.h"
#include "image/image_misc.h"
#include "image/palette.h"

namespace tessarin {

// Fills Palette with Count colours (capped at 0..256) chosen from Picture: the candidates of a
// 15-bit histogram, starting at the one nearest to white and then always the one least crowded
// by those already chosen. With fewer candidates than Count the remaining entries are black.
// Progress goes to Event through ReportProgress with the caller's LastPercent (updated); the
// reports carry no sender.
void BuildPalette(const TDibGraphic& Picture, TMaxLogPalette& Palette, int Count, int& LastPercent,
                  const TVadareduProgressEvent& Event = {}, const void* Sender = nullptr);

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
