/*
 * Paints the simulated punched sheet: a white true-colour bitmap of the picture's size and
 * resolution on which each hole becomes a filled disk, with pen and brush colours swapped for a
 * negative.
 */
#include "punch/hole_simulation.h"

#include <cstring>

#include "image/canvas.h"

namespace tessarin {

THoleSimulation::THoleSimulation(const TDibGraphic& Picture, int64_t CellSize, float Factor, bool Negative)
    : FSheet(std::make_unique<TDibGraphic>()), FCellSize(CellSize), FFactor(Factor) {
    FSheet->NewImage(Picture.Width(), Picture.Height(), ifTrueColor, nullptr, Picture.XDotsPerInch(),
                     Picture.YDotsPerInch());
    // Every byte is set to white before any disk is drawn.
    std::memset(FSheet->Bits(), 0xFF, FSheet->ImageSize());  // white paper
    TCanvas& canvas = FSheet->Canvas();
    canvas.BrushStyle = TBrushStyle::bsSolid;
    canvas.PenColor = Negative ? MakeColorRef(0, 0, 0) : MakeColorRef(255, 255, 255);
    canvas.BrushColor = Negative ? MakeColorRef(255, 255, 255) : MakeColorRef(0, 0, 0);
}

void THoleSimulation::Paint(const PunchHole& Hole, LevelTableEntry& Entry) {
    // The raise is written into the shared table entry, so later holes of this level also paint 1
    // pixel.
    if (Entry.SimSize == 0) Entry.SimSize = 1;
    // Back from drawing units to the cell's pixels, truncated as the positions were made.
    const int64_t px = int64_t(static_cast<long double>(Hole.X) / FFactor) - FCellSize;
    const int64_t py = int64_t(static_cast<long double>(Hole.Y) / FFactor) + FCellSize;
    // SimSize is at most 255, so this margin keeps px + SimSize and py + SimSize within int32.
    if (px <= INT32_MAX - 256 && py <= INT32_MAX - 256)
        FSheet->Canvas().Ellipse(int32_t(px), int32_t(py), int32_t(px + Entry.SimSize), int32_t(py + Entry.SimSize));
}

}  // namespace tessarin
