#include "image/canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/dib_graphic.h"

namespace tessarin {

namespace {

// Writes Color at (X, Y) of Target, mapped to the palette on palette pictures.
inline void PutPixel(TDibGraphic& Target, int32_t X, int32_t Y, TRgb Color) { Target.SetRGB(X, Y, Color); }

TRect Clip(const TRect& r, int32_t w, int32_t h) {
    return TRect{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, w), std::min(r.Bottom, h)};
}

}  // namespace

TColorRef TCanvas::Pixels(int32_t X, int32_t Y) const {
    if (FTarget.IsEmpty() || X < 0 || Y < 0 || X >= FTarget.Width() || Y >= FTarget.Height()) return CLR_INVALID;
    return RgbToColorRef(FTarget.RGB(X, Y));
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColorRef Color) {
    if (FTarget.IsEmpty() || X < 0 || Y < 0 || X >= FTarget.Width() || Y >= FTarget.Height()) return;
    PutPixel(FTarget, X, Y, ColorRefToRgb(Color));
}

void TCanvas::FillRect(const TRect& Rect) {
    if (FTarget.IsEmpty() || BrushStyle == TBrushStyle::bsClear) return;
    TRect r = Clip(Rect, FTarget.Width(), FTarget.Height());
    TRgb c = ColorRefToRgb(BrushColor);
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) PutPixel(FTarget, x, y, c);
}

void TCanvas::Ellipse(const TRect& Rect) {
    if (FTarget.IsEmpty()) return;
    TRect r{std::min(Rect.Left, Rect.Right), std::min(Rect.Top, Rect.Bottom), std::max(Rect.Left, Rect.Right),
            std::max(Rect.Top, Rect.Bottom)};
    int32_t w = r.Width(), h = r.Height();
    if (w <= 0 || h <= 0) return;
    // A pixel belongs to the ellipse when its centre lies inside the ellipse inscribed in the box;
    // it is outline when one of its four neighbours does not.
    double a = w / 2.0, b = h / 2.0, cx = r.Left + a, cy = r.Top + b;
    auto inside = [&](int32_t x, int32_t y) {
        if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return false;
        double dx = (x + 0.5 - cx) / a, dy = (y + 0.5 - cy) / b;
        return dx * dx + dy * dy <= 1.0 + 1e-9;
    };
    TRgb pen = ColorRefToRgb(PenColor), brush = ColorRefToRgb(BrushColor);
    TRect clip = Clip(r, FTarget.Width(), FTarget.Height());
    for (int32_t y = clip.Top; y < clip.Bottom; ++y)
        for (int32_t x = clip.Left; x < clip.Right; ++x) {
            if (!inside(x, y)) continue;
            bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            if (edge) PutPixel(FTarget, x, y, pen);
            else if (BrushStyle == TBrushStyle::bsSolid) PutPixel(FTarget, x, y, brush);
        }
}

void TCanvas::StretchDraw(const TRect& Dest, const TDibGraphic& Source) {
    StretchDraw(Dest, Source, TRect{0, 0, Source.Width(), Source.Height()});
}

void TCanvas::StretchDraw(const TRect& Dest, const TDibGraphic& Source, const TRect& SourceRect) {
    if (FTarget.IsEmpty() || Source.IsEmpty()) return;
    int32_t dw = Dest.Width(), dh = Dest.Height(), sw = SourceRect.Width(), sh = SourceRect.Height();
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    TRect clip = Clip(TRect{std::min(Dest.Left, Dest.Right), std::min(Dest.Top, Dest.Bottom),
                            std::max(Dest.Left, Dest.Right), std::max(Dest.Top, Dest.Bottom)},
                      FTarget.Width(), FTarget.Height());
    for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
        int64_t sy = SourceRect.Top + (int64_t(y - Dest.Top) * sh) / dh;
        if (sy < 0 || sy >= Source.Height()) continue;
        for (int32_t x = clip.Left; x < clip.Right; ++x) {
            int64_t sx = SourceRect.Left + (int64_t(x - Dest.Left) * sw) / dw;
            if (sx < 0 || sx >= Source.Width()) continue;
            PutPixel(FTarget, x, y, Source.RGB(int32_t(sx), int32_t(sy)));
        }
    }
}

void TCanvas::TransparentStretchDraw(const TRect& Dest, const TDibGraphic& Source, TRgb TransparentColor) {
    if (FTarget.IsEmpty() || Source.IsEmpty()) return;
    int32_t dw = Dest.Width(), dh = Dest.Height(), sw = Source.Width(), sh = Source.Height();
    if (dw == 0 || dh == 0) return;
    TRect clip = Clip(Dest, FTarget.Width(), FTarget.Height());
    for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
        int32_t sy = int32_t((int64_t(y - Dest.Top) * sh) / dh);
        for (int32_t x = clip.Left; x < clip.Right; ++x) {
            int32_t sx = int32_t((int64_t(x - Dest.Left) * sw) / dw);
            TRgb c = Source.RGB(sx, sy);
            if (c == TransparentColor) continue;
            PutPixel(FTarget, x, y, c);
        }
    }
}

}  // namespace tessarin
