/*
 * Splits a sheet into a grid of equal panels in whole hundredths of a millimetre, with Y growing
 * upwards from Top. PanelOf assigns each hole to a panel when it lies inside that panel's free
 * area. It also names the per-panel files and draws an SVG overview. TSheetPlan is built first;
 * TPanelLayoutSvg takes a plan, gathers every hole through AddHole, then Document writes the
 * panels and a tile map of how open each region is.
 */
#include "punch/sheet_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <limits>

#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"
#include "punch/dxf_writer.h"

namespace tessarin {

namespace {

// A quarter of the int64 maximum leaves room to add it to or subtract it from edge positions
// without nearing overflow.
constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max() / 4;

// Rounds to the nearest hundredth: 2.5 mm is 250.
int64_t Hundredths(double Millimetres) { return std::llround(Millimetres * 100.0); }

std::string Mm(int64_t Hundredths) {
    char text[48];
    return std::string(text, FormatHundredths(Hundredths, text));
}

}  // namespace

bool TSheetLayout::IsDefault() const {
    // Comparing with a value-initialised array checks that all four margins are zero.
    return Margin == std::array<double, 4>{} && !Outline && !CornerOrigin && !Split();
}

int PanelsAlong(double Sheet, double Largest) {
    // !(Largest > 0) also catches NaN.
    if (!(Largest > 0) || !std::isfinite(Largest)) throw EVadareduError(Format(_("Invalid panel size %g mm"), Largest));
    // A hundredth of a millimetre more is no reason for another panel.
    const double panels = std::max(1.0, std::ceil((Sheet - 0.005) / Largest));
    if (panels > kMaxPanels)
        throw EVadareduError(Format(_("a side of %.2f mm needs %.0f panels of at most %g mm; a side can have at most %d"),
                                    Sheet, panels, Largest, kMaxPanels));
    return int(panels);
}

std::pair<int, int> PanelsFor(double Width, double Height, double LargestWidth, double LargestHeight) {
    // A largest size of zero or less means no limit along that side: one panel.
    return {LargestWidth > 0 ? PanelsAlong(Width, LargestWidth) : 1,
            LargestHeight > 0 ? PanelsAlong(Height, LargestHeight) : 1};
}

TSheetPlan::TSheetPlan(const TSheetLayout& Layout, double Width, double Height, int32_t Top)
    : FColumns(Layout.Columns), FRows(Layout.Rows) {
    if (FColumns < 1 || FRows < 1 || FColumns > kMaxPanels || FRows > kMaxPanels)
        throw EVadareduError(Format(_("Invalid panel count %d x %d"), FColumns, FRows));
    const int64_t width = Hundredths(Width), height = Hundredths(Height), top = int64_t(Top) * 100;
    const int64_t bottom = top - height;
    int64_t margin[4];  // left, top, right, bottom
    for (int i = 0; i < 4; ++i) margin[i] = Hundredths(Layout.Margin[size_t(i)]);
    const int64_t seam =
        Hundredths(Layout.Seam.value_or(*std::max_element(Layout.Margin.begin(), Layout.Margin.end())));
    const bool corner = Layout.CornerOrigin || Layout.Split();

    // Equal panels, their edges on whole hundredths.
    std::vector<int64_t> xs(size_t(FColumns) + 1), ys(size_t(FRows) + 1);
    // Nearest rounding of i * width / columns, with the last edge exactly the width: 1000
    // hundredths in 3 columns gives 0, 333, 667, 1000.
    for (int i = 0; i <= FColumns; ++i) xs[size_t(i)] = (i * width + FColumns / 2) / FColumns;
    for (int j = 0; j <= FRows; ++j) ys[size_t(j)] = top - (j * height + FRows / 2) / FRows;
    FColumnRights.assign(xs.begin() + 1, xs.end());
    FRowBottoms.assign(ys.begin() + 1, ys.end());

    // An outer edge without a margin takes holes as the whole sheet always did, up to and over
    // the edge; a seam never does, since no hole can be punched half in each panel.
    const auto outer = [](int64_t Edge, int64_t Margin, int64_t Inwards) {
        // Inwards is +1 at left and bottom, -1 at right and top. A margin moves the free edge
        // inwards; no margin pushes it far outwards, so nothing is refused at that edge.
        return Margin > 0 ? Edge + Inwards * Margin : Edge - Inwards * kUnbounded;
    };
    for (int r = 1; r <= FRows; ++r)
        for (int c = 1; c <= FColumns; ++c) {
            TSheetPanel p;
            p.Row = r, p.Column = c;
            p.Left = xs[size_t(c - 1)], p.Right = xs[size_t(c)];
            p.Top = ys[size_t(r - 1)], p.Bottom = ys[size_t(r)];
            // Both neighbours shrink by the seam, so 2 × seam stays clear around each inner edge.
            p.FreeLeft = c == 1 ? outer(p.Left, margin[0], 1) : p.Left + seam;
            p.FreeRight = c == FColumns ? outer(p.Right, margin[2], -1) : p.Right - seam;
            p.FreeTop = r == 1 ? outer(p.Top, margin[1], -1) : p.Top - seam;
            p.FreeBottom = r == FRows ? outer(p.Bottom, margin[3], 1) : p.Bottom + seam;
            if (corner) p.OriginX = p.Left, p.OriginY = p.Bottom;
            FPanels.push_back(p);
        }
    FSheet.Left = 0, FSheet.Right = width, FSheet.Top = top, FSheet.Bottom = bottom;
    FSheet.FreeLeft = outer(0, margin[0], 1), FSheet.FreeRight = outer(width, margin[2], -1);
    FSheet.FreeTop = outer(top, margin[1], -1), FSheet.FreeBottom = outer(bottom, margin[3], 1);
    // The sheet's left edge is already 0.
    if (corner) FSheet.OriginY = bottom;
}

int TSheetPlan::PanelOf(const TDxfCircle& C) const {
    // Centres beyond the sheet belong to the panel at that edge.
    const int column = int(std::min<size_t>(
        size_t(std::upper_bound(FColumnRights.begin(), FColumnRights.end(), C.X) - FColumnRights.begin()),
        size_t(FColumns - 1)));
    // Bottoms descend, so the comparator finds the first row whose bottom is at or below Y; a
    // centre on a boundary joins the upper row.
    const int row = int(std::min<size_t>(size_t(std::upper_bound(FRowBottoms.begin(), FRowBottoms.end(), C.Y,
                                                                 [](int64_t Y, int64_t B) { return Y >= B; }) -
                                                FRowBottoms.begin()),
                                         size_t(FRows - 1)));
    const int index = row * FColumns + column;
    const TSheetPanel& p = FPanels[size_t(index)];
    // The whole circle must fit the free area, so a hole touching a margin or seam returns -1.
    const bool inside = C.X - C.R >= p.FreeLeft && C.X + C.R <= p.FreeRight && C.Y - C.R >= p.FreeBottom &&
                        C.Y + C.R <= p.FreeTop;
    return inside ? index : -1;
}

namespace {

// "wall.dxf" -> ("wall", ".dxf"); a dot in a folder's name is no extension.
std::pair<std::string, std::string> SplitExtension(const std::string& FileName) {
    const size_t slash = FileName.find_last_of('/'), dot = FileName.find_last_of('.');
    // When slash is npos, slash + 1 wraps to 0, so ".dxf" alone and "dir/.dxf" both count as names
    // without an extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return {FileName, ""};
    return {FileName.substr(0, dot), FileName.substr(dot)};
}

}  // namespace

std::string PanelFileName(const std::string& DxfFileName, int Row, int Column) {
    const auto [stem, extension] = SplitExtension(DxfFileName);
    // ("wall.dxf", 2, 3) gives "wall-r2c3.dxf".
    return stem + "-r" + std::to_string(Row) + "c" + std::to_string(Column) + extension;
}

std::vector<std::string> PanelFileNames(const std::string& DxfFileName, const TSheetLayout& Layout) {
    std::vector<std::string> names;
    // Row-major, the same order in which the plan builds its panels, so name i matches panel i.
    for (int r = 1; r <= Layout.Rows; ++r)
        for (int c = 1; c <= Layout.Columns; ++c) names.push_back(PanelFileName(DxfFileName, r, c));
    return names;
}

std::string PanelLayoutFileName(const std::string& DxfFileName) {
    return SplitExtension(DxfFileName).first + "-layout.svg";
}

TPanelLayoutSvg::TPanelLayoutSvg(const TSheetPlan& Plan, double Pitch) : FPlan(Plan) {
    const TSheetPanel& sheet = Plan.Sheet();
    const int64_t width = std::max<int64_t>(sheet.Right - sheet.Left, 1), height = std::max<int64_t>(sheet.Top - sheet.Bottom, 1);
    // About 150 tiles along the longer side, and three pitches at least, so that the tiles show
    // the picture and not the grid.
    FTile = std::max<int64_t>({std::max(width, height) / 150, Hundredths(3 * Pitch), 1});
    FColumns = (width + FTile - 1) / FTile;
    FRows = (height + FTile - 1) / FTile;
    FOpen.assign(size_t(FColumns * FRows), 0.0);
}

void TPanelLayoutSvg::AddHole(const TDxfCircle& C) {
    const TSheetPanel& sheet = FPlan.Sheet();
    // The clamp puts holes beyond the sheet into the edge tiles.
    const int64_t column = std::clamp<int64_t>((C.X - sheet.Left) / FTile, 0, FColumns - 1);
    const int64_t row = std::clamp<int64_t>((sheet.Top - C.Y) / FTile, 0, FRows - 1);
    // Hole areas add up in square hundredths; overlaps can push a tile above its own area.
    FOpen[size_t(row * FColumns + column)] += double(C.R) * double(C.R) * std::numbers::pi;
}

std::string TPanelLayoutSvg::Document(const std::vector<TPanelFigures>& Panels) const {
    const TSheetPanel& sheet = FPlan.Sheet();
    const int64_t width = sheet.Right - sheet.Left, height = sheet.Top - sheet.Bottom;
    // SVG's y grows downwards, so sheet Y is measured from the top.
    const auto y = [&](int64_t Y) { return Mm(sheet.Top - Y); };
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Mm(width) + "mm\" height=\"" +
           Mm(height) + "mm\" viewBox=\"0 0 " + Mm(width) + " " + Mm(height) + "\">\n";
    out += "<title>Tafeln</title>\n";
    out += "<rect x=\"0\" y=\"0\" width=\"" + Mm(width) + "\" height=\"" + Mm(height) + "\" fill=\"#f4f4f4\"/>\n";
    // One path per shade: a few hundred kilobytes however large the sheet.
    constexpr int kShades = 16;
    std::string shades[kShades];
    const std::string tile = Mm(FTile);
    const double tileArea = double(FTile) * double(FTile);
    for (int64_t row = 0; row < FRows; ++row)
        for (int64_t column = 0; column < FColumns; ++column) {
            const double open = FOpen[size_t(row * FColumns + column)] / tileArea;
            if (open <= 0) continue;
            // An open share of one half or more takes the darkest shade; 0.1 gives int(3.2) = 3,
            // drawn at opacity 4/16.
            const int shade = std::min(kShades - 1, int(open * 2.0 * kShades));
            std::string& path = shades[shade];
            path += 'M';
            path += Mm(column * FTile);
            path += ' ';
            path += Mm(row * FTile);
            path += "h" + tile + "v" + tile + "h-" + tile + "z";
        }
    for (int shade = 0; shade < kShades; ++shade) {
        if (shades[shade].empty()) continue;
        char opacity[16];
        std::snprintf(opacity, sizeof opacity, "%.3f", double(shade + 1) / kShades);
        out += "<path fill=\"#202020\" fill-opacity=\"" + std::string(opacity) + "\" d=\"" + shades[shade] + "\"/>\n";
    }
    for (size_t i = 0; i < FPlan.Panels().size(); ++i) {
        const TSheetPanel& p = FPlan.Panels()[i];
        const int64_t w = p.Right - p.Left, h = p.Top - p.Bottom;
        // A 1000 × 500 mm panel gives a font of 3571 hundredths and a line of 357.
        const int64_t font = std::max<int64_t>(std::min(w, h) / 14, 1), line = font / 10;
        // The panel's edge, and dashed within it where its holes may lie.
        out += "<rect x=\"" + Mm(p.Left) + "\" y=\"" + y(p.Top) + "\" width=\"" + Mm(w) + "\" height=\"" + Mm(h) +
               "\" fill=\"none\" stroke=\"#c00000\" stroke-width=\"" + Mm(line) + "\"/>\n";
        // Free edges pushed outwards by kUnbounded are clipped back to the panel, so the dashed
        // box appears only where a margin or seam actually narrows it.
        const int64_t left = std::max(p.FreeLeft, p.Left), right = std::min(p.FreeRight, p.Right);
        const int64_t bottom = std::max(p.FreeBottom, p.Bottom), top = std::min(p.FreeTop, p.Top);
        if (left < right && bottom < top && (left > p.Left || right < p.Right || bottom > p.Bottom || top < p.Top))
            out += "<rect x=\"" + Mm(left) + "\" y=\"" + y(top) + "\" width=\"" + Mm(right - left) + "\" height=\"" +
                   Mm(top - bottom) + "\" fill=\"none\" stroke=\"#c00000\" stroke-width=\"" + Mm(line / 2) +
                   "\" stroke-dasharray=\"" + Mm(2 * line) + "\"/>\n";
        const std::string x = Mm(p.Left + w / 2);
        // The first line sits one font height above the centre and the next two follow at 1.2 em,
        // roughly centring the block.
        out += "<text x=\"" + x + "\" y=\"" + y(p.Top - h / 2 + font) + "\" text-anchor=\"middle\" "
               "font-family=\"sans-serif\" font-size=\"" + Mm(font) + "\" fill=\"#c00000\" stroke=\"#ffffff\" "
               "stroke-width=\"" + Mm(font / 6) + "\" paint-order=\"stroke\">";
        out += "<tspan font-weight=\"bold\">r" + std::to_string(p.Row) + "c" + std::to_string(p.Column) + "</tspan>";
        out += "<tspan x=\"" + x + "\" dy=\"1.2em\">" + Mm(w) + " x " + Mm(h) + " mm</tspan>";
        // A hole count appears only for panels that Panels covers, matched by plan order.
        if (i < Panels.size())
            out += "<tspan x=\"" + x + "\" dy=\"1.2em\">" + std::to_string(Panels[i].Holes) + " holes</tspan>";
        out += "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace tessarin
