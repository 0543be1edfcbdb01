// Geometric, tone and convolution transforms on a 6000 x 4000 true-colour photo-sized picture
// and a 2480 x 3508 one-bit A4 page at 300 dpi.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "transforms/convolution_filters.h"
#include "transforms/geometric_transforms.h"
#include "transforms/tone_transforms.h"

namespace tessarin {
namespace {

// Built on the first call only; every benchmark after it shares the same picture.
const TDibGraphic& Photo() {
    static std::unique_ptr<TDibGraphic> g = [] {
        auto p = std::make_unique<TDibGraphic>();
        p->NewImage(6000, 4000, ifTrueColor, nullptr, 300, 300);
        uint32_t seed = 12345;
        for (int32_t y = 0; y < 4000; ++y) {
            uint8_t* row = p->ScanLine(y);
            for (int32_t x = 0; x < 6000; ++x) {
                // A linear congruential step; noise takes its top five bits, 0 to 31.
                seed = seed * 1664525u + 1013904223u;
                uint8_t noise = uint8_t(seed >> 27);
                // The uint8_t casts wrap: on the blue channel x + y = 10000 gives 625, stored as
                // 113.
                row[x * 3 + 0] = uint8_t((x * 255 / 6000) ^ noise);
                row[x * 3 + 1] = uint8_t((y * 255 / 4000) + noise);
                row[x * 3 + 2] = uint8_t(((x + y) >> 4) - noise);
            }
        }
        return p;
    }();
    return *g;
}

const TDibGraphic& Page() {
    static std::unique_ptr<TDibGraphic> g = [] {
        auto p = std::make_unique<TDibGraphic>();
        p->NewImage(2480, 3508, ifBlackWhite, nullptr, 300, 300);
        // White paper with lines of "text": short black dashes on every other band of 40 rows.
        uint32_t seed = 777;
        for (int32_t y = 0; y < 3508; ++y) {
            uint8_t* row = p->ScanLine(y);
            // Text bands are the 40 row bands with an even index, only between rows 201 and 3299.
            bool text = y > 200 && y < 3300 && (y / 40) % 2 == 0;
            // 310 bytes is 2480 bits, the whole row, written byte by byte.
            for (int32_t b = 0; b < 310; ++b) {
                seed = seed * 1664525u + 1013904223u;
                // The two outer bits of every text byte stay set like the 0xFF paper, so the
                // dashes in a byte span at most its six middle pixels: random bits 0x00 give 0x81.
                row[b] = (text && b > 25 && b < 285) ? uint8_t(seed >> 24) | 0x81 : 0xFF;
            }
        }
        return p;
    }();
    return *g;
}

// One destination serves all runs, so each run writes over the previous result; items are source
// pixels.
void RunOnDest(benchmark::State& State, const TDibGraphic& Source, TImageTransform& T) {
    TDibGraphic dest;
    for (auto _ : State) {
        T.ApplyOnDest(Source, dest);
        benchmark::DoNotOptimize(dest.Bits());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Source.Width()) * Source.Height());
}

// Argument 0 picks the photo, any other the page.
const TDibGraphic& Pick(int64_t Which) { return Which == 0 ? Photo() : Page(); }
const char* Label(int64_t Which) { return Which == 0 ? "6000x4000 true colour" : "2480x3508 one bit"; }

void BM_Rotate90(benchmark::State& State) {
    TRotateTransform t;
    t.SetAngle(90);
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, Pick(State.range(0)), t);
}
// Arg(0) and Arg(1) run each geometry benchmark on the photo and then on the page.
BENCHMARK(BM_Rotate90)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Rotate180(benchmark::State& State) {
    TRotateTransform t;
    t.SetAngle(180);
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, Pick(State.range(0)), t);
}
BENCHMARK(BM_Rotate180)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// FastRotateBlackWhite and RotateBilevel only take the one-bit page, so they run without the Arg
// pair.
void BM_FastRotateBlackWhite90(benchmark::State& State) {
    TDibGraphic dest;
    for (auto _ : State) {
        FastRotateBlackWhite(Page(), dest, 90);
        benchmark::DoNotOptimize(dest.Bits());
    }
}
BENCHMARK(BM_FastRotateBlackWhite90)->Unit(benchmark::kMillisecond);

void BM_RotateArbitrary(benchmark::State& State) {
    TRotateTransform t;
    // 3.5 degrees is no multiple of 90, so this exercises the general rotation.
    t.SetAngle(3.5);
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, Pick(State.range(0)), t);
}
BENCHMARK(BM_RotateArbitrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RotateBilevel(benchmark::State& State) {
    TDibGraphic dest;
    for (auto _ : State) {
        RotateBilevel(Page(), dest, 3.5);
        benchmark::DoNotOptimize(dest.Bits());
    }
}
BENCHMARK(BM_RotateBilevel)->Unit(benchmark::kMillisecond);

void BM_FlipHorizontal(benchmark::State& State) {
    TFlipHorizontalTransform t;
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, Pick(State.range(0)), t);
}
BENCHMARK(BM_FlipHorizontal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FlipVertical(benchmark::State& State) {
    TFlipVerticalTransform t;
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, Pick(State.range(0)), t);
}
BENCHMARK(BM_FlipVertical)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Crop(benchmark::State& State) {
    // 101 pixels off every side: an unaligned start for the one-bit rows.
    TCropTransform t;
    // The result is 5798 x 3798 for the photo and 2278 x 3306 for the page; 101 bits is 12 bytes
    // and 5 bits into each page row.
    t.SetLeft(101);
    t.SetTop(101);
    t.SetRight(101);
    t.SetBottom(101);
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, Pick(State.range(0)), t);
}
BENCHMARK(BM_Crop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ResizeLanczos3Half(benchmark::State& State) {
    const TDibGraphic& src = Pick(State.range(0));
    TResizeTransform t;
    t.SetInterpolated(true);
    t.SetFilter(ifLanczos3);
    // Halving gives 3000 x 2000 for the photo and 1240 x 1754 for the page.
    t.SetWidth(src.Width() / 2);
    t.SetHeight(src.Height() / 2);
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, src, t);
}
BENCHMARK(BM_ResizeLanczos3Half)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ResizePlainHalf(benchmark::State& State) {
    const TDibGraphic& src = Pick(State.range(0));
    TResizeTransform t;
    // The same halving with the transform's default interpolation settings, for comparison with
    // the Lanczos run.
    t.SetWidth(src.Width() / 2);
    t.SetHeight(src.Height() / 2);
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, src, t);
}
BENCHMARK(BM_ResizePlainHalf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ConvertToGray(benchmark::State& State) {
    TConvertToGrayTransform t;
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, Pick(State.range(0)), t);
}
BENCHMARK(BM_ConvertToGray)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Negative(benchmark::State& State) {
    // In place on a copy made once: every run inverts the previous result.
    TDibGraphic pic;
    pic.Assign(&Pick(State.range(0)));
    TNegativeTransform t;
    State.SetLabel(Label(State.range(0)));
    for (auto _ : State) {
        // Apply works in place, so no destination is allocated in the timed loop.
        t.Apply(pic);
        benchmark::DoNotOptimize(pic.Bits());
    }
}
BENCHMARK(BM_Negative)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Sharpen(benchmark::State& State) {
    TSharpenTransform t;
    State.SetLabel(Label(State.range(0)));
    RunOnDest(State, Pick(State.range(0)), t);
}
BENCHMARK(BM_Sharpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Gamma(benchmark::State& State) {
    TGammaTransform t;
    t.SetGamma(2.2);
    RunOnDest(State, Photo(), t);
}
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond);

void BM_Brightness(benchmark::State& State) {
    // Brightness runs with its default settings, unlike Gamma and Contrast, which set their
    // values.
    TBrightnessTransform t;
    RunOnDest(State, Photo(), t);
}
BENCHMARK(BM_Brightness)->Unit(benchmark::kMillisecond);

void BM_Contrast(benchmark::State& State) {
    TContrastTransform t;
    t.SetFactor(30);
    RunOnDest(State, Photo(), t);
}
BENCHMARK(BM_Contrast)->Unit(benchmark::kMillisecond);

// What brightness costs through RgbToHls and HlsToRgb for every pixel: the yardstick of the
// transform's faster road, which gives the same bytes.
void BM_BrightnessPerPixelHls(benchmark::State& State) {
    TDibGraphic dest;
    for (auto _ : State) {
        // The photo is copied inside the timed loop, so the copy's cost is part of this yardstick.
        dest.Assign(&Photo());
        for (int32_t y = 0; y < dest.Height(); ++y) {
            uint8_t* p = dest.ScanLine(y);
            for (int32_t x = 0; x < dest.Width(); ++x, p += 3) {
                const THls v = RgbToHls(TRgb{p[0], p[1], p[2], 0});
                // Lightness rises by 0.05 and is capped at 1.0; HlsToRgb takes lightness,
                // saturation, hue in that order.
                const TRgb c = HlsToRgb(std::min(1.0f, float(v.L + 0.05)), v.S, v.H);
                p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
            }
        }
        benchmark::DoNotOptimize(dest.Bits());
    }
    // dest has the photo's size after Assign, so items are photo pixels per run.
    State.SetItemsProcessed(State.iterations() * int64_t(dest.Width()) * dest.Height());
}
BENCHMARK(BM_BrightnessPerPixelHls)->Unit(benchmark::kMillisecond);

void BM_AntiAliasQuarter(benchmark::State& State) {
    TAntiAliasTransform t;
    // 620 x 877 is a quarter of the page's 2480 x 3508 on each side.
    t.SetWidth(620);
    t.SetHeight(877);
    RunOnDest(State, Page(), t);
}
BENCHMARK(BM_AntiAliasQuarter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin
