#include "transforms/tone_transforms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "image/errors.h"
#include "image/messages.h"
#include "image/rounding.h"
#include "transforms/transform_rows.h"

namespace tessarin {

namespace {

double ClampValue(double Value, double Lo, double Hi) {
    if (!(Value >= Lo)) return Lo;  // NaN too
    return Value > Hi ? Hi : Value;
}

inline uint8_t ToByte(int64_t V) { return uint8_t(V < 0 ? 0 : V > 255 ? 255 : V); }

// Recent answers of a colour function for blue, green, red pixels, direct-mapped by a hash.
template <class Fn>
class TColorCache {
public:
    explicit TColorCache(const Fn& Func) : FFunc(Func), FKeys(kSlots, 0xFFFFFFFFu), FValues(kSlots) {}
    void Map(uint8_t* P) {
        const uint32_t key = uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16);
        const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
        if (FKeys[slot] != key) {
            FKeys[slot] = key;
            FValues[slot] = FFunc(TRgb{P[0], P[1], P[2], 0}).AsUInt32();
        }
        const uint32_t v = FValues[slot];
        P[0] = uint8_t(v);
        P[1] = uint8_t(v >> 8);
        P[2] = uint8_t(v >> 16);
    }

private:
    static constexpr uint32_t kBits = 14, kSlots = 1u << kBits;
    const Fn& FFunc;
    std::vector<uint32_t> FKeys, FValues;
};

}  // namespace

// Every named intermediate is a float; each expression is worked out in double and rounded to
// float when stored.
THls RgbToHls(TRgb Color) {
    int r = Color.Red, g = Color.Green, b = Color.Blue;
    int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    float fmx = float(mx / 255.0), fmn = float(mn / 255.0);
    THls hls;
    hls.H = -1.0f;
    hls.S = 0.0f;
    hls.L = float((mx + mn) / 510.0);
    if (mx == mn) return hls;
    float d = float(double(fmx) - double(fmn));
    if (hls.L > 0.5f) hls.S = float(d / (2.0 - fmx - fmn));
    else hls.S = float(d / (double(fmx) + double(fmn)));
    double rr = (fmx - r / 255.0) / d, gg = (fmx - g / 255.0) / d, bb = (fmx - b / 255.0) / d;
    float h;
    if (r == mx) h = float(g == mn ? 5.0 + bb : 1.0 - gg);
    else if (g == mx) h = float(b == mn ? 1.0 + rr : 3.0 - bb);
    else h = float(r == mn ? 3.0 + gg : 5.0 - rr);
    hls.H = float(h / 6.0);
    return hls;
}

namespace {

// The two extreme components of HlsToRgb: m2 the largest, m1 the smallest.
inline void HlsExtremes(float L, float S, float& M1, float& M2) {
    M2 = L <= 0.5f ? float(double(L) * (1.0 + S)) : float(double(L) + S - double(L) * S);
    M1 = float(2.0 * L - M2);
}

inline uint8_t ComponentByte(float C) { return ToByte(RoundHalfEven(double(C) * 255.0)); }

}  // namespace

TRgb HlsToRgb(float L, float S, float H) {
    float m1, m2;
    HlsExtremes(L, S, m1, m2);
    if (S == 0.0f || H == -1.0f) {
        uint8_t v = ToByte(SafeTrunc(double(L) * 255.0 + 0.5));
        return MakeRgb(v, v, v);
    }
    float h6 = float(double(H) * 6.0);
    int64_t k = SafeTrunc(h6);
    float f = float(double(h6) - double(k));
    float up = float(m1 + (double(m2) - m1) * f);
    float down = float(m2 - (double(m2) - m1) * f);
    float r, g, b;
    switch (k) {
        case 1: r = down, g = m2, b = m1; break;
        case 2: r = m1, g = m2, b = up; break;
        case 3: r = m1, g = down, b = m2; break;
        case 4: r = up, g = m1, b = m2; break;
        case 5: r = m2, g = m1, b = down; break;
        default: r = m2, g = up, b = m1; break;
    }
    return MakeRgb(ComponentByte(r), ComponentByte(g), ComponentByte(b));
}

namespace {

// Applies a colour function to every pixel of a palette picture in place, reporting after each
// row: each palette colour is computed once and the pixel gets the nearest entry of the
// unchanged palette, as writing the colour through the pixel accessor would.
template <class Fn, class OnRow>
void MapPaletteColors(TDibGraphic& Picture, const Fn& Func, OnRow Row) {
    const int32_t w = Picture.Width(), h = Picture.Height();
    const TMaxLogPalette& pal = Picture.Palette();
    TRgbToPaletteConverter* conv = Picture.RgbToPaletteConverter();
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry& e = pal.palPalEntry[size_t(i)];
        table[i] = uint32_t(conv->GetIndex(Func(MakeRgb(e.peRed, e.peGreen, e.peBlue))));
    }
    TGetPixelFunc get = Picture.GetPixelFunc();
    TSetPixelProc set = Picture.SetPixelProc();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Picture.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) set(row, x, table[get(row, x) & 0xFF]);
        Row(y);
    }
}

// Contrast and brightness change only the lightness: the new colour is HlsToRgb(NewL(L), S, H).
// L and S depend on the largest and smallest component alone, and so do the two extreme
// components of the result (m2 where the colour had its largest component, m1 where it had its
// smallest). The middle component is m2 - (m2 - m1) t with t = (max - mid) / d as RgbToHls
// computes it; that is a line in the middle value, worked out from a table per pair of extremes.
// Where the line lands close to a rounding boundary, where two components are equal (the hue
// formulas meet there) or the colour is grey, the exact road decides.

// Tables of the line per pair of extremes, as separate arrays so that a vector unit can gather
// from them. Index Max (Max - 1) / 2 + Min; one entry more, which grey pixels may index.
struct TLightnessTables {
    std::vector<float> A, B;      // middle component x 255 = A - B (max - mid)
    std::vector<int32_t> Hi, Lo;  // the bytes of the largest and the smallest component
    int32_t Grey[256] = {};       // a grey pixel's new value
    static size_t PairIndex(int Max, int Min) { return size_t(Max) * size_t(Max - 1) / 2 + size_t(Min); }
    static constexpr size_t kSize = size_t(256) * 255 / 2 + 1;
};

// Far above the few float roundings by which the exact road can differ from the line (about
// 2e-4 of a step); the transform tests compare every colour.
constexpr float kLineMargin = 1.0f / 256;

// The line's answer for pixel P, or false where the exact road must decide.
inline bool LightnessByLine(const uint8_t* P, const TLightnessTables& T, uint8_t* Out) {
    const int b = P[0], g = P[1], r = P[2];
    const int mx = std::max({b, g, r}), mn = std::min({b, g, r});
    const int md = b + g + r - mx - mn;
    if (mx == mn) {
        Out[0] = Out[1] = Out[2] = uint8_t(T.Grey[mx]);
        return true;
    }
    const size_t i = TLightnessTables::PairIndex(mx, mn);
    const float v = T.A[i] - T.B[i] * float(mx - md);
    // Rounds to the nearest integer, ties to even, as the exact road does (|v| < 2^22).
    const float rounded = (v + 12582912.0f) - 12582912.0f;
    if ((md == mx) | (md == mn) | (std::fabs(v - rounded) > 0.5f - kLineMargin) | (rounded < 0.0f) | (rounded > 255.0f))
        return false;
    const int hi = T.Hi[i], lo = T.Lo[i], mid = int(rounded);
    Out[0] = uint8_t(b == mx ? hi : b == mn ? lo : mid);
    Out[1] = uint8_t(g == mx ? hi : g == mn ? lo : mid);
    Out[2] = uint8_t(r == mx ? hi : r == mn ? lo : mid);
    return true;
}

// The sanitizer build takes the single-pixel road everywhere, so that the tests run it over
// every colour as they run the vector road in the normal build.
#if defined(__x86_64__) && !defined(TESSARIN_NO_CLONES)
#define TESSARIN_LIGHTNESS_AVX2 1
#endif

#if defined(TESSARIN_LIGHTNESS_AVX2)
// LightnessByLine for eight pixels at once: P holds 24 bytes, Out gets 24; bit k of the result
// is set where pixel k needs the exact road (Out then holds nothing useful for it). The same
// float operations in the same order as the single-pixel road, lane by lane.
// Component C (0 blue, 1 green, 2 red) of eight pixels whose bytes are in Low (0..15) and
// High (16..23), as 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i Component8(__m128i Low, __m128i High, __m128i LowPick,
                                                          __m128i HighPick) {
    return _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(Low, LowPick), _mm_shuffle_epi8(High, HighPick)));
}

__attribute__((target("avx2"))) inline __m256i Pick8(__m256i C, __m256i Max, __m256i Min, __m256i Hi, __m256i Lo,
                                                     __m256i Mid) {
    return _mm256_blendv_epi8(_mm256_blendv_epi8(Mid, Lo, _mm256_cmpeq_epi32(C, Min)), Hi, _mm256_cmpeq_epi32(C, Max));
}

__attribute__((target("avx2"))) uint32_t LightnessByLine8(const uint8_t* P, const TLightnessTables& T, uint8_t* Out) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P + 16));
    // Component c of pixel k is byte 3k + c.
    const __m256i b = Component8(low, high, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i g = Component8(low, high, _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                                 _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i r = Component8(low, high, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                                 _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i mx = _mm256_max_epi32(_mm256_max_epi32(b, g), r);
    const __m256i mn = _mm256_min_epi32(_mm256_min_epi32(b, g), r);
    const __m256i md = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(b, g), r), mx), mn);
    const __m256i idx =
        _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(mx, _mm256_sub_epi32(mx, _mm256_set1_epi32(1))), 1), mn);
    const __m256 a = _mm256_i32gather_ps(T.A.data(), idx, 4);
    const __m256 slope = _mm256_i32gather_ps(T.B.data(), idx, 4);
    const __m256 v = _mm256_sub_ps(a, _mm256_mul_ps(slope, _mm256_cvtepi32_ps(_mm256_sub_epi32(mx, md))));
    const __m256 magic = _mm256_set1_ps(12582912.0f);
    const __m256 rounded = _mm256_sub_ps(_mm256_add_ps(v, magic), magic);
    const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(v, rounded));
    const __m256i grey = _mm256_cmpeq_epi32(mx, mn);
    const __m256 unsure =
        _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(distance, _mm256_set1_ps(0.5f - kLineMargin), _CMP_GT_OQ),
                                  _mm256_cmp_ps(rounded, _mm256_setzero_ps(), _CMP_LT_OQ)),
                     _mm256_cmp_ps(rounded, _mm256_set1_ps(255.0f), _CMP_GT_OQ));
    const __m256i ties = _mm256_or_si256(_mm256_cmpeq_epi32(md, mx), _mm256_cmpeq_epi32(md, mn));
    const __m256i exact = _mm256_andnot_si256(grey, _mm256_or_si256(ties, _mm256_castps_si256(unsure)));

    const __m256i greyValue = _mm256_i32gather_epi32(T.Grey, mx, 4);
    const __m256i hi = _mm256_blendv_epi8(_mm256_i32gather_epi32(T.Hi.data(), idx, 4), greyValue, grey);
    const __m256i lo = _mm256_blendv_epi8(_mm256_i32gather_epi32(T.Lo.data(), idx, 4), greyValue, grey);
    const __m256i line =
        _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(rounded, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
    const __m256i mid = _mm256_blendv_epi8(line, greyValue, grey);
    alignas(32) int32_t ob[8], og[8], orr[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ob), Pick8(b, mx, mn, hi, lo, mid));
    _mm256_store_si256(reinterpret_cast<__m256i*>(og), Pick8(g, mx, mn, hi, lo, mid));
    _mm256_store_si256(reinterpret_cast<__m256i*>(orr), Pick8(r, mx, mn, hi, lo, mid));
    for (int k = 0; k < 8; ++k) {
        Out[3 * k] = uint8_t(ob[k]);
        Out[3 * k + 1] = uint8_t(og[k]);
        Out[3 * k + 2] = uint8_t(orr[k]);
    }
    return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(exact)));
}

bool HaveAvx2() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}
#endif

// The exact road for one colour: to HLS, the new lightness, back. A type of its own, so that the
// colour cache calls it directly (and inlines it), not through a function object per pixel.
template <class LightFn>
struct TExactLightness {
    LightFn NewL;
    TRgb operator()(TRgb c) const {
        const THls v = RgbToHls(c);
        return HlsToRgb(NewL(v.L), v.S, v.H);
    }
};

template <class LightFn>
class TLightnessRoad {
public:
    explicit TLightnessRoad(LightFn NewL) : FExact{NewL} {
        FTables.A.assign(TLightnessTables::kSize, 0.0f);
        FTables.B.assign(TLightnessTables::kSize, 0.0f);
        FTables.Hi.assign(TLightnessTables::kSize, 0);
        FTables.Lo.assign(TLightnessTables::kSize, 0);
        float newL[511];
        for (int sum = 0; sum <= 510; ++sum) newL[sum] = NewL(float(sum / 510.0));
        for (int v = 0; v < 256; ++v) FTables.Grey[v] = HlsToRgb(newL[2 * v], 0.0f, -1.0f).Red;
        for (int mx = 1; mx < 256; ++mx)
            for (int mn = 0; mn < mx; ++mn) {
                const THls hls = RgbToHls(MakeRgb(uint8_t(mx), uint8_t(mn), uint8_t(mn)));
                float m1, m2;
                HlsExtremes(newL[mx + mn], hls.S, m1, m2);
                const float fmx = float(mx / 255.0), fmn = float(mn / 255.0);
                const float d = float(double(fmx) - double(fmn));
                const double t0 = (double(fmx) - mx / 255.0) / d;
                const size_t i = TLightnessTables::PairIndex(mx, mn);
                FTables.A[i] = float(255.0 * (double(m2) - (double(m2) - m1) * t0));
                FTables.B[i] = float((double(m2) - m1) / d);
                FTables.Hi[i] = ComponentByte(m2);
                FTables.Lo[i] = ComponentByte(m1);
            }
    }

    using TCache = TColorCache<TExactLightness<LightFn>>;

    // Maps N blue, green, red pixels in place; the exact road's answers are kept in Cache.
    void MapRow(uint8_t* P, int32_t N, TCache& Cache) const {
        int32_t x = 0;
#if defined(TESSARIN_LIGHTNESS_AVX2)
        if (HaveAvx2()) {
            uint8_t out[24];
            for (; x + 8 <= N; x += 8, P += 24) {
                uint32_t exact = LightnessByLine8(P, FTables, out);
                // The exact road reads the pixels as they were: before they are overwritten.
                for (; exact; exact &= exact - 1) {
                    const int k = __builtin_ctz(exact);
                    std::memcpy(out + 3 * k, P + 3 * k, 3);
                    Cache.Map(out + 3 * k);
                }
                std::memcpy(P, out, 24);
            }
        }
#endif
        for (; x < N; ++x, P += 3)
            if (!LightnessByLine(P, FTables, P)) Cache.Map(P);
    }

    const TExactLightness<LightFn>& Exact() const { return FExact; }

private:
    TExactLightness<LightFn> FExact;
    TLightnessTables FTables;
};

template <class LightFn, class OnRow>
void MapLightness(TDibGraphic& Picture, LightFn NewL, OnRow Row) {
    TLightnessRoad<LightFn> road(NewL);
    if (Picture.ImageFormat() != ifTrueColor) {
        MapPaletteColors(Picture, road.Exact(), Row);
        return;
    }
    const int32_t w = Picture.Width();
    // Every pixel stands alone: bands of rows go to all cores, each with a cache of its own.
    rows::ForRowBands(
        Picture.Height(), 64,
        [&](int32_t First, int32_t End) {
            typename TLightnessRoad<LightFn>::TCache cache(road.Exact());
            for (int32_t y = First; y < End; ++y) road.MapRow(Picture.ScanLine(y), w, cache);
        },
        [&](int32_t RowsDone) { Row(RowsDone - 1); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Negative

void TNegativeTransform::Apply(TDibGraphic& DibGraphic) {
    BeginProgress();
    if (DibGraphic.IsEmpty()) {
        EndProgress();
        return;
    }
    int32_t w = DibGraphic.Width(), h = DibGraphic.Height();
    switch (DibGraphic.ImageFormat()) {
        case ifBlackWhite:
        case ifGray16:
        case ifGray256: {
            // Whole rows, padding included: the indices are mirrored, the palette stays.
            size_t n = size_t(DibGraphic.ScanLineSize());
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* p = DibGraphic.ScanLine(y);
                for (size_t i = 0; i < n; ++i) p[i] = uint8_t(~p[i]);
                Progress(y, 0, h - 1);
            }
            break;
        }
        case ifTrueColor: {
            size_t n = size_t(w) * 3;
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* p = DibGraphic.ScanLine(y);
                for (size_t i = 0; i < n; ++i) p[i] = uint8_t(~p[i]);
                Progress(y, 0, h - 1);
            }
            break;
        }
        case ifColor16:
        case ifColor256: {
            // Only the palette is inverted; the pixel indices stay.
            TMaxLogPalette pal = DibGraphic.Palette();
            for (int i = 0; i < pal.palNumEntries; ++i) {
                TPaletteEntry& e = pal.palPalEntry[size_t(i)];
                e = TPaletteEntry{uint8_t(255 - e.peRed), uint8_t(255 - e.peGreen), uint8_t(255 - e.peBlue), 0};
            }
            *DibGraphic.PalettePtr() = pal;
            TBitmapInfo info = DibGraphic.BitmapInfo();
            for (int i = 0; i < pal.palNumEntries; ++i) {
                const TPaletteEntry& e = pal.palPalEntry[size_t(i)];
                info.Palette[i] = MakeRgb(e.peRed, e.peGreen, e.peBlue);
            }
            DibGraphic.SetBitmapInfo(info);
            DibGraphic.SetPaletteHandle(nullptr);
            if (DibGraphic.RgbToPaletteConverter()) DibGraphic.RgbToPaletteConverter()->ResetCache();
            break;
        }
    }
    EndProgress();
}

void TNegativeTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    Dest.Assign(&Source);
    Apply(Dest);
}

// ---------------------------------------------------------------------------------------------
// Contrast and brightness

void TContrastTransform::Apply(TDibGraphic& DibGraphic) {
    BeginProgress();
    float k = float(FFactor / 5.0);
    if (!FIncrease) k = -k;
    auto newL = [k](float L) {
        float t = float((double(L) - 0.5) * std::numbers::pi);
        float l = float(L + ((std::sin(double(t)) + 1.0) * 0.5 - L) * k * 0.5);
        if (l > 1.0f) l = 1.0f;
        if (l < 0.0f) l = 0.0f;
        return l;
    };
    if (!DibGraphic.IsEmpty())
        MapLightness(DibGraphic, newL, [&](int32_t y) { Progress(y, 0, DibGraphic.Height() - 1); });
    EndProgress();
}

void TContrastTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    Dest.Assign(&Source);
    Apply(Dest);
}

void TBrightnessTransform::SetPercent(double Value) { FPercent = ClampValue(Value, -100.0, 100.0); }

void TBrightnessTransform::Apply(TDibGraphic& DibGraphic) {
    BeginProgress();
    double add = FPercent / 100.0;
    auto newL = [add](float L) {
        float l = float(L + add);
        if (l > 1.0f) l = 1.0f;
        if (l < 0.0f) l = 0.0f;
        return l;
    };
    if (!DibGraphic.IsEmpty())
        MapLightness(DibGraphic, newL, [&](int32_t y) { Progress(y, 0, DibGraphic.Height() - 1); });
    EndProgress();
}

void TBrightnessTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    Dest.Assign(&Source);
    Apply(Dest);
}

// ---------------------------------------------------------------------------------------------
// Auto contrast

void TAutoContrastTransform::SetClipPercent(double Value) { FClipPercent = ClampValue(Value, 0.0, 10.0); }

void TAutoContrastTransform::Apply(TDibGraphic& DibGraphic) {
    BeginProgress();
    if (DibGraphic.IsEmpty()) {
        EndProgress();
        return;
    }
    // Pixels per lightness level, (max + min) / 2 of the colour as the HLS model has it.
    const int32_t w = DibGraphic.Width(), h = DibGraphic.Height();
    auto level = [](uint8_t R, uint8_t G, uint8_t B) { return (std::max({R, G, B}) + std::min({R, G, B}) + 1) / 2; };
    std::array<uint64_t, 256> count{};
    if (DibGraphic.ImageFormat() == ifTrueColor) {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* p = DibGraphic.ScanLine(y);
            for (int32_t x = 0; x < w; ++x, p += 3) ++count[size_t(level(p[2], p[1], p[0]))];
        }
    } else {
        std::array<uint64_t, 256> byIndex{};
        TGetPixelFunc get = DibGraphic.GetPixelFunc();
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = DibGraphic.ScanLine(y);
            for (int32_t x = 0; x < w; ++x) ++byIndex[size_t(get(s, x) & 0xFF)];
        }
        for (size_t i = 0; i < 256; ++i) {
            const TPaletteEntry& e = DibGraphic.Palette().palPalEntry[i];
            count[size_t(level(e.peRed, e.peGreen, e.peBlue))] += byIndex[i];
        }
    }
    const uint64_t clip = uint64_t(double(w) * double(h) * FClipPercent / 100.0);
    int lo = 0, hi = 255;
    for (uint64_t seen = count[0]; lo < 255 && seen <= clip; seen += count[size_t(++lo)]) {}
    for (uint64_t seen = count[255]; hi > 0 && seen <= clip; seen += count[size_t(--hi)]) {}
    if (hi > lo) {
        const float from = float(lo) / 255.0f, span = float(hi - lo) / 255.0f;
        auto newL = [from, span](float L) { return std::clamp((L - from) / span, 0.0f, 1.0f); };
        MapLightness(DibGraphic, newL, [&](int32_t y) { Progress(y, 0, h - 1); });
    }
    EndProgress();
}

void TAutoContrastTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    Dest.Assign(&Source);
    Apply(Dest);
}

// ---------------------------------------------------------------------------------------------
// Gamma

void TGammaTransform::SetGamma(double Value) { FGamma = ClampValue(Value, 0.1, 7.0); }

void TGammaTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    BeginProgress();
    int32_t w = Source.Width(), h = Source.Height();
    Dest.NewImage(w, h, ifTrueColor, nullptr, Source.XDotsPerInch(), Source.YDotsPerInch());
    uint8_t table[256];
    table[0] = 0;
    for (int i = 1; i < 256; ++i) table[i] = ToByte(RoundHalfEven(255.0 * std::pow(i / 255.0, 1.0 / FGamma)));
    std::vector<uint8_t> bgr(Source.ImageFormat() == ifTrueColor ? 0 : size_t(w) * 3);
    size_t n = size_t(w) * 3;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = Source.ScanLine(y);
        if (!bgr.empty()) {
            rows::ReadRowBgr(Source, y, bgr.data());
            s = bgr.data();
        }
        uint8_t* d = Dest.ScanLine(y);
        for (size_t i = 0; i < n; ++i) d[i] = table[s[i]];
        Progress(y, 0, h - 1);
    }
    EndProgress();
}

// ---------------------------------------------------------------------------------------------
// Conversion to grey

void TConvertToGrayTransform::SetRedFactor(double Value) { FRedFactor = ClampValue(Value, 0.0, 1.0); }
void TConvertToGrayTransform::SetGreenFactor(double Value) { FGreenFactor = ClampValue(Value, 0.0, 1.0); }
void TConvertToGrayTransform::SetBlueFactor(double Value) { FBlueFactor = ClampValue(Value, 0.0, 1.0); }

void TConvertToGrayTransform::SetGrayFormat(TImageFormat Value) {
    if (Value != ifGray16 && Value != ifGray256) throw EVadareduError(_("Not a gray scale image format"));
    FGrayFormat = Value;
}

void TConvertToGrayTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
    BeginProgress();
    int32_t w = Source.Width(), h = Source.Height();
    Dest.NewImage(w, h, FGrayFormat, nullptr, Source.XDotsPerInch(), Source.YDotsPerInch());
    const int32_t wr = int32_t(RoundHalfEven(FRedFactor * 1000));
    const int32_t wg = int32_t(RoundHalfEven(FGreenFactor * 1000));
    const int32_t wb = int32_t(RoundHalfEven(FBlueFactor * 1000));
    // The grey level v as the destination stores it: the nearest entry of its grey palette.
    uint8_t index[256];
    for (int v = 0; v < 256; ++v) index[v] = uint8_t(Dest.RgbToPaletteConverter()->GetIndex(MakeRgb(v, v, v)));
    auto grey = [&](const uint8_t* p) {
        int32_t v = (wr * p[2] + wg * p[1] + wb * p[0]) / 1000;
        return index[v > 255 ? 255 : v];
    };
    TSetPixelProc set = Dest.SetPixelProc();
    bool trueColor = Source.ImageFormat() == ifTrueColor;
    // Palette sources: one grey per palette entry.
    uint8_t byIndex[256];
    if (!trueColor) {
        for (int i = 0; i < 256; ++i) {
            const TPaletteEntry& e = Source.Palette().palPalEntry[size_t(i)];
            const uint8_t bgr[3] = {e.peBlue, e.peGreen, e.peRed};
            byIndex[i] = grey(bgr);
        }
    }
    TGetPixelFunc get = Source.GetPixelFunc();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = Source.ScanLine(y);
        uint8_t* d = Dest.ScanLine(y);
        if (FGrayFormat == ifGray256) {
            if (trueColor)
                for (int32_t x = 0; x < w; ++x) d[x] = grey(s + size_t(x) * 3);
            else
                for (int32_t x = 0; x < w; ++x) d[x] = byIndex[get(s, x) & 0xFF];
        } else {
            if (trueColor)
                for (int32_t x = 0; x < w; ++x) set(d, x, grey(s + size_t(x) * 3));
            else
                for (int32_t x = 0; x < w; ++x) set(d, x, byIndex[get(s, x) & 0xFF]);
        }
        Progress(y, 0, h - 1);
    }
    EndProgress();
}

}  // namespace tessarin
