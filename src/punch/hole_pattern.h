// Making a hole pattern: the picture's holes written into a DXF drawing, counted per level, and
// optionally painted as a simulated sheet. The window's generate command, the command line tool
// and the tests all go through here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "punch/fabrication_report.h"
#include "punch/hole_generator.h"
#include "punch/punch_tool_settings.h"
#include "punch/sheet_layout.h"

namespace tessarin {

class TSafeFileWriter;

// The holes of a pattern in DXF coordinates (mm), with the sheet they are punched from.
struct TPatternHoles {
    struct THole {
        float X, Y;       // centre, DXF coordinates
        float Diameter;   // twice the DXF radius
    };
    std::vector<THole> Holes;
    double SheetLeft = 0, SheetBottom = 0, SheetWidth = 0, SheetHeight = 0;
};

struct THolePattern {
    int64_t HoleCount = 0;
    // Holes of each level table entry k = 1..21 (index 0 unused).
    std::array<int64_t, LevelTable::kCount + 1> HolesPerLevel{};
    // The simulated sheet when one was wanted and the picture is not empty.
    std::unique_ptr<TDibGraphic> Simulation;
    TFabricationReport Report;
    // With KeepHoles: every hole as the DXF file has it, for drawing the sheet at any scale.
    std::shared_ptr<const TPatternHoles> Holes;
    // The DXF files written: the one named, or one per panel.
    std::vector<std::string> DxfFiles;
    // A split sheet's panels, in their files' order.
    std::vector<TPanelFigures> Panels;
};

struct THolePatternJob {
    // Written exactly under this name; with panels, the names' stem. Empty: no file is written,
    // the pattern is only measured (and kept with KeepHoles).
    std::string DxfFileName;
    std::string SvgFileName;  // the same holes as SVG, when set
    TSheetLayout Layout;      // margins, outline, origin, panels
    bool Simulate = false;
    double MinimumBridge = 1.0;  // mm: narrower bridges are counted (and marked) in the report
    size_t MaxMarks = 0;         // narrow pairs kept in the report for marking them
    bool KeepHoles = false;
    THoleReceiver OnHole;        // every hole again, after the DXF got it (another drawing)
    TRowProgress OnRowProgress;  // at the start of every row of cells
    // Runs when the DXF is complete, before it replaces any file of its name: an exception here
    // (or anywhere before) leaves no DXF and any old one untouched. Other files of the run are
    // made here, so that none is put in place unless all are complete.
    std::function<void(THolePattern& Pattern)> BeforeCommit;
    // Puts the complete files of the pattern (DXF files, SVG, the panels' overview) in place,
    // together with the files BeforeCommit made (see TSafeFileWriter::CommitTogether); unset, the
    // pattern's files are committed together on their own.
    std::function<void(const std::vector<TSafeFileWriter*>& Files)> Commit;
};

// Raises EVadareduError for tools the generator refuses; the DXF's Y axis is the picture's
// height in pixels unless the layout puts the origin at the sheet's corner. With panels, the DXF
// files are PanelFileName(DxfFileName, ...) and the overview PanelLayoutFileName(DxfFileName).
THolePattern MakeHolePattern(const TDibGraphic& Picture, const PunchToolSettings& Settings, const THolePatternJob& Job);

}  // namespace tessarin
