#include "transforms/tone_transforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "transforms/transform_rows.h"

namespace tessarin {

namespace {

double ClampValue(double Value, double Lo, double Hi) {
    if (!(Value >= Lo)) return Lo;  // NaN too
    return Value > Hi ? Hi : Value;
}

inline uint8_t ToByte(int64_t V) { return uint8_t(V < 0 ? 0 : V > 255 ? 255 : V); }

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

TRgb HlsToRgb(float L, float S, float H) {
    float m2 = L <= 0.5f ? float(double(L) * (1.0 + S)) : float(double(L) + S - double(L) * S);
    if (S == 0.0f || H == -1.0f) {
        uint8_t v = ToByte(SafeTrunc(double(L) * 255.0 + 0.5));
        return MakeRgb(v, v, v);
    }
    float h6 = float(double(H) * 6.0);
    int64_t k = SafeTrunc(h6);
    float f = float(double(h6) - double(k));
    float m1 = float(2.0 * L - m2);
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
    auto conv = [](float c) { return ToByte(RoundHalfEven(double(c) * 255.0)); };
    return MakeRgb(conv(r), conv(g), conv(b));
}

namespace {

// Applies a colour function to every pixel of a picture in place, reporting after each row.
// True-colour pixels go through a small cache of recent answers; palette pictures compute each
// palette colour once and store the nearest entry of the unchanged palette, as writing the
// colour through the pixel accessor would.
template <class Fn, class OnRow>
void MapColors(TDibGraphic& Picture, Fn Func, OnRow Row) {
    int32_t w = Picture.Width(), h = Picture.Height();
    if (Picture.ImageFormat() == ifTrueColor) {
        constexpr uint32_t kCacheBits = 14;
        std::vector<uint32_t> keys(1u << kCacheBits, 0xFFFFFFFFu), values(1u << kCacheBits);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* p = Picture.ScanLine(y);
            for (int32_t x = 0; x < w; ++x, p += 3) {
                uint32_t key = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
                uint32_t slot = (key * 2654435761u) >> (32 - kCacheBits);
                if (keys[slot] != key) {
                    TRgb c = Func(TRgb{p[0], p[1], p[2], 0});
                    keys[slot] = key;
                    values[slot] = c.AsUInt32();
                }
                uint32_t v = values[slot];
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
                p[2] = uint8_t(v >> 16);
            }
            Row(y);
        }
        return;
    }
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
    auto func = [k](TRgb c) {
        THls v = RgbToHls(c);
        float t = float((double(v.L) - 0.5) * std::numbers::pi);
        float l = float(v.L + ((std::sin(double(t)) + 1.0) * 0.5 - v.L) * k * 0.5);
        if (l > 1.0f) l = 1.0f;
        if (l < 0.0f) l = 0.0f;
        return HlsToRgb(l, v.S, v.H);
    };
    if (!DibGraphic.IsEmpty()) MapColors(DibGraphic, func, [&](int32_t y) { Progress(y, 0, DibGraphic.Height() - 1); });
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
    auto func = [add](TRgb c) {
        THls v = RgbToHls(c);
        float l = float(v.L + add);
        if (l > 1.0f) l = 1.0f;
        if (l < 0.0f) l = 0.0f;
        return HlsToRgb(l, v.S, v.H);
    };
    if (!DibGraphic.IsEmpty()) MapColors(DibGraphic, func, [&](int32_t y) { Progress(y, 0, DibGraphic.Height() - 1); });
    EndProgress();
}

void TBrightnessTransform::ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) {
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
    if (Value != ifGray16 && Value != ifGray256) throw EVadareduError("Not a gray scale image format");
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
