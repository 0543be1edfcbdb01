// How a hole pattern is laid out on the sheets a shop punches: margins kept free of holes, the
// sheet's outline, where the drawing's origin lies, and one picture split over several panels
// whose holes continue the one grid across the seams.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "punch/fabrication_report.h"

namespace tessarin {

// Ten metres of solid sheet along an edge is more than any shop leaves. Every panel's file is
// written at once, with a file handle and a writing thread of its own: sixteen panels a side
// (a wall of 24 x 48 m in stock sheets) is as many as a run opens.
inline constexpr double kMaxMarginMillimetres = 10000;
inline constexpr int kMaxPanels = 16;
// Hole positions are single-precision millimetres written with two decimals: up to 2^24
// hundredths they stay exact.
inline constexpr double kMaxSheetMillimetres = 167772.16;

struct TSheetLayout {
    // Millimetres kept free of holes along the left, top, right and bottom edge, as the picture
    // is seen. A hole whose disc would reach into a margin is left out.
    std::array<double, 4> Margin{};
    // Millimetres kept free along each side of a seam between panels; unset: the widest margin.
    std::optional<double> Seam;
    // The sheet's (or each panel's) rectangle as a closed outline before the holes.
    bool Outline = false;
    // The sheet's lower left corner at (0, 0), Y growing upwards, every coordinate positive. The
    // default drawing keeps the sheet's top edge at Y = the picture's height in pixels.
    bool CornerOrigin = false;
    // Panels across and down; each panel's drawing has its lower left corner at (0, 0).
    int Columns = 1, Rows = 1;

    bool IsDefault() const;
    bool Split() const { return Columns > 1 || Rows > 1; }
};

// The number of panels along a side of Sheet mm so that none is longer than Largest mm; raises
// EVadareduError when that is more than kMaxPanels.
int PanelsAlong(double Sheet, double Largest);
// Columns and rows of panels of a Width x Height mm sheet none larger than LargestWidth x
// LargestHeight; a side whose largest is 0 is not split.
std::pair<int, int> PanelsFor(double Width, double Height, double LargestWidth, double LargestHeight);

// One panel: its place in the whole drawing and the area where its holes may lie, in hundredths
// of a millimetre in the default drawing's coordinates (Y up, the sheet's top at the picture's
// height in pixels).
struct TSheetPanel {
    int Row = 1, Column = 1;  // from 1; row 1 at the top as the picture is seen
    int64_t Left = 0, Bottom = 0, Right = 0, Top = 0;
    int64_t FreeLeft = 0, FreeBottom = 0, FreeRight = 0, FreeTop = 0;
    // What this panel's file subtracts from the whole drawing's coordinates.
    int64_t OriginX = 0, OriginY = 0;
};

class TSheetPlan {
public:
    // A sheet Width x Height mm whose top edge lies at Y = Top in the default drawing. Raises
    // EVadareduError for panel counts outside 1 to kMaxPanels.
    TSheetPlan(const TSheetLayout& Layout, double Width, double Height, int32_t Top);

    const std::vector<TSheetPanel>& Panels() const { return FPanels; }
    // The panel whose free area holds the whole disc of Circle, or -1 when the hole is left out.
    int PanelOf(const TDxfCircle& Circle) const;
    // The whole sheet, in the same coordinates as the panels.
    const TSheetPanel& Sheet() const { return FSheet; }

private:
    std::vector<TSheetPanel> FPanels;
    std::vector<int64_t> FColumnRights, FRowBottoms;  // boundaries, left to right and top to bottom
    TSheetPanel FSheet;
    int FColumns, FRows;
};

// "wall.dxf" -> "wall-r1c2.dxf": the file of the panel in row 1, column 2.
std::string PanelFileName(const std::string& DxfFileName, int Row, int Column);
// The files of every panel of Layout, row by row: the order of TSheetPlan::Panels().
std::vector<std::string> PanelFileNames(const std::string& DxfFileName, const TSheetLayout& Layout);
// "wall.dxf" -> "wall-layout.svg": the overview of the panels.
std::string PanelLayoutFileName(const std::string& DxfFileName);

// What a panel's file holds, for the summary.
struct TPanelFigures {
    int Row = 1, Column = 1;
    std::string FileName;
    double Width = 0, Height = 0;  // mm
    int64_t Holes = 0;
    double OpenAreaPercent = 0;
    bool HasBridge = false;
    double MinBridge = 0;  // mm
};

// The overview of a split sheet, as SVG (Y down, millimetres): the panels numbered with their
// sizes over the picture the holes make, drawn as a grid of tiles as dark as their open area,
// so that the file stays small however many holes there are.
class TPanelLayoutSvg {
public:
    // Pitch: the distance of neighbouring holes, mm; a tile holds several.
    TPanelLayoutSvg(const TSheetPlan& Plan, double Pitch);
    void AddHole(const TDxfCircle& Circle);
    std::string Document(const std::vector<TPanelFigures>& Panels) const;

private:
    const TSheetPlan& FPlan;
    int64_t FTile;  // hundredths
    int64_t FColumns, FRows;
    std::vector<double> FOpen;  // hole area per tile, hundredths^2
};

}  // namespace tessarin
