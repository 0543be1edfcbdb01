/*
 * Runs the hole generator once over a picture and hands each punched hole to the DXF writers, an
 * optional SVG writer, the fabrication check, an optional kept-hole list and the job's OnHole.
 * With a non-default layout, a TSheetPlan places holes: the filter computes each hole's DXF circle
 * and panel into shared locals just before the receiver sees that same hole, and the receiver
 * reuses them. After the run, per-panel figures come from the tallies, the writers are finished,
 * the overview SVG is built, BeforeCommit runs, and all files are committed together or handed to
 * Job.Commit.
 */
#include "punch/hole_pattern.h"

#include <algorithm>
#include <array>
#include <numbers>
#include <optional>

#include "image/stream.h"
#include "punch/dxf_writer.h"
#include "punch/svg_writer.h"

namespace tessarin {

namespace {

// What one panel's file gets besides its holes: the figures of its summary.
struct TPanelTally {
    int64_t Holes = 0;
    int64_t AreaSum = 0;  // sum of r^2, hundredths^2
};

}  // namespace

// Files are only staged while holes are generated; nothing replaces an existing file before the
// final commit step.
THolePattern MakeHolePattern(const TDibGraphic& Picture, const PunchToolSettings& Settings, const THolePatternJob& Job) {
    // The picture height serves as the Y reference for flipping picture rows into drawing
    // coordinates; an empty picture gives 0.
    const int32_t yref = Picture.IsEmpty() ? 0 : Picture.Height();
    const int64_t width = Picture.IsEmpty() ? 0 : Picture.Width(), height = Picture.IsEmpty() ? 0 : Picture.Height();
    const double factor = Settings.Factor();
    const TSheetLayout& layout = Job.Layout;
    const bool plain = layout.IsDefault(), split = layout.Split();
    // The default drawing keeps its numbers exactly as they always were; a layout works on the
    // hundredths the DXF carries, so that shifted panels keep every digit.
    std::optional<TSheetPlan> plan;
    // The plan measures the picture in drawing units: 400 pixels wide at factor 0.5 gives 200.
    if (!plain) plan.emplace(layout, double(width) * factor, double(height) * factor, yref);
    const LevelTable table = LevelTable::Build(Settings);

    THolePattern pattern;
    std::vector<std::unique_ptr<TDxfWriter>> dxf;
    std::vector<TPanelTally> tallies;
    // Without a file name the pattern is only measured and kept (the window's live pattern).
    const bool writes = !Job.DxfFileName.empty();
    if (!writes) {
        // Measuring only: no writers, but one tally per panel so the panel figures are still
        // filled in.
        for (size_t i = 0; split && i < plan->Panels().size(); ++i) tallies.emplace_back();
    } else if (split) {
        // The panels share the one file's buffer space: each gets its part of it.
        const size_t buffer = std::max<size_t>(size_t(64) << 10, TDxfWriter::kDefaultBufferSize / plan->Panels().size());
        const std::vector<std::string> names = PanelFileNames(Job.DxfFileName, layout);
        for (size_t i = 0; i < names.size(); ++i) {
            const TSheetPanel& p = plan->Panels()[i];
            auto& w = dxf.emplace_back(std::make_unique<TDxfWriter>(buffer));
            w->BeginDxfExact(names[i]);
            // Each panel file draws its outline from its own origin at 0, 0, sized by the panel's
            // extent in hundredths.
            w->WriteDxfOutline(0, 0, p.Right - p.Left, p.Top - p.Bottom);
            tallies.emplace_back();
        }
    } else {
        auto& w = dxf.emplace_back(std::make_unique<TDxfWriter>());
        // Only the single file gets the picture height as Y reference; the panel files are not
        // given one.
        w->Yref = yref;
        w->BeginDxfExact(Job.DxfFileName);
        if (plan && layout.Outline) {
            const TSheetPanel& s = plan->Sheet();
            w->WriteDxfOutline(s.Left - s.OriginX, s.Bottom - s.OriginY, s.Right - s.OriginX, s.Top - s.OriginY);
        }
    }
    // DxfFiles keeps panel order, so DxfFiles[i] matches tallies[i] and the panel figures below.
    for (const auto& w : dxf) pattern.DxfFiles.push_back(w->FileName());

    std::unique_ptr<TSvgWriter> svg;
    if (!Job.SvgFileName.empty()) {
        svg = std::make_unique<TSvgWriter>();
        svg->Yref = yref;
        if (plan) {
            const TSheetPanel& s = plan->Sheet();
            // Sheet bounds are in hundredths relative to the sheet origin; dividing by 100 gives
            // millimetres.
            svg->SetSheet(double(s.Left - s.OriginX) / 100.0, double(s.Bottom - s.OriginY) / 100.0,
                          double(s.Right - s.OriginX) / 100.0, double(s.Top - s.OriginY) / 100.0, layout.Outline);
        } else {
            // Without a plan the sheet is the scaled picture: 300 pixels high at factor 0.1 spans
            // Y 270 to 300.
            svg->SetSheet(0, double(yref) - double(height) * factor, double(width) * factor, double(yref), false);
        }
    }
    std::unique_ptr<TPanelLayoutSvg> overview;
    if (split && writes) overview = std::make_unique<TPanelLayoutSvg>(*plan, double(Settings.CellSize()) * factor);

    // The panels are separate sheets: their holes make no pairs across a seam.
    TFabricationCheck check(width, height, yref, Settings, table, Job.MinimumBridge, Job.MaxMarks);
    if (split) check.SetGroups(plan->Panels().size());
    std::shared_ptr<TPatternHoles> holes;
    if (Job.KeepHoles) holes = std::make_shared<TPatternHoles>();

    int64_t leftOut = 0;
    int panel = 0;
    TDxfCircle circle;
    THoleFilter keep;
    std::array<int64_t, LevelTable::kCount + 1> radius{};
    // Radii in hundredths per level index k, read once rather than parsed for every hole; index 0
    // stays unused.
    for (int k = 1; k <= LevelTable::kCount; ++k) radius[size_t(k)] = RadiusHundredths(table[k].RadiusText());
    if (plan)
        keep = [&](const PunchHole& Hole) {
            circle = DxfCircleOf(Hole, yref, radius[size_t(Hole.Index)]);
            panel = plan->PanelOf(circle);
            leftOut += panel < 0;
            return panel >= 0;
        };
    GenerateHolesResult run = GenerateHoles(
        Picture, Settings, Job.Simulate,
        [&](const PunchHole& Hole) {
            if (plan) {
                const TSheetPanel& s = plan->Sheet();
                const TSheetPanel& p = split ? plan->Panels()[size_t(panel)] : s;
                // Panel files get coordinates relative to their panel's origin, while the SVG
                // always uses the sheet's origin.
                if (writes)
                    dxf[split ? size_t(panel) : 0]->WriteDxfHoleAt(circle.X - p.OriginX, circle.Y - p.OriginY,
                                                                   Hole.RadiusText());
                if (svg) svg->WriteHoleAt(circle.X - s.OriginX, circle.Y - s.OriginY, Hole.RadiusText());
                if (split) {
                    TPanelTally& t = tallies[size_t(panel)];
                    ++t.Holes;
                    t.AreaSum += circle.R * circle.R;
                    if (overview) overview->AddHole(circle);
                }
            } else {
                if (writes) dxf[0]->WriteDxfHole(Hole.X, Hole.Y, Hole.RadiusText());
                if (svg) svg->WriteHole(Hole.X, Hole.Y, Hole.RadiusText());
            }
            ++pattern.HolesPerLevel[size_t(Hole.Index)];
            // The check's group is the panel number, or 0 for a single file, so pairs are only
            // checked within a panel.
            check.Add(Hole, split ? panel : 0);
            if (holes) {
                // The numbers of the DXF file, so that a drawing shows what will be punched.
                const TDxfCircle c = plan ? circle : DxfCircleOf(Hole, yref);
                // X and Y go from hundredths to millimetres; R / 50 is the diameter in
                // millimetres, so R = 125 gives 2.5.
                holes->Holes.push_back({float(double(c.X) / 100.0), float(double(c.Y) / 100.0), float(double(c.R) / 50.0)});
            }
            if (Job.OnHole) Job.OnHole(Hole);
        },
        Job.OnRowProgress, keep);
    // The generator counts only kept holes, so left-out holes are not in HoleCount.
    pattern.HoleCount = run.HoleCount;
    pattern.Simulation = std::move(run.Simulation);
    pattern.Report = check.Finish();
    pattern.Report.Margin = layout.Margin;
    pattern.Report.HolesLeftOut = leftOut;
    if (holes) {
        holes->SheetWidth = pattern.Report.SheetWidth;
        holes->SheetHeight = pattern.Report.SheetHeight;
        holes->SheetBottom = double(yref) - pattern.Report.SheetHeight;
        pattern.Holes = std::move(holes);
    }
    // Tallies exist only for a split sheet, so the plan is always set inside this loop.
    for (size_t i = 0; i < tallies.size(); ++i) {
        const TSheetPanel& p = plan->Panels()[i];
        const TPanelTally& t = tallies[i];
        const std::optional<double> bridge = pattern.Report.GroupMinBridge[i];
        TPanelFigures f;
        f.Row = p.Row, f.Column = p.Column;
        if (writes) f.FileName = pattern.DxfFiles[i];
        f.Width = double(p.Right - p.Left) / 100.0, f.Height = double(p.Top - p.Bottom) / 100.0;
        f.Holes = t.Holes;
        const double area = f.Width * f.Height;
        // AreaSum / 1e4 turns hundredths squared into square millimetres: one hole of r = 100 on a
        // 100 by 100 mm panel gives pi / 10000 * 100, about 0.031 percent.
        f.OpenAreaPercent = area > 0 ? std::numbers::pi * double(t.AreaSum) / 1.0e4 / area * 100.0 : 0.0;
        f.HasBridge = bridge.has_value();
        f.MinBridge = bridge.value_or(0.0);
        pattern.Panels.push_back(f);
    }

    // Every DXF is completed before its file is gathered for the joint commit.
    for (const auto& w : dxf) w->FinishDxf();
    std::vector<TSafeFileWriter*> files;
    for (const auto& w : dxf) files.push_back(&w->File());
    std::unique_ptr<TSafeFileWriter> svgFile, overviewFile;
    // The SVG is produced only now, from the holes it collected during the run.
    if (svg) files.push_back((svgFile = svg->WriteFile(Job.SvgFileName)).get());
    if (overview) {
        const std::string text = overview->Document(pattern.Panels);
        overviewFile = std::make_unique<TSafeFileWriter>(PanelLayoutFileName(Job.DxfFileName));
        overviewFile->Stream().WriteBuffer(text.data(), int64_t(text.size()));
        files.push_back(overviewFile.get());
    }
    if (Job.BeforeCommit) Job.BeforeCommit(pattern);
    // A given Commit replaces the default joint commit and must put these files in place itself.
    if (Job.Commit) Job.Commit(files);
    else TSafeFileWriter::CommitTogether(files);
    return pattern;
}

}  // namespace tessarin
