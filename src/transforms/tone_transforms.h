// Transforms that change pixel values but not their positions: negative, contrast, brightness,
// gamma and conversion to grey.
#pragma once

#include <cstdint>

#include "transforms/image_transform.h"

namespace tessarin {

// Hue, lightness, saturation in single precision: L and S in 0..1, H in 0..1, or -1 for grey.
struct THls {
    float H = -1.0f;
    float L = 0.0f;
    float S = 0.0f;
};

THls RgbToHls(TRgb Color);
TRgb HlsToRgb(float L, float S, float H);

class TNegativeTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TNegativeTransform)
    void Apply(TDibGraphic& DibGraphic) override;
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;
    bool AppliesInPlace() const override { return true; }
};

class TContrastTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TContrastTransform)
    void Apply(TDibGraphic& DibGraphic) override;
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;
    bool AppliesInPlace() const override { return true; }

    bool Increase() const { return FIncrease; }
    void SetIncrease(bool Value) { FIncrease = Value; }
    int32_t Factor() const { return FFactor; }
    void SetFactor(int32_t Value) { FFactor = Value < 0 ? 0 : Value > 100 ? 100 : Value; }

private:
    bool FIncrease = true;
    int32_t FFactor = 5;
};

class TBrightnessTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TBrightnessTransform)
    void Apply(TDibGraphic& DibGraphic) override;
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;
    bool AppliesInPlace() const override { return true; }

    double Percent() const { return FPercent; }
    void SetPercent(double Value);

private:
    double FPercent = 5.0;
};

class TGammaTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TGammaTransform)
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;

    double Gamma() const { return FGamma; }
    void SetGamma(double Value);

private:
    double FGamma = 1.0;
};

// Stretches the lightness so that the darkest pixels become black and the lightest white, a dull
// scan then spans every hole size; ClipPercent of the pixels at each end (specks, glare) may go
// beyond. Hue and saturation stay. A picture of one lightness stays as it is.
class TAutoContrastTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TAutoContrastTransform)
    void Apply(TDibGraphic& DibGraphic) override;
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;
    bool AppliesInPlace() const override { return true; }

    double ClipPercent() const { return FClipPercent; }
    void SetClipPercent(double Value);

private:
    double FClipPercent = 0.5;
};

class TConvertToGrayTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TConvertToGrayTransform)
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;

    double RedFactor() const { return FRedFactor; }
    void SetRedFactor(double Value);
    double GreenFactor() const { return FGreenFactor; }
    void SetGreenFactor(double Value);
    double BlueFactor() const { return FBlueFactor; }
    void SetBlueFactor(double Value);
    TImageFormat GrayFormat() const { return FGrayFormat; }
    // Only ifGray16 and ifGray256; any other raises "Not a gray scale image format".
    void SetGrayFormat(TImageFormat Value);

private:
    double FRedFactor = 0.299;
    double FGreenFactor = 0.587;
    double FBlueFactor = 0.114;
    TImageFormat FGrayFormat = ifGray256;
};

}  // namespace tessarin
