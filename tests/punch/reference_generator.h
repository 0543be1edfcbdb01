// A plain per-pixel version of the hole pattern steps, reading every sample through the
// picture's drawing surface, to check the fast generator against.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "image/canvas.h"
#include "image/dib_graphic.h"
#include "punch/dxf_writer.h"
#include "punch/hole_generator.h"

namespace tessarin::test {

// One generated hole in a form both generators can produce, with the defaulted equality comparing
// all four fields so two hole lists can be compared as whole vectors; the radius is compared as
// the table's text, not as a number.
struct RefHole {
    float X = 0;
    float Y = 0;
    int Index = 0;
    std::string Radius;
    friend bool operator==(const RefHole&, const RefHole&) = default;
};

// Prints a hole in test failure messages, e.g. "{12.5, 4, k=3, r=...}".
inline std::ostream& operator<<(std::ostream& os, const RefHole& h) {
    return os << "{" << h.X << ", " << h.Y << ", k=" << h.Index << ", r=" << h.Radius << "}";
}

inline std::vector<RefHole> ReferenceHoles(TDibGraphic& Picture, const PunchToolSettings& Settings,
                                           std::unique_ptr<TDibGraphic>* Simulation = nullptr) {
    TCanvas& pixels = Picture.Canvas();
    const int32_t W = Picture.Width(), H = Picture.Height();
    std::unique_ptr<TDibGraphic> sim;
    if (Simulation) {
        sim = std::make_unique<TDibGraphic>();
        sim->NewImage(W, H, ifTrueColor, nullptr, 0, 0);
        sim->Fill(MakeRgb(255, 255, 255));
        TCanvas& c = sim->Canvas();
        c.BrushStyle = TBrushStyle::bsSolid;
        c.PenColor = Settings.Negative() ? 0x000000 : 0xFFFFFF;
        c.BrushColor = Settings.Negative() ? 0xFFFFFF : 0x000000;
    }
    std::vector<RefHole> holes;
    // The cell size is cut to 16 bits before use, and each cell spans N + 1 samples per side, so
    // neighbouring cells share their edge row and column.
    const int32_t N = uint16_t(Settings.CellSize());
    const float f = float(Settings.Factor());
    // True only for an odd cell size: N = 5 formats as "2.50" and N = 4 as "2.00", so odd sizes
    // move shifted rows half a unit right.
    const bool half = FormatTwoDecimals(float(N) / 2.0f).find(".5") != std::string::npos;
    // Rows alternate between no offset and half a cell; the first row has none.
    bool parity = true;
    int32_t y = 1, x = 1;
    const int32_t T = Settings.Tolerance();
    LevelTable table = LevelTable::Build(Settings);
    do {
        int32_t off;
        if (parity) {
            off = 0;
            parity = false;
        } else {
            off = N >> 1;
            parity = true;
        }
        do {
            int64_t sum = 0;
            for (int32_t dy = 0; dy <= N; ++dy)
                for (int32_t dx = 0; dx <= N; ++dx) {
                    TColorRef c = pixels.Pixels(x + dx, y + dy);
                    // Samples outside the picture count as white, so cells on the right and bottom
                    // edges look lighter.
                    TRgb rgb = c == CLR_INVALID ? MakeRgb(255, 255, 255) : ColorRefToRgb(c);
                    sum += BrightnessCode(rgb.Red, rgb.Green, rgb.Blue);
                }
            // Truncating average over (N + 1)² samples, e.g. N = 4 divides by 25.
            int32_t a = int32_t(sum / (int64_t(N + 1) * (N + 1)));
            // x moves on before the position is taken, so each hole's X uses the cell's right edge
            // plus the row offset.
            x += N;
            float X = float(static_cast<long double>(x + off) * f);
            float Y = float(static_cast<long double>(y) * f);
            if (half && parity) X = X + 0.5f;
            if (Settings.Negative()) a = std::abs(a - 255);
            // Cells at or above the tolerance plus 210 get no hole.
            if (a >= T + 210) continue;
            // Takes the first enabled level whose threshold the average reaches, falling back to
            // 21; with T = 0 and a = 185, level 2 needs 190 and fails, and level 3 needs 180 and
            // takes it if enabled.
            int k = 21;
            for (int kk = 1; kk <= 20; ++kk)
                if (a >= T + 210 - 10 * kk && table[kk].Enabled) {
                    k = kk;
                    break;
                }
            holes.push_back(RefHole{X, Y, k, std::string(table[k].RadiusText())});
            if (sim) {
                // Scales the hole back to pixels and draws it N left and N down from there.
                int32_t px = int32_t(std::trunc(static_cast<long double>(X) / f)) - N;
                int32_t py = int32_t(std::trunc(static_cast<long double>(Y) / f)) + N;
                // Only the local table copy changes, so a zero simulation size draws a one-pixel
                // dot without touching the settings.
                if (table[k].SimSize == 0) table[k].SimSize = 1;
                int32_t s = table[k].SimSize;
                sim->Canvas().Ellipse(px, py, px + s, py + s);
            }
        } while (x < W);
        y += N;
        x = 1;
    } while (y < H);
    if (Simulation) *Simulation = std::move(sim);
    return holes;
}

// The fast generator's holes in the same form.
inline std::vector<RefHole> GeneratedHoles(const TDibGraphic& Picture, const PunchToolSettings& Settings,
                                           std::unique_ptr<TDibGraphic>* Simulation = nullptr) {
    std::vector<RefHole> holes;
    // Holes are collected in the order the callback gives them, and a simulation is only asked for
    // when the caller wants one back.
    auto result = GenerateHoles(Picture, Settings, Simulation != nullptr, [&](const PunchHole& h) {
        holes.push_back(RefHole{h.X, h.Y, h.Index, std::string(h.RadiusText())});
    });
    if (Simulation) *Simulation = std::move(result.Simulation);
    return holes;
}

}  // namespace tessarin::test
