// The window's event loop while a long picture command runs: a 24 MP (6000 x 4000, true colour)
// Lanczos resize to 4500 x 3000 through the command runner, with a 10 ms timer on the GUI thread
// recording the longest gap between its ticks: the longest time the window could not repaint; the
// goal is at most 50 ms. first_run_gap_ms is the program's first job (its progress window and
// thread made for the first time), longest_gap_ms the worst of the runs after it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "image/dib_graphic.h"
#include "transforms/geometric_transforms.h"
#include "ui/document/command_runner.h"
#include "ui_bench_support.h"

using namespace tessarin;

namespace {

void BM_LanczosResizeEventLoopStall(benchmark::State& State) {
    bench::EnsureApplication();
    QWidget host;
    host.resize(800, 600);
    auto* bar = new QProgressBar(&host);
    host.show();
    TCommandRunner runner(&host, bar);
    TDibGraphic source;
    source.NewImage(6000, 4000, ifTrueColor, nullptr, 0, 0);
    for (int y = 0; y < source.Height(); ++y) {
        uint8_t* row = source.ScanLine(y);
        for (int i = 0; i < source.ScanLineSize(); ++i) row[i] = uint8_t(i * 7 + y * 3);
    }
    double longest = 0, first = -1;
    for (auto _ : State) {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 gap = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, now - last);
            last = now;
        });
        TDibGraphic dest;
        clock.start();
        tick.start();
        // The benchmark's own event loop stands for the window's.
        QEventLoop loop;
        runner.Start(
            QStringLiteral("Bitte warten ..."), true,
            [&](TJobControl& Job) {
                TResizeTransform resize;
                resize.SetWidth(4500);
                resize.SetHeight(3000);
                resize.SetInterpolated(true);
                resize.SetFilter(ifLanczos3);
                resize.OnProgress = [&Job](const void*, uint8_t Percent) { Job.Progress(Percent); };
                resize.ApplyOnDest(source, dest);
            },
            [&](std::exception_ptr) { loop.quit(); });
        loop.exec();
        tick.stop();
        // The last stretch up to the job's end counts too.
        gap = std::max(gap, clock.nsecsElapsed() - last);
        if (first < 0) first = double(gap) / 1e6;
        else longest = std::max(longest, double(gap) / 1e6);
        benchmark::DoNotOptimize(dest.ScanLine(0));
    }
    State.counters["first_run_gap_ms"] = first;
    State.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_LanczosResizeEventLoopStall)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace
