// Hole pattern generation on a large true-colour picture: generator alone, generator plus DXF
// file, and for comparison the time to write the same number of bytes to a file; a 12 MP
// pattern as one sheet and split into panels.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "image/dib_graphic.h"
#include "image/stream.h"
#include "punch/dxf_writer.h"
#include "punch/hole_generator.h"
#include "punch/hole_pattern.h"

using namespace tessarin;

namespace {

constexpr int32_t kWidth = 8000, kHeight = 6000;

// Diagonal gradients with noise: nearly every cell is dark enough for a hole, over all levels.
std::unique_ptr<TDibGraphic> MakePicture(int32_t Width, int32_t Height) {
    auto p = std::make_unique<TDibGraphic>();
    p->NewImage(Width, Height, ifTrueColor, nullptr, 0, 0);
    uint32_t state = 7;
    auto rng = [&state] {  // xorshift: cheap, so setting up does not dwarf the runs
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* row = p->ScanLine(y);
        for (int32_t x = 0; x < Width; ++x) {
            int base = ((x + y) * 220 / (Width + Height)) + int(rng() & 31);
            row[3 * x] = uint8_t(base);
            row[3 * x + 1] = uint8_t(base + int(rng() & 15));
            row[3 * x + 2] = uint8_t(255 - base);
        }
    }
    return p;
}

const TDibGraphic& Picture() {
    static std::unique_ptr<TDibGraphic> pic = MakePicture(kWidth, kHeight);
    return *pic;
}

std::string OutputName() { return (std::filesystem::temp_directory_path() / "tessarin-bench.Dxf").string(); }

int64_t gDxfBytes = 0;

void BM_GenerateHoles(benchmark::State& state) {
    const TDibGraphic& pic = Picture();
    PunchToolSettings settings;
    int64_t holes = 0;
    for (auto _ : state) {
        auto r = GenerateHoles(pic, settings, false, [](const PunchHole& h) { benchmark::DoNotOptimize(h.X); });
        holes = r.HoleCount;
    }
    state.counters["holes"] = double(holes);
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_GenerateHolesWithDxf(benchmark::State& state) {
    const TDibGraphic& pic = Picture();
    PunchToolSettings settings;
    int64_t holes = 0;
    for (auto _ : state) {
        TDxfWriter dxf;
        dxf.Yref = pic.Height();
        dxf.BeginDxfExact(OutputName());
        auto r = GenerateHoles(pic, settings, false,
                               [&](const PunchHole& h) { dxf.WriteDxfHole(h.X, h.Y, h.RadiusText()); });
        gDxfBytes = dxf.BytesWritten() + 18;
        dxf.EndDxf();
        holes = r.HoleCount;
    }
    std::filesystem::remove(OutputName());
    state.counters["holes"] = double(holes);
    state.counters["dxf_MB"] = double(gDxfBytes) / 1e6;
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    state.SetBytesProcessed(state.iterations() * gDxfBytes);
}

// The floor for the run above: the same number of bytes, written the same safe way.
void BM_WriteSameBytes(benchmark::State& state) {
    if (!gDxfBytes) Picture(), gDxfBytes = 1;
    std::vector<char> chunk(size_t(1) << 20, 'x');
    for (auto _ : state) {
        TSafeFileWriter w(OutputName());
        for (int64_t left = gDxfBytes; left > 0; left -= int64_t(chunk.size()))
            w.Stream().WriteBuffer(chunk.data(), std::min<int64_t>(left, int64_t(chunk.size())));
        w.Commit();
    }
    std::filesystem::remove(OutputName());
    state.counters["MB"] = double(gDxfBytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * gDxfBytes);
}

// The whole road of a pattern (DXF files, the check of the sheet) for 12 MP: one sheet (0), and
// 3 x 2 panels with margins and seams (1).
void BM_MakeHolePattern12MP(benchmark::State& state) {
    static std::unique_ptr<TDibGraphic> pic = MakePicture(4000, 3000);
    PunchToolSettings settings;
    settings.SetFactor(2.0);
    THolePatternJob job;
    job.DxfFileName = OutputName();
    if (state.range(0) == 1) {
        job.Layout.Columns = 3, job.Layout.Rows = 2;
        job.Layout.Margin = {20, 20, 20, 20};
    }
    int64_t holes = 0;
    std::vector<std::string> files;
    for (auto _ : state) {
        // New files, as a first run writes them: replacing old ones waits for each to reach the disk.
        state.PauseTiming();
        for (const std::string& f : files) std::filesystem::remove(f);
        std::filesystem::remove(PanelLayoutFileName(job.DxfFileName));
        state.ResumeTiming();
        THolePattern r = MakeHolePattern(*pic, settings, job);
        holes = r.HoleCount;
        files = r.DxfFiles;
    }
    for (const std::string& f : files) std::filesystem::remove(f);
    std::filesystem::remove(PanelLayoutFileName(job.DxfFileName));
    state.counters["holes"] = double(holes);
    state.SetItemsProcessed(state.iterations() * int64_t(4000) * 3000);
}

}  // namespace

BENCHMARK(BM_MakeHolePattern12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GenerateHoles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GenerateHolesWithDxf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
