// Making a hole pattern: the picture's holes written into a DXF drawing, counted per level, and
// optionally painted as a simulated sheet. The window's generate command, the command line tool
// and the tests all go through here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/dib_graphic.h"
#include "punch/hole_generator.h"
#include "punch/punch_tool_settings.h"

namespace tessarin {

class TSafeFileWriter;

struct THolePattern {
    int64_t HoleCount = 0;
    // Holes of each level table entry k = 1..21 (index 0 unused).
    std::array<int64_t, LevelTable::kCount + 1> HolesPerLevel{};
    // The simulated sheet when one was wanted and the picture is not empty.
    std::unique_ptr<TDibGraphic> Simulation;
};

struct THolePatternJob {
    std::string DxfFileName;  // written exactly under this name
    bool Simulate = false;
    THoleReceiver OnHole;        // every hole again, after the DXF got it (another drawing)
    TRowProgress OnRowProgress;  // at the start of every row of cells
    // Runs when the DXF is complete, before it replaces any file of its name: an exception here
    // (or anywhere before) leaves no DXF and any old one untouched. Other files of the run are
    // made here, so that none is put in place unless all are complete.
    std::function<void(THolePattern& Pattern)> BeforeCommit;
    // Puts the complete DXF in place, together with the files BeforeCommit made (see
    // TSafeFileWriter::CommitTogether); unset, the DXF is committed on its own.
    std::function<void(TSafeFileWriter& Dxf)> Commit;
};

// Raises EVadareduError for tools the generator refuses; the DXF's Y axis is the picture's
// height in pixels.
THolePattern MakeHolePattern(const TDibGraphic& Picture, const PunchToolSettings& Settings, const THolePatternJob& Job);

}  // namespace tessarin
