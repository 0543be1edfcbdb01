// Format conversion to 256 colours with dithering, and deskew, on a 6000 x 4000 true-colour
// picture and a 2480 x 3508 one-bit page (A4 at 300 dpi, text lines turned by 3 degrees).
// With TESSARIN_BENCH_DUMP set to a folder, the two pictures are also written there as
// photo.ppm and page.pbm, so that peers can be timed on exactly the same pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "image/palette_builder.h"
#include "transforms/deskew.h"
#include "transforms/format_conversion.h"

using namespace tessarin;

namespace {

// A photograph-like picture: smooth colour fields with shading, edges and sensor noise.
std::unique_ptr<TDibGraphic> MakePhoto() {
    // The photo is 6000 x 4000, 24 million pixels at three bytes each; its pixel loop runs once,
    // when Photo() first builds the picture.
    const int w = 6000, h = 4000;
    auto g = std::make_unique<TDibGraphic>();
    g->NewImage(w, h, ifTrueColor, nullptr, 300, 300);
    // A fixed seed gives the same noise in every run, so timings and dumped files stay comparable.
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = g->ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            double fx = x / double(w), fy = y / double(h);
            double r = 128 + 100 * std::sin(6.0 * fx + 2.0 * fy) + 20 * std::sin(40.0 * fx * fy);
            // The green channel adds a checkerboard of 700 x 500 pixel blocks, +25 or -25, for
            // hard edges among the smooth fields: x = 700, y = 0 gives (1 + 0) % 2 = 1, so +25.
            double gg = 110 + 90 * std::cos(5.0 * fy - 3.0 * fx) + ((x / 700 + y / 500) % 2 ? 25 : -25);
            double b = 90 + 80 * std::sin(9.0 * (fx - fy)) + 40 * fy;
            // The noise is rng() % 9 - 4, so -4 to +4; int(v) drops the fraction before the noise
            // is added, and the sum is clamped to 0..255.
            auto px = [&](double v) { return uint8_t(std::clamp(int(v) + int(rng() % 9) - 4, 0, 255)); };
            // Bytes are stored blue first, then green, then red.
            p[0] = px(b);
            p[1] = px(gg);
            p[2] = px(r);
        }
    }
    return g;
}

// Text-like lines (glyph pixels with inked baseline and x-height line) rising by Degrees.
std::unique_ptr<TDibGraphic> MakePage(double Degrees) {
    const int w = 2480, h = 3508, margin = 150, pitch = 50, glyphTop = 12, glyphHeight = 25;
    // With the page's numbers, (3508 - 300) / 50 = 64 text lines.
    const int lineCount = (h - 2 * margin) / pitch;
    // Each line is a mask of glyphHeight rows by the full page width, one byte per pixel, nonzero
    // where ink goes.
    std::vector<std::vector<uint8_t>> lines(size_t(lineCount), std::vector<uint8_t>(size_t(w * glyphHeight), 0));
    std::mt19937 rng(42);
    for (auto& line : lines) {
        int x = margin;
        while (x < w - margin) {
            // Words are 40 to 189 pixels wide, each followed by a 25 pixel space; the inner loop
            // also stops at the right margin.
            int word = 40 + int(rng() % 150);
            for (int t = 0; t < word && x + t < w - margin; ++t) {
                // In every 14 columns of a word the last two stay blank, which splits the word
                // into 12 pixel glyphs.
                if (t % 14 >= 12) continue;
                for (int r = 0; r < glyphHeight; ++r) {
                    unsigned p = rng() % 100;
                    // The top two and bottom two rows are inked 70 % of the time (baseline and
                    // x-height line), the rows between 30 %.
                    line[size_t(r * w + x + t)] = (r < 2 || r >= glyphHeight - 2) ? p < 70 : p < 30;
                }
            }
            x += word + 25;
        }
    }
    auto g = std::make_unique<TDibGraphic>();
    g->NewImage(w, h, ifBlackWhite, nullptr, 300, 300);
    // The page starts white; the loop below only sets the black pixels, index 0.
    g->Fill(MakeRgb(255, 255, 255));
    // Each output pixel is rotated back about the page centre to find where it lies on the
    // straight text.
    const double a = Degrees * M_PI / 180.0, s = std::sin(a), c = std::cos(a), cx = w / 2.0, cy = h / 2.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int iu = int(std::floor(cx + (x - cx) * c - (y - cy) * s));
            int iv = int(std::floor(cy + (x - cx) * s + (y - cy) * c)) - margin;
            // Points left or right of the page or above the top margin stay white.
            if (iu < 0 || iu >= w || iv < 0) continue;
            int line = iv / pitch, in = iv % pitch;
            // Of each 50 row pitch only rows 12 to 36 hold glyphs; the rest, and anything below
            // the last line, stay white.
            if (line >= lineCount || in < glyphTop || in >= glyphTop + glyphHeight) continue;
            if (lines[size_t(line)][size_t((in - glyphTop) * w + iu)]) g->SetPaletteIndex(x, y, 0);
        }
    return g;
}

// Without the variable, or if the file cannot be opened, nothing is written and no error is
// reported.
void Dump(const TDibGraphic& g, const std::string& Name) {
    const char* dir = std::getenv("TESSARIN_BENCH_DUMP");
    if (!dir) return;
    std::string path = std::string(dir) + "/" + Name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const int w = g.Width(), h = g.Height();
    if (g.ImageFormat() == ifBlackWhite) {
        // PBM: 1 is black, the opposite of the picture's bits.
        std::fprintf(f, "P4\n%d %d\n", w, h);
        // One PBM row is the width in bits rounded up to whole bytes: 2480 gives 310.
        std::vector<uint8_t> row(size_t((w + 7) / 8));
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = g.ScanLine(y);
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(~p[i]);
            std::fwrite(row.data(), 1, row.size(), f);
        }
    } else {
        // PPM wants red, green, blue; reading through RGB() gives that order whatever the storage
        // order.
        std::fprintf(f, "P6\n%d %d\n255\n", w, h);
        std::vector<uint8_t> row(size_t(w) * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                TRgb c = g.RGB(x, y);
                row[size_t(x) * 3] = c.Red;
                row[size_t(x) * 3 + 1] = c.Green;
                row[size_t(x) * 3 + 2] = c.Blue;
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
    }
    std::fclose(f);
}

// The static is built, and dumped, only on the first call; later calls return the same picture.
const TDibGraphic& Photo() {
    static std::unique_ptr<TDibGraphic> photo = [] {
        auto g = MakePhoto();
        Dump(*g, "photo.ppm");
        return g;
    }();
    return *photo;
}

const TDibGraphic& Page() {
    static std::unique_ptr<TDibGraphic> page = [] {
        auto g = MakePage(3.0);
        Dump(*g, "page.pbm");
        return g;
    }();
    return *page;
}

// The transform is set up once; a new destination each run puts its allocation into the timed
// cost.
void Convert256(benchmark::State& State, const TDibGraphic& Source) {
    TImageFormatTransform t;
    t.SetImageFormat(ifColor256);
    for (auto _ : State) {
        TDibGraphic dest;
        t.ApplyOnDest(Source, dest);
        benchmark::DoNotOptimize(dest.Bits());
    }
    // Items are source pixels per run, so the rate compares across picture sizes.
    State.SetItemsProcessed(int64_t(State.iterations()) * Source.Width() * Source.Height());
}

void BM_Format256Dither_Photo6000x4000(benchmark::State& State) { Convert256(State, Photo()); }
void BM_Format256Dither_Page2480x3508(benchmark::State& State) { Convert256(State, Page()); }

void BM_BuildPalette256_Photo6000x4000(benchmark::State& State) {
    for (auto _ : State) {
        TMaxLogPalette pal;
        int last = -1;
        BuildPalette(Photo(), pal, 256, last);
        benchmark::DoNotOptimize(pal);
    }
}

void BM_Deskew_Page2480x3508(benchmark::State& State) {
    TNBDeskewTransform t;
    double angle = 0;
    for (auto _ : State) {
        TDibGraphic dest;
        t.ApplyOnDest(Page(), dest);
        benchmark::DoNotOptimize(dest.Bits());
    }
    // The detected angle is measured once after the timed loop and shown as a counter, to compare
    // with the page's 3 degrees.
    angle = DetectSkew(Page(), 15.0);
    State.counters["angle"] = angle;
}

void BM_DetectSkew_Page2480x3508(benchmark::State& State) {
    for (auto _ : State) benchmark::DoNotOptimize(DetectSkew(Page(), 15.0));
}

}  // namespace

// MinTime(2.0) keeps the large photo conversion measuring for at least two seconds.
BENCHMARK(BM_Format256Dither_Photo6000x4000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Format256Dither_Page2480x3508)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPalette256_Photo6000x4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deskew_Page2480x3508)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectSkew_Page2480x3508)->Unit(benchmark::kMillisecond);
