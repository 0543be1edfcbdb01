#include "punch/hole_pattern.h"

#include "punch/dxf_writer.h"

namespace tessarin {

THolePattern MakeHolePattern(const TDibGraphic& Picture, const PunchToolSettings& Settings, const THolePatternJob& Job) {
    TDxfWriter dxf;
    dxf.Yref = Picture.IsEmpty() ? 0 : Picture.Height();
    dxf.BeginDxfExact(Job.DxfFileName);

    THolePattern pattern;
    GenerateHolesResult run = GenerateHoles(
        Picture, Settings, Job.Simulate,
        [&](const PunchHole& Hole) {
            dxf.WriteDxfHole(Hole.X, Hole.Y, Hole.RadiusText());
            ++pattern.HolesPerLevel[size_t(Hole.Index)];
            if (Job.OnHole) Job.OnHole(Hole);
        },
        Job.OnRowProgress);
    pattern.HoleCount = run.HoleCount;
    pattern.Simulation = std::move(run.Simulation);
    dxf.FinishDxf();
    if (Job.BeforeCommit) Job.BeforeCommit(pattern);
    if (Job.Commit) Job.Commit(dxf.File());
    else dxf.CommitDxf();
    return pattern;
}

}  // namespace tessarin
