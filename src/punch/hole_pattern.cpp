#include "punch/hole_pattern.h"

#include "punch/dxf_writer.h"

namespace tessarin {

THolePattern MakeHolePattern(const TDibGraphic& Picture, const PunchToolSettings& Settings, const THolePatternJob& Job) {
    TDxfWriter dxf;
    dxf.Yref = Picture.IsEmpty() ? 0 : Picture.Height();
    dxf.BeginDxfExact(Job.DxfFileName);

    const int64_t width = Picture.IsEmpty() ? 0 : Picture.Width(), height = Picture.IsEmpty() ? 0 : Picture.Height();
    TFabricationCheck check(width, height, dxf.Yref, Settings, LevelTable::Build(Settings), Job.MinimumBridge,
                            Job.MaxMarks);
    std::shared_ptr<TPatternHoles> holes;
    if (Job.KeepHoles) holes = std::make_shared<TPatternHoles>();

    THolePattern pattern;
    GenerateHolesResult run = GenerateHoles(
        Picture, Settings, Job.Simulate,
        [&](const PunchHole& Hole) {
            dxf.WriteDxfHole(Hole.X, Hole.Y, Hole.RadiusText());
            ++pattern.HolesPerLevel[size_t(Hole.Index)];
            check.Add(Hole);
            if (holes) {
                // The numbers of the DXF file, so that a drawing shows what will be punched.
                const TDxfCircle c = DxfCircleOf(Hole, dxf.Yref);
                holes->Holes.push_back({float(double(c.X) / 100.0), float(double(c.Y) / 100.0), float(double(c.R) / 50.0)});
            }
            if (Job.OnHole) Job.OnHole(Hole);
        },
        Job.OnRowProgress);
    pattern.HoleCount = run.HoleCount;
    pattern.Simulation = std::move(run.Simulation);
    pattern.Report = check.Finish();
    if (holes) {
        holes->SheetWidth = pattern.Report.SheetWidth;
        holes->SheetHeight = pattern.Report.SheetHeight;
        holes->SheetBottom = double(dxf.Yref) - pattern.Report.SheetHeight;
        pattern.Holes = std::move(holes);
    }
    dxf.FinishDxf();
    if (Job.BeforeCommit) Job.BeforeCommit(pattern);
    if (Job.Commit) Job.Commit(dxf.File());
    else dxf.CommitDxf();
    return pattern;
}

}  // namespace tessarin
