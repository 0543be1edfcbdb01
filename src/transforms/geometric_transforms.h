// Transforms that move pixels without changing their values: flips, rotations, crop and resize.
#pragma once

#include <cstdint>
#include <vector>

#include "transforms/image_transform.h"

namespace tessarin {

class TFlipHorizontalTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TFlipHorizontalTransform)
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;
};

class TFlipVerticalTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TFlipVerticalTransform)
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;
};

// Turns the picture clockwise by Angle degrees. Whole quarter turns move pixels exactly; any other
// angle maps every destination pixel back to its nearest source pixel.
class TRotateTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TRotateTransform)
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;

    double Angle() const { return FAngle; }
    void SetAngle(double Value) { FAngle = Value; }
    TRgb BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TRgb Value) { FBackgroundColor = Value; }

    // 0, 90, 180 or 270 when Angle counts as a whole number of degrees that is a quarter turn,
    // the whole angle reduced to 0..359 when it is another whole number, -1 otherwise.
    static int ClassifyAngle(double Angle);

protected:
    virtual void Rotate90(const TDibGraphic& Source, TDibGraphic& Dest);
    virtual void Rotate180(const TDibGraphic& Source, TDibGraphic& Dest);
    virtual void Rotate270(const TDibGraphic& Source, TDibGraphic& Dest);
    virtual void RotateArbitrary(const TDibGraphic& Source, TDibGraphic& Dest);

    double FAngle = 90.0;
    TRgb FBackgroundColor = MakeRgb(255, 255, 255);

private:
    void QuarterTurn(const TDibGraphic& Source, TDibGraphic& Dest, int Degrees);
};

enum TCropMode : int { cmRemoveBorders = 0, cmExtractRect = 1 };

class TCropTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TCropTransform)
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;

    int32_t Top() const { return FTop; }
    void SetTop(int32_t Value) { FTop = Value; }
    int32_t Left() const { return FLeft; }
    void SetLeft(int32_t Value) { FLeft = Value; }
    int32_t Bottom() const { return FBottom; }
    void SetBottom(int32_t Value) { FBottom = Value; }
    int32_t Right() const { return FRight; }
    void SetRight(int32_t Value) { FRight = Value; }
    TCropMode CropMode() const { return FCropMode; }
    void SetCropMode(TCropMode Value) { FCropMode = Value; }

private:
    int32_t FTop = 0;
    int32_t FLeft = 0;
    int32_t FBottom = 0;
    int32_t FRight = 0;
    TCropMode FCropMode = cmRemoveBorders;
};

enum TInterpolationFilter : int {
    ifTriangle = 0,
    ifHermite = 1,
    ifBell = 2,
    ifBSpline = 3,
    ifLanczos3 = 4,
    ifMitchell = 5,
};

// Kernel value at x and support of a filter, in single precision.
float FilterKernel(TInterpolationFilter Filter, float X);
float FilterSupport(TInterpolationFilter Filter);

// One source position and its weight in a destination column or row.
struct TContributor {
    int32_t Pixel = 0;
    float Weight = 0.0f;
};

// The contributors of destination position Index when SourceSize positions are scaled by Scale.
// Weights are not normalised; pairs whose mirrored position is still outside keep weight 0.
void BuildContributors(TInterpolationFilter Filter, float Scale, int32_t SourceSize, int32_t Index,
                       std::vector<TContributor>& List);

class TResizeTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TResizeTransform)
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;

    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t Value) { FWidth = Value; }
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t Value) { FHeight = Value; }
    bool Interpolated() const { return FInterpolated; }
    void SetInterpolated(bool Value) { FInterpolated = Value; }
    bool OverrideDestFormat() const { return FOverrideDestFormat; }
    void SetOverrideDestFormat(bool Value) { FOverrideDestFormat = Value; }
    TImageFormat DestFormat() const { return FDestFormat; }
    void SetDestFormat(TImageFormat Value) { FDestFormat = Value; }
    TInterpolationFilter Filter() const { return FFilter; }
    void SetFilter(TInterpolationFilter Value) { FFilter = Value; }
    // Makes only this part of the Width x Height result, as a picture of the window's size with
    // the very pixels the whole result has there (the view makes what is visible). An empty
    // window (the default) means the whole result.
    const TRect& Window() const { return FWindow; }
    void SetWindow(const TRect& Value) { FWindow = Value; }

private:
    void Resample(const TDibGraphic& Source, TDibGraphic& Dest);

    TRect FWindow;
    int32_t FWidth = 300;
    int32_t FHeight = 200;
    bool FInterpolated = false;
    bool FOverrideDestFormat = false;
    TImageFormat FDestFormat = ifTrueColor;
    TInterpolationFilter FFilter = ifTriangle;
};

// Dest becomes Source at half its size, rounded up, each pixel the rounded mean of the 2 x 2
// pixels it covers (the last column or row repeated at odd sizes). For true colour and 256 greys;
// the picture view draws small zooms of big pictures from such copies.
void HalveByBoxAverage(const TDibGraphic& Source, TDibGraphic& Dest);

// Quarter turn (Degrees 90, 180 or 270) of a 1-bit picture by whole machine words: the same
// pixels as TRotateTransform's quarter turns. Dest gets Source's palette and resolution.
void FastRotateBlackWhite(const TDibGraphic& Source, TDibGraphic& Dest, int Degrees);

// Turns a 1-bit picture by Angle degrees clockwise into a picture of the same size, white
// outside, copying aligned runs of 32, 16 or 8 pixels as whole bit sequences.
void RotateBilevel(const TDibGraphic& Source, TDibGraphic& Dest, double Angle);

}  // namespace tessarin
