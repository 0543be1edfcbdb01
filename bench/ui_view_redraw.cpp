// The picture view with large pictures on Qt's offscreen platform, in a 1280 x 900 window: a
// redraw (what a zoom change costs: the view drops what it made and makes the visible area
// when painted), the first redraw after the picture changed, a pan step by the scroll bar's
// small step (only the uncovered strip is made) and a repaint without change (copies only).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include <memory>

#include "image/dib_graphic.h"
#include "ui/view/image_scroll_box.h"
#include "ui_bench_support.h"

using namespace tessarin;

namespace {

struct TFixture {
    std::unique_ptr<QWidget> Host;
    TImageScrollBox* View = nullptr;

    TFixture(int W, int H, TImageFormat Format) {
        bench::EnsureApplication();
        Host = std::make_unique<QWidget>();
        Host->resize(1280, 900);
        View = new TImageScrollBox(Host.get());
        View->setGeometry(0, 0, 1280, 900);
        Host->show();
        TDibGraphic g;
        g.NewImage(W, H, Format, nullptr, 0, 0);
        for (int y = 0; y < H; ++y) {
            uint8_t* row = g.ScanLine(y);
            for (int i = 0; i < g.ScanLineSize(); ++i) row[i] = uint8_t(i * 7 + y * 3);
        }
        View->SetGraphic(g);
    }
    // Paints what the window shows, as the screen would after the change.
    void Paint() { benchmark::DoNotOptimize(View->viewport()->grab()); }
};

// Zoom 0 is "Ganze Seite" (the whole picture in the window).
void SetZoom(TImageScrollBox& View, float Zoom) {
    if (Zoom == 0) View.SetZoomMode(zmFullPage);
    else View.SetZoomPercent(Zoom);
}

void Redraw(benchmark::State& State, TImageFormat Format, int W, int H, float Zoom, bool AntiAliased) {
    TFixture f(W, H, Format);
    f.View->SetAntiAliased(AntiAliased);
    SetZoom(*f.View, Zoom);
    f.Paint();
    const int64_t before = f.View->RenderedPixels();
    for (auto _ : State) {
        f.View->Redraw(false);
        f.Paint();
    }
    State.counters["display_w"] = f.View->DisplayedWidth();
    State.counters["made_px"] =
        benchmark::Counter(double(f.View->RenderedPixels() - before), benchmark::Counter::kAvgIterations);
}

// The first redraw after the picture changed at "Ganze Seite": it also makes the halved copies
// that later zoom changes draw from.
void RedrawChangedPicture(benchmark::State& State) {
    TFixture f(6000, 4000, ifTrueColor);
    f.View->SetZoomMode(zmFullPage);
    f.Paint();
    for (auto _ : State) {
        f.View->Redraw(true);
        f.Paint();
    }
}

void Pan(benchmark::State& State, float Zoom) {
    TFixture f(6000, 4000, ifTrueColor);
    SetZoom(*f.View, Zoom);
    f.Paint();
    QScrollBar* bar = f.View->horizontalScrollBar();
    const int64_t before = f.View->RenderedPixels();
    for (auto _ : State) {
        int next = bar->value() + bar->singleStep();
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        f.Paint();
    }
    State.counters["step_px"] = bar->singleStep();
    State.counters["made_px"] =
        benchmark::Counter(double(f.View->RenderedPixels() - before), benchmark::Counter::kAvgIterations);
}

void Repaint(benchmark::State& State) {
    TFixture f(6000, 4000, ifTrueColor);
    f.View->SetZoomMode(zmFullPage);
    f.Paint();
    for (auto _ : State) f.Paint();
}

}  // namespace

BENCHMARK_CAPTURE(Redraw, truecolor_6000x4000_fullpage, ifTrueColor, 6000, 4000, 0.0f, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, truecolor_6000x4000_25pct, ifTrueColor, 6000, 4000, 25.0f, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, truecolor_6000x4000_50pct, ifTrueColor, 6000, 4000, 50.0f, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, truecolor_6000x4000_100pct, ifTrueColor, 6000, 4000, 100.0f, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, truecolor_6000x4000_300pct, ifTrueColor, 6000, 4000, 300.0f, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, truecolor_6000x4000_1000pct, ifTrueColor, 6000, 4000, 1000.0f, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, bilevel_2480x3508_fullpage_antialiased, ifBlackWhite, 2480, 3508, 0.0f, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, bilevel_2480x3508_fullpage_plain, ifBlackWhite, 2480, 3508, 0.0f, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RedrawChangedPicture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pan, truecolor_6000x4000_100pct, 100.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pan, truecolor_6000x4000_300pct, 300.0f)->Unit(benchmark::kMillisecond);
BENCHMARK(Repaint)->Unit(benchmark::kMillisecond);
