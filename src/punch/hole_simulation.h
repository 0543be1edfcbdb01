// The picture of the punched sheet: one disk per hole on white paper. It receives the holes of a
// run beside the DXF writer and knows nothing of how the cells were sampled.
#pragma once

#include <cstdint>
#include <memory>

#include "image/dib_graphic.h"
#include "punch/hole_generator.h"

namespace tessarin {

class THoleSimulation {
public:
    // A white true-colour sheet of Picture's size and resolution. Disks are black with a white
    // rim; as a negative, white with a black rim.
    THoleSimulation(const TDibGraphic& Picture, int64_t CellSize, float Factor, bool Negative);

    // Paints the disk of Hole with its bounding box from (X - N, Y + N) in pixels. A level whose
    // disk would be 0 pixels is raised to 1 pixel for the rest of the run.
    void Paint(const PunchHole& Hole, LevelTableEntry& Entry);

    std::unique_ptr<TDibGraphic> Take() { return std::move(FSheet); }

private:
    std::unique_ptr<TDibGraphic> FSheet;
    int64_t FCellSize;
    float FFactor;
};

}  // namespace tessarin
