// The picture view with large pictures: a redraw (zoomed copy plus display conversion) and a
// repaint (which only copies the display copy). Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <memory>

#include "image/dib_graphic.h"
#include "ui/application.h"
#include "ui/image_scroll_box.h"

using namespace tessarin;

namespace {

struct TFixture {
    std::unique_ptr<QWidget> Host;
    TImageScrollBox* View = nullptr;

    TFixture(int W, int H, TImageFormat Format) {
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "bench";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
            InstallCoreHooks();
        }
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
};

void Redraw(benchmark::State& state, TImageFormat Format, int W, int H, TZoomMode Mode, bool AntiAliased) {
    TFixture f(W, H, Format);
    f.View->SetAntiAliased(AntiAliased);
    f.View->SetZoomMode(Mode);
    for (auto _ : state) f.View->Redraw(false);
    state.counters["display_w"] = f.View->DisplayedGraphic().Width();
}

void Repaint(benchmark::State& state) {
    TFixture f(6000, 4000, ifTrueColor);
    f.View->SetZoomMode(zmFullPage);
    // grab() runs the paint handler into a pixmap of the child's size.
    for (auto _ : state) benchmark::DoNotOptimize(f.View->ImageChild()->grab());
}

}  // namespace

BENCHMARK_CAPTURE(Redraw, truecolor_6000x4000_fullpage, ifTrueColor, 6000, 4000, zmFullPage, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, truecolor_6000x4000_100pct, ifTrueColor, 6000, 4000, zmOriginalSize, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, bilevel_2480x3508_fullpage_antialiased, ifBlackWhite, 2480, 3508, zmFullPage, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, bilevel_2480x3508_fullpage_plain, ifBlackWhite, 2480, 3508, zmFullPage, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Repaint)->Unit(benchmark::kMillisecond);
