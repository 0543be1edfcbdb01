// The live pattern of the main window: from a changed punch setting to the redrawn pattern layer
// (the job on a 12 MP colour picture, then the view painted with the layer) in a 1280 x 900 view
// on Qt's offscreen platform, at "Ganze Seite" and at 100 %. Each repetition changes the cell
// size, as a user dragging its spin box does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

#include "image/dib_graphic.h"
#include "ui/pattern/pattern_job.h"
#include "ui/pattern/pattern_layer.h"
#include "ui/view/image_scroll_box.h"
#include "ui_bench_support.h"

using namespace tessarin;

namespace {

struct TFixture {
    std::unique_ptr<QWidget> Host;
    TImageScrollBox* View = nullptr;
    std::shared_ptr<const TDibGraphic> Snapshot;
    TPatternJob Job;
    TPatternLayer Layer;
    int Cell = 6;

    TFixture() {
        bench::EnsureApplication();
        Host = std::make_unique<QWidget>();
        Host->resize(1280, 900);
        View = new TImageScrollBox(Host.get());
        View->setGeometry(0, 0, 1280, 900);
        Host->show();
        // 4000 x 3000 colour: smooth shades with detail, as a photograph has.
        auto g = std::make_shared<TDibGraphic>();
        const int W = 4000, H = 3000;
        g->NewImage(W, H, ifTrueColor, nullptr, 0, 0);
        for (int y = 0; y < H; ++y) {
            uint8_t* p = g->ScanLine(y);
            for (int x = 0; x < W; ++x, p += 3) {
                const double v = 0.5 + 0.5 * std::sin(x * 0.003) * std::cos(y * 0.004);
                p[0] = uint8_t(std::clamp(255 * v + ((x * 13 + y * 7) % 31) - 15, 0.0, 255.0));
                p[1] = uint8_t(std::clamp(230 * v + ((x * 5 + y * 11) % 23) - 11, 0.0, 255.0));
                p[2] = uint8_t(std::clamp(200 * (1 - v) + 40, 0.0, 255.0));
            }
        }
        View->SetGraphic(*g);
        Snapshot = g;
        View->OnPaintLayer = [this](QPainter& Painter, const QRect& Area) {
            Layer.Paint(Painter, Area, double(View->ZoomPercent()) / 100.0);
        };
        QObject::connect(&Job, &TPatternJob::Ready, [this](const TLivePattern& Pattern) { Layer.SetPattern(Pattern); });
    }

    // A changed setting: the job, its pattern into the layer, the view painted.
    void Change() {
        PunchToolSettings s;
        Cell = Cell == 6 ? 7 : 6;
        s.SetCellSize(Cell);
        // The benchmark's own loop stands in for the program's: it runs until the job is done.
        QEventLoop loop;
        QObject::connect(&Job, &TPatternJob::Idle, &loop, &QEventLoop::quit);
        Job.Start(Snapshot, s, TSheetLayout());
        loop.exec();
        benchmark::DoNotOptimize(View->viewport()->grab());
    }
};

void LivePattern(benchmark::State& State, float Zoom) {
    static TFixture f;
    if (Zoom == 0) f.View->SetZoomMode(zmFullPage);
    else f.View->SetZoomPercent(Zoom);
    f.Change();  // the picture's tiles at this zoom are made once, as the view keeps them
    for (auto _ : State) f.Change();
}

}  // namespace

BENCHMARK_CAPTURE(LivePattern, fit_12MP, 0.0f)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(LivePattern, actual_size_12MP, 100.0f)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

namespace {

// The job alone, on this thread: what the worker spends of the figures above.
void PatternJobOnly(benchmark::State& State) {
    static TFixture f;
    PunchToolSettings s;
    for (auto _ : State) {
        s.SetCellSize(s.CellSize() == 6 ? 7 : 6);
        benchmark::DoNotOptimize(TPatternJob::Make(*f.Snapshot, s, TSheetLayout()));
    }
}

}  // namespace

BENCHMARK(PatternJobOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);
