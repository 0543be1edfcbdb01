// What the fabrication check costs a generate run of a 12 MP picture: the generator with the
// DXF file alone, and the whole pattern (DXF file and the check), with the default tools and with
// diameters up to 12 mm (many more pairs to look at).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "image/dib_graphic.h"
#include "punch/dxf_writer.h"
#include "punch/hole_generator.h"
#include "punch/hole_pattern.h"

using namespace tessarin;

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

// A diagonal gradient with noise: holes of every level nearly everywhere.
const TDibGraphic& Picture() {
    static std::unique_ptr<TDibGraphic> pic = [] {
        auto p = std::make_unique<TDibGraphic>();
        p->NewImage(kWidth, kHeight, ifTrueColor, nullptr, 0, 0);
        uint32_t state = 11;
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = p->ScanLine(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                const uint8_t v = uint8_t((x + y) * 220 / (kWidth + kHeight) + int(state & 31));
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        }
        return p;
    }();
    return *pic;
}

std::string OutputName() { return (std::filesystem::temp_directory_path() / "tessarin-bench-report.Dxf").string(); }

PunchToolSettings Tools(bool Large) {
    PunchToolSettings s;
    if (Large)
        for (int i = 0; i < kPunchLevelCount; ++i) s.SetDiameter(i, DiameterListEntry(i, 5 * i + 10));  // 2.0 .. 12.0
    return s;
}

void BM_DxfOnly(benchmark::State& state) {
    const TDibGraphic& pic = Picture();
    const PunchToolSettings tools = Tools(state.range(0) != 0);
    for (auto _ : state) {
        TDxfWriter dxf;
        dxf.Yref = pic.Height();
        dxf.BeginDxfExact(OutputName());
        GenerateHoles(pic, tools, false, [&](const PunchHole& h) { dxf.WriteDxfHole(h.X, h.Y, h.RadiusText()); });
        dxf.EndDxf();
    }
    std::filesystem::remove(OutputName());
}

void BM_DxfAndReport(benchmark::State& state) {
    const TDibGraphic& pic = Picture();
    const PunchToolSettings tools = Tools(state.range(0) != 0);
    THolePatternJob job;
    job.DxfFileName = OutputName();
    int64_t narrow = 0;
    for (auto _ : state) narrow = MakeHolePattern(pic, tools, job).Report.NarrowPairs;
    state.counters["narrow_pairs"] = double(narrow);
    std::filesystem::remove(OutputName());
}

}  // namespace

BENCHMARK(BM_DxfOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DxfAndReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
