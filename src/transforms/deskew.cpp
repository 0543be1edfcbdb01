/*
 * Estimates the skew of a 1-bit page and straightens it. DetectSkew walks the page in overlapping
 * windows and keeps those whose middle row shows a wide stretch of ink and whose overall ink share
 * is moderate. For each kept window it asks LineAngle for the slope along which parallel digital
 * lines split most sharply into dense and empty ones. LineAngle reads ink from a TInkCounts prefix
 * table built once per window, drawing each candidate slope with BresenhamRuns and summing whole
 * runs at a time. CombineWindowAngles drops isolated window angles and averages the rest, and
 * TNBDeskewTransform turns the page by that angle with RotateBilevel.
 */
#include "image/rounding.h"
#include "transforms/deskew.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace tessarin {

namespace {

// Reads bit X of a row, most significant bit first, and treats a 0 bit as ink; e.g. X = 10 reads
// byte 1 under mask 0x20.
inline bool IsInk(const uint8_t* Row, int32_t X) { return ((Row[X >> 3] >> (7 - (X & 7))) & 1) == 0; }

// Ink counts of a block of a 1-bit picture as per-row prefix sums, stored column by column so
// that the counts of many neighbouring rows at one column lie side by side.
class TInkCounts {
public:
    // FPrefix[t * Rows + r] is the ink in the first t columns of block row r, so column 0 stays
    // all zeros and Cols + 1 columns are kept; a row starting ink, white, ink stores 0, 1, 1, 2 in
    // columns 0 to 3.
    TInkCounts(const TDibGraphic& Picture, int32_t X0, int32_t Y0, int32_t Cols, int32_t Rows)
        : FX0(X0), FY0(Y0), FRows(Rows), FPrefix(size_t(Cols + 1) * size_t(Rows), 0) {
        for (int32_t r = 0; r < Rows; ++r) {
            const uint8_t* row = Picture.ScanLine(Y0 + r);
            int32_t running = 0;
            for (int32_t t = 0; t < Cols; ++t) {
                running += IsInk(row, X0 + t);
                FPrefix[size_t(t + 1) * size_t(Rows) + size_t(r)] = running;
            }
        }
    }

    // Ink pixels of picture row Y in picture columns C0 (inclusive) to C1 (exclusive).
    int32_t Row(int32_t Y, int32_t C0, int32_t C1) const { return At(C1 - FX0, Y - FY0) - At(C0 - FX0, Y - FY0); }

    // Adds, for k = 0..N-1, the ink of picture row Y + k in columns C0..C1-1 to Acc[k].
    void AddRun(int32_t Y, int32_t C0, int32_t C1, int32_t N, int32_t* Acc) const {
        // Both pointers address N consecutive rows of one prefix column, so Y - FY0 + N must stay
        // within the block's rows and C0, C1 within X0..X0 + Cols; each difference is that row's
        // ink over the span.
        const int32_t* hi = &FPrefix[size_t(C1 - FX0) * size_t(FRows) + size_t(Y - FY0)];
        const int32_t* lo = &FPrefix[size_t(C0 - FX0) * size_t(FRows) + size_t(Y - FY0)];
        for (int32_t k = 0; k < N; ++k) Acc[k] += hi[k] - lo[k];
    }

private:
    int32_t At(int32_t Col, int32_t Row) const { return FPrefix[size_t(Col) * size_t(FRows) + size_t(Row)]; }

    // FX0 and FY0 map picture coordinates onto the block; FRows is the stride between two prefix
    // columns.
    int32_t FX0, FY0, FRows;
    std::vector<int32_t> FPrefix;
};

// A horizontal piece of a digital line: columns X0..X1 (inclusive) at row offset Y.
struct TRun {
    int32_t X0, X1, Y;
};

// The pixels of Bresenham's line from (0, 0) to (Dx, Dy), Dx >= 0, as horizontal runs.
void BresenhamRuns(int32_t Dx, int32_t Dy, std::vector<TRun>& Runs) {
    Runs.clear();
    auto plot = [&](int32_t x, int32_t y) {
        // A pixel right after the last run in the same row extends that run, so a shallow line
        // yields one run per row step and a steep line one run per pixel.
        if (!Runs.empty() && Runs.back().Y == y && Runs.back().X1 + 1 == x) Runs.back().X1 = x;
        else Runs.push_back({x, x, y});
    };
    if (std::abs(Dy) < Dx) {
        // Shallow: one pixel per column, left to right.
        int32_t yi = Dy < 0 ? -1 : 1, dy = std::abs(Dy);
        // Worked example Dx = 4, Dy = 1: d starts at -2, and the row steps after x = 2, giving
        // runs 0..2 at row 0 and 3..4 at row 1.
        int64_t d = 2 * int64_t(dy) - Dx;
        for (int32_t x = 0, y = 0; x <= Dx; ++x) {
            plot(x, y);
            if (d > 0) {
                y += yi;
                d += 2 * (int64_t(dy) - Dx);
            } else {
                d += 2 * int64_t(dy);
            }
        }
    } else {
        // Steep: one pixel per row, drawn downwards.
        int32_t x0 = 0, y0 = 0, x1 = Dx, y1 = Dy;
        // A negative Dy is drawn from its end (Dx, Dy) with rows increasing, so runs still come in
        // ascending Y; Dx = 0 with Dy = 0 also lands in this branch and gives the single pixel (0,
        // 0).
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        int32_t dx = x1 - x0, dy = y1 - y0, xi = dx < 0 ? -1 : 1;
        dx = std::abs(dx);
        int64_t d = 2 * int64_t(dx) - dy;
        for (int32_t y = y0, x = x0; y <= y1; ++y) {
            plot(x, y);
            if (d > 0) {
                x += xi;
                d += 2 * (int64_t(dx) - dy);
            } else {
                d += 2 * int64_t(dx);
            }
        }
    }
}

float LineAngle(const TInkCounts& Ink, int32_t L, int32_t R, int32_t T, int32_t B) {
    // c is half the window height; every slope together with its c downward shifts stays in rows
    // T..T + 2c - 1, inside T..B - 1.
    const int32_t c = (B - T) / 2;
    // Starting the best at 500..2000 means a slope wins only if its density spread beats 1500, or
    // equals it with some shifts at an extreme; if none does, the angle stays 0.
    int32_t bestMin = 500, bestMax = 2000, bestCount = 0;
    float angle = 0.0f;
    std::vector<TRun> runs;
    std::vector<int32_t> acc(size_t(std::max(c, 0)));
    // i moves down while m moves up, so the rise m - i runs from c down to 2 - c in steps of 2;
    // with c = 4 the rises are 4, 2, 0 and -2.
    for (int32_t i = T, m = T + c; i < T + c; ++i, --m) {
        // The c parallel lines (L, i + k) - (R, m + k) are one digital line shifted down by k.
        BresenhamRuns(R - L, m - i, runs);
        std::fill(acc.begin(), acc.end(), 0);
        // Each run adds its columns' ink for all c shifted rows in one pass over contiguous prefix
        // entries.
        for (const TRun& run : runs) Ink.AddRun(i + run.Y, L + run.X0, L + run.X1 + 1, c, acc.data());
        // A digital line has one pixel per step along its longer axis, e.g. 101 pixels for R - L =
        // 100 with a rise of 4.
        const int64_t pixels = int64_t(std::max(std::abs(R - L), std::abs(m - i))) + 1;
        // mn and mx start at 500 and 2000, so densities between these bounds move neither of them.
        int32_t mn = 500, mx = 2000;
        for (int32_t k = 0; k < c; ++k) {
            // Density is in ten-thousandths: 30 ink pixels out of 101 give 2970.
            int32_t density = int32_t(int64_t(acc[size_t(k)]) * 10000 / pixels);
            mn = std::min(mn, density);
            mx = std::max(mx, density);
            acc[size_t(k)] = density;
        }
        // Counting the shifts at exactly the minimum and maximum breaks ties between slopes of
        // equal spread.
        int32_t nmn = 0, nmx = 0;
        for (int32_t k = 0; k < c; ++k) {
            nmn += acc[size_t(k)] == mn;
            nmx += acc[size_t(k)] == mx;
        }
        if (mx - mn > bestMax - bestMin || (mx - mn == bestMax - bestMin && nmn + nmx > bestCount)) {
            bestMin = mn;
            bestMax = mx;
            bestCount = nmn + nmx;
            // Rows grow downward, so i - m is positive when the line ends higher on the right; i -
            // m = 2 over R - L = 100 gives about 1.15 degrees.
            angle = float(std::atan2(double(i - m), double(R - L)) * 180.0 / M_PI);
        }
    }
    return angle;
}

}  // namespace

namespace deskew_detail {

float WindowLineAngle(const TDibGraphic& Picture, int32_t Left, int32_t Right, int32_t Top, int32_t Bottom) {
    // Right is inclusive and Bottom exclusive, so Bottom may equal the height; an empty or
    // non-bilevel picture or a malformed window gives 0.
    if (Picture.IsEmpty() || Picture.ImageFormat() != ifBlackWhite || Left < 0 || Top < 0 || Right < Left ||
        Bottom < Top || Right >= Picture.Width() || Bottom > Picture.Height())
        return 0.0f;
    // Cols = Right - Left + 1 lets AddRun read the prefix column just past Right.
    TInkCounts ink(Picture, Left, Top, Right - Left + 1, Bottom - Top);
    return LineAngle(ink, Left, Right, Top, Bottom);
}

// Works on its own copy of Angles, so rejected entries are overwritten only there.
double CombineWindowAngles(std::vector<float> Angles) {
    const size_t n = Angles.size();
    if (n < 2) return 0.0;
    for (size_t i = 0; i < n; ++i) {
        size_t k = 0;
        for (size_t j = 0; j < n; ++j)
            if (j != i && double(Angles[j]) - 0.5 < double(Angles[i]) && double(Angles[i]) < double(Angles[j]) + 0.5)
                ++k;
        // An angle needs neighbours within half a degree in at least a tenth of the list: at least
        // 2 of 16, or at least 1 of 5.
        if (double(k) / double(n) < 0.1) Angles[i] = 100.0f;  // rejected: later comparisons see 100
    }
    double sum = 0.0;
    size_t count = 0;
    for (float a : Angles)
        if (a < 40.0f) {
            sum += a;
            ++count;
        }
    double result = count ? sum / double(count) : 0.0;
    if (result > -0.1 && result < 0.1) result = 0.0;
    return result;
}

}  // namespace deskew_detail

double DetectSkew(const TDibGraphic& Picture, double MaxAngle) {
    if (Picture.IsEmpty() || Picture.ImageFormat() != ifBlackWhite) return 0.0;
    const int32_t width = Picture.Width(), height = Picture.Height();
    const double xdpi = Picture.XDotsPerInch(), ydpi = Picture.YDotsPerInch();

    // Windows 2.75 inches wide and tall enough for the steepest slope looked for.
    int32_t w0 = int32_t(SafeTrunc(2.75 * xdpi));
    // h2 is the rise of a line at MaxAngle across the window width, and LineAngle's c equals h2
    // because the window is twice that tall; at 300 dpi and 15 degrees, w0 = 825 and h2 = 221.
    int32_t h2 = int32_t(SafeTrunc(std::tan(MaxAngle * M_PI / 180.0) * 2.75 * ydpi));
    int32_t h0 = 2 * h2;
    if (width < w0) w0 = width;
    if (height < h0) {
        h0 = height;
        h2 = h0 / 2;
    }
    // h2 is made even, so h0 is a multiple of four; in the example h2 becomes 220 and h0 440.
    if (h2 % 2 != 0) {
        h2 -= 1;
        h0 = 2 * h2;
    }
    // A window without width or height would never move on.
    if (w0 <= 0 || h2 <= 0) return 0.0;

    const auto start = std::chrono::steady_clock::now();
    std::vector<float> angles;
    double elapsed = 0.0;
    // Sampling stops once at least five angles are in and 0.75 seconds have passed; elapsed is
    // refreshed only when an angle is kept, and the loops stop at 16 angles in any case.
    auto enough = [&] { return angles.size() >= 5 && elapsed >= 0.75; };

    for (int32_t x = 0; x <= width - w0 && angles.size() < 16; x += w0) {
        // Windows step down by half their height, so each overlaps the next by h2 rows; columns do
        // not overlap.
        for (int32_t y = 0; y <= height - h0 && angles.size() < 16; y += h2) {
            // The first and last ink pixel on the window's middle row bound the columns that are
            // analysed.
            const uint8_t* middle = Picture.ScanLine(y + h2);
            int32_t left = x;
            while (left < x + w0 && !IsInk(middle, left)) ++left;
            int32_t right = x + w0 - 1;
            while (right > x && !IsInk(middle, right)) --right;

            if (right - left > w0 / 2) {
                TInkCounts ink(Picture, x, y, w0, h0);
                int64_t black = 0;
                // Row counts columns left up to right - 1 in each window row.
                for (int32_t r = y; r < y + h0; ++r) black += ink.Row(r, left, right);
                const int64_t density = black * 10000 / (int64_t(right - left) * h0);
                // Only windows with between 5 and 85 percent ink are measured, so nearly blank or
                // nearly solid blocks are skipped.
                if (density > 500 && density < 8500) {
                    float a = LineAngle(ink, left, right, y, y + h0);
                    if (!(a > MaxAngle || a < -MaxAngle)) {
                        angles.push_back(a);
                        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    }
                }
            }
            if (enough()) break;
        }
        if (enough()) break;
    }
    return deskew_detail::CombineWindowAngles(std::move(angles));
}

void TNBDeskewTransform::Apply(TDibGraphic& DibGraphic) {
    // Empty or non-bilevel pictures are left untouched.
    if (DibGraphic.IsEmpty() || DibGraphic.ImageFormat() != ifBlackWhite) return;
    TRotateTransform::Apply(DibGraphic);
}

void TNBDeskewTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    // Empty or non-bilevel sources are copied unchanged into Dest.
    if (Source.IsEmpty() || Source.ImageFormat() != ifBlackWhite) {
        Dest.Assign(&Source);
        return;
    }
    // The result keeps the source size; RotateBilevel maps each destination pixel back into the
    // source and sets to 1 those that fall outside it.
    RotateBilevel(Source, Dest, DetectSkew(Source, MaxAngle));
}

}  // namespace tessarin
