/*
 * Runs 3 x 3 convolutions over the colour bytes of a picture and turns 1-bit pictures into grey
 * levels by counting white and black bits per block. The convolution first lets a child set B2 and
 * the divisor in PrepareKernel, then slides three source rows down the picture, keeps the
 * one-pixel frame and divides each interior sum by a checked float reciprocal or by integer
 * division. The anti-alias transform splits the source into blocks with Boundaries and grades each
 * by CountZeros.
 */
#include "transforms/convolution_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/errors.h"
#include "image/messages.h"
#include "image/rounding.h"
#include "transforms/transform_rows.h"

namespace tessarin {

namespace {

// Centre weight offset of sharpen and smooth: rounded((100 - Factor) / 4), ties to even.
int CentreOffset(uint8_t Factor) { return int(RoundHalfEven((100 - int(Factor)) / 4.0)); }

// s div Divisor for 0 <= s <= Max by a multiplication with the reciprocal in single precision,
// which vectorises. The reciprocal is checked against integer division for every s that can
// occur; when it does not match, integer division is used.
struct TQuotient {
    float Reciprocal = 1.0f;
    bool Exact = false;
    int32_t Divisor = 1;

    TQuotient(int32_t D, int32_t Max) : Divisor(D) {
        if (D <= 0) return;
        // If the rounded 1/D lay below the true value, D times it could truncate to 0 instead of
        // 1; taking the next float above guards against that, and the loop confirms every s up to
        // Max.
        Reciprocal = std::nextafter(1.0f / float(D), 2.0f);
        Exact = true;
        for (int32_t s = 0; s <= Max && Exact; ++s)
            if (int32_t(float(s) * Reciprocal) != s / D) Exact = false;
    }
};

// The pointers start at the first byte of the second pixel and N counts bytes; a step of 3 bytes
// reaches the same channel of the neighbouring pixel, so blue, green and red are filtered apart.
TESSARIN_VECTOR_LOOP void ConvolveRow(
    const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out, int32_t N, const int32_t K[9],
    float Reciprocal) {
    const int32_t a1 = K[0], a2 = K[1], a3 = K[2], b1 = K[3], b2 = K[4], b3 = K[5], c1 = K[6], c2 = K[7], c3 = K[8];
    for (int32_t e = 0; e < N; ++e) {
        int32_t s = a1 * Up[e - 3] + a2 * Up[e] + a3 * Up[e + 3] + b1 * Mid[e - 3] + b2 * Mid[e] + b3 * Mid[e + 3] +
                    c1 * Down[e - 3] + c2 * Down[e] + c3 * Down[e + 3];
        s = s < 0 ? 0 : s;
        int32_t q = int32_t(float(s) * Reciprocal);
        Out[e] = uint8_t(q > 255 ? 255 : q);
    }
}

void ConvolveRowDivide(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out, int32_t N,
                       const int32_t K[9], int32_t Divisor) {
    for (int32_t e = 0; e < N; ++e) {
        int32_t s = K[0] * Up[e - 3] + K[1] * Up[e] + K[2] * Up[e + 3] + K[3] * Mid[e - 3] + K[4] * Mid[e] +
                    K[5] * Mid[e + 3] + K[6] * Down[e - 3] + K[7] * Down[e] + K[8] * Down[e + 3];
        int32_t q = s < 0 ? 0 : s / Divisor;
        Out[e] = uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
    }
}

}  // namespace

void TConvolutionTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    // Must run before the kernel is read, since sharpen and smooth set B2 and FDivisor here from
    // their factor.
    PrepareKernel();
    int32_t w = Source.Width(), h = Source.Height();
    // Below 3 pixels in either direction there is no interior pixel, so Dest becomes a copy in the
    // source's own format.
    if (w < 3 || h < 3) {
        Dest.Assign(&Source);
        return;
    }
    BeginProgress();
    Dest.NewImage(w, h, ifTrueColor, nullptr, Source.XDotsPerInch(), Source.YDotsPerInch());
    // A zero divisor is stored as 1, so neither path divides by zero.
    if (FDivisor == 0) FDivisor = 1;

    // Three source rows as colours, read once each; palette pictures through their palette.
    bool trueColor = Source.ImageFormat() == ifTrueColor;
    size_t n = size_t(w) * 3;
    std::vector<uint8_t> buffers(trueColor ? 0 : n * 3);
    auto rowAt = [&](int32_t y) -> const uint8_t* {
        if (trueColor) return Source.ScanLine(y);
        // Rows y - 1, y and y + 1 fall in different slots of y % 3, so reading down never
        // overwrites up or mid: at y = 4, row 5 goes to slot 2 while rows 3 and 4 sit in slots 0
        // and 1.
        uint8_t* b = buffers.data() + n * size_t(y % 3);
        rows::ReadRowBgr(Source, y, b);
        return b;
    };

    // The one-pixel frame is copied unchanged.
    const uint8_t* up = rowAt(0);
    std::memcpy(Dest.ScanLine(0), up, n);
    const uint8_t* mid = rowAt(1);
    const int32_t kernel[9] = {A1, A2, A3, B1, B2, B3, C1, C2, C3};
    int32_t maxSum = 0;
    // Largest sum that reaches the division, as negative sums are clamped to 0 first; the default
    // sharpen kernel has only B2 = 37 positive, giving 37 * 255 = 9435 values to check.
    for (int32_t k : kernel) maxSum += std::max(k, 0) * 255;
    TQuotient quotient(FDivisor, maxSum);
    for (int32_t y = 1; y <= h - 2; ++y) {
        const uint8_t* down = rowAt(y + 1);
        uint8_t* d = Dest.ScanLine(y);
        std::memcpy(d, mid, 3);
        std::memcpy(d + n - 3, mid + n - 3, 3);
        // Bytes of the interior pixels: for w = 10, n = 30 and count = 24, the 8 middle pixels.
        int32_t count = int32_t(n) - 6;
        if (quotient.Exact) ConvolveRow(up + 3, mid + 3, down + 3, d + 3, count, kernel, quotient.Reciprocal);
        else ConvolveRowDivide(up + 3, mid + 3, down + 3, d + 3, count, kernel, FDivisor);
        up = mid;
        mid = down;
        Progress(y, 1, h - 2);
    }
    // After the last shift mid holds row h - 1, which is copied unchanged like row 0.
    std::memcpy(Dest.ScanLine(h - 1), mid, n);
    EndProgress();
}

TSharpenTransform::TSharpenTransform() {
    A1 = -1, A2 = -2, A3 = -1;
    B1 = -2, B3 = -2;
    C1 = -1, C2 = -2, C3 = -1;
}

void TSharpenTransform::SetFactor(uint8_t Value) { FFactor = std::min<uint8_t>(Value, 100); }

// Factor 10 gives a = round(22.5) = 22 with ties to even, so B2 = 37 and divisor 25; the weights
// also sum to a + 3, so flat areas keep their value.
void TSharpenTransform::PrepareKernel() {
    int a = CentreOffset(FFactor);
    B2 = int8_t(a + 15);
    FDivisor = int8_t(a + 3);
}

TSmoothTransform::TSmoothTransform() {
    A1 = 1, A2 = 2, A3 = 1;
    B1 = 2, B3 = 2;
    C1 = 1, C2 = 2, C3 = 1;
}

void TSmoothTransform::SetFactor(uint8_t Value) { FFactor = std::min<uint8_t>(Value, 100); }

// Factor 20 gives a = 20, B2 = 35 and divisor 47, the sum of all weights, so each result is a
// weighted mean.
void TSmoothTransform::PrepareKernel() {
    int a = CentreOffset(FFactor);
    B2 = int8_t(a + 15);
    FDivisor = int8_t(a + 27);
}

// The weights sum to 0 and the divisor stays 1, so flat areas become 0.
TEdgeTransform::TEdgeTransform() {
    A1 = 1, A2 = 1, A3 = 1;
    B1 = 1, B2 = -8, B3 = 1;
    C1 = 1, C2 = 1, C3 = 1;
}

TEmbossTransform::TEmbossTransform() {
    A1 = -1, A2 = -1, A3 = 0;
    B1 = -1, B2 = 1, B3 = 1;
    C1 = 0, C2 = 1, C3 = 1;
}

// ---------------------------------------------------------------------------------------------
// Anti-aliasing

namespace {

// Number of 0 bits among the bits A..B (both included) of a 1-bit row.
inline int32_t CountZeros(const uint8_t* Row, int32_t A, int32_t B) {
    // Bits count from the most significant bit of each byte: for A = 3 and B = 10, first = 0x1F
    // keeps bits 3 to 7 of byte 0 and last = 0xE0 keeps bits 8 to 10 in byte 1.
    int32_t ba = A >> 3, bb = B >> 3;
    uint8_t first = uint8_t(0xFFu >> (A & 7)), last = uint8_t(0xFF00u >> ((B & 7) + 1));
    int32_t ones;
    if (ba == bb) {
        ones = __builtin_popcount(Row[ba] & first & last);
    } else {
        ones = __builtin_popcount(Row[ba] & first) + __builtin_popcount(Row[bb] & last);
        for (int32_t k = ba + 1; k < bb; ++k)
            if (Row[k] != 0xFF) ones += __builtin_popcount(Row[k]);
            else ones += 8;
    }
    return (B - A + 1) - ones;
}

// Boundaries 0 = b[0] <= ... <= b[Count] = Size - 1 of Count blocks over Size pixels.
std::vector<int32_t> Boundaries(int32_t Size, int32_t Count) {
    // Block i spans b[i] to b[i + 1] with both ends included, so neighbouring blocks share a
    // pixel; Size 12 over Count 4 gives 0, 3, 6, 9, 11, the last entry always being the last
    // pixel.
    std::vector<int32_t> b(size_t(Count) + 1);
    double ratio = double(Size) / Count;
    for (int32_t i = 0; i < Count; ++i) b[size_t(i)] = int32_t(SafeTrunc(i * ratio));
    b[size_t(Count)] = Size - 1;
    return b;
}

}  // namespace

void TAntiAliasTransform::Apply(TDibGraphic& DibGraphic) {
    if (DibGraphic.ImageFormat() == ifBlackWhite && !DibGraphic.IsEmpty()) TImageTransform::Apply(DibGraphic);
}

void TAntiAliasTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    // An empty 1-bit source has no blocks to count: a copy, like any other source.
    if (Source.ImageFormat() != ifBlackWhite || Source.IsEmpty() || Source.Width() < 1 || Source.Height() < 1) {
        Dest.Assign(&Source);
        return;
    }
    int32_t sw = Source.Width(), sh = Source.Height();
    int32_t w = FWidth == 0 ? sw : FWidth, h = FHeight == 0 ? sh : FHeight;
    const bool whole = FWindow.Width() <= 0 || FWindow.Height() <= 0;
    // A given window is clipped to the result's w x h; if nothing of it is left, the transform
    // raises.
    const TRect window = whole ? TRect{0, 0, w, h}
                               : TRect{std::max(FWindow.Left, 0), std::max(FWindow.Top, 0), std::min(FWindow.Right, w),
                                       std::min(FWindow.Bottom, h)};
    if (!whole && (window.Width() < 1 || window.Height() < 1)) throw EVadareduError(_("Destination graphic too small"));
    BeginProgress();
    Dest.NewImage(window.Width(), window.Height(), ifGray256, nullptr, Source.XDotsPerInch(), Source.YDotsPerInch());
    std::vector<int32_t> q = Boundaries(sw, w), p = Boundaries(sh, h);
    std::vector<const uint8_t*> srcRows(static_cast<size_t>(sh));
    for (int32_t y = 0; y < sh; ++y) srcRows[size_t(y)] = Source.ScanLine(y);
    for (int32_t k = window.Top; k < window.Bottom; ++k) {
        uint8_t* d = Dest.ScanLine(k - window.Top);
        int32_t r0 = p[size_t(k)], r1 = p[size_t(k) + 1];
        int32_t rowsInBlock = r1 - r0 + 1;
        for (int32_t l = window.Left; l < window.Right; ++l) {
            int32_t c0 = q[size_t(l)], c1 = q[size_t(l) + 1];
            // 64-bit counts, since one block can span the whole source when the result is small.
            int64_t n = int64_t(rowsInBlock) * (c1 - c0 + 1);
            int64_t z = 0;
            for (int32_t r = r0; r <= r1; ++r) z += CountZeros(srcRows[size_t(r)], c0, c1);
            uint8_t v;
            // A 4 x 4 block has n = 16 and n / 8 = 2: 15 black bits give 0, 1 black bit gives 255,
            // and 8 black bits give 8 * 255 / 16 = 127.
            if (z == 0) v = 255;
            else if (z == n) v = 0;
            else if (n / 8 > n - z) v = 0;  // fewer than one eighth white
            else if (n / 8 > z) v = 255;    // fewer than one eighth black
            else v = uint8_t((n - z) * 255 / n);
            d[l - window.Left] = v;
        }
        Progress(k - window.Top, 0, window.Height() - 1);
    }
    EndProgress();
}

}  // namespace tessarin
