// 3 x 3 convolution filters (sharpen, smooth, edge detection, emboss) and the anti-alias
// reduction of 1-bit pictures to shades of grey.
#pragma once

#include <cstdint>

#include "transforms/image_transform.h"

namespace tessarin {

// Weighted sum of the 3 x 3 neighbourhood divided by Divisor; rows A (above), B, C (below),
// columns 1 (left), 2, 3 (right). The result is always a true-colour picture.
class TConvolutionTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TConvolutionTransform)
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;

    int8_t Divisor() const { return FDivisor; }

protected:
    // Sets the kernel for this run; the children compute B2 and Divisor from their factor here.
    virtual void PrepareKernel() {}

    int8_t A1 = 0, A2 = 0, A3 = 0;
    int8_t B1 = 0, B2 = 1, B3 = 0;
    int8_t C1 = 0, C2 = 0, C3 = 0;
    int8_t FDivisor = 1;
};

class TSharpenTransform : public TConvolutionTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TSharpenTransform)
    TSharpenTransform();
    uint8_t Factor() const { return FFactor; }
    // Factors above 100 count as 100, the strongest effect.
    void SetFactor(uint8_t Value);

protected:
    void PrepareKernel() override;

private:
    uint8_t FFactor = 10;
};

class TSmoothTransform : public TConvolutionTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TSmoothTransform)
    TSmoothTransform();
    uint8_t Factor() const { return FFactor; }
    // Factors above 100 count as 100, the strongest effect.
    void SetFactor(uint8_t Value);

protected:
    void PrepareKernel() override;

private:
    uint8_t FFactor = 20;
};

class TEdgeTransform : public TConvolutionTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TEdgeTransform)
    TEdgeTransform();
};

class TEmbossTransform : public TConvolutionTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TEmbossTransform)
    TEmbossTransform();
};

// Reduces (or enlarges) a 1-bit picture to Width x Height grey levels by counting the white and
// black pixels of each block; 0 means the source's size.
class TAntiAliasTransform : public TImageTransform {
public:
    TESSARIN_TRANSFORM_CLASS(TAntiAliasTransform)
    void Apply(TDibGraphic& DibGraphic) override;
    void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest) override;

    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t Value) { FWidth = Value; }
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t Value) { FHeight = Value; }
    // Makes only this part of the result, as a picture of the window's size (the view makes
    // what is visible); an empty window (the default) means the whole result.
    const TRect& Window() const { return FWindow; }
    void SetWindow(const TRect& Value) { FWindow = Value; }

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TRect FWindow;
};

}  // namespace tessarin
