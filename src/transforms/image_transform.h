// TImageTransform: base of every picture transform. A transform holds the parameters of one
// operation and applies it in place (Apply) or into a second picture (ApplyOnDest).
#pragma once

#include <cstdint>

#include "image/dib_graphic.h"
#include "image/progress.h"

namespace tessarin {

// Put in the public part of every transform class: its class name for messages.
#define TESSARIN_TRANSFORM_CLASS(Class) \
    const char* ClassName() const override { return #Class; }

class TImageTransform {
public:
    TImageTransform() = default;
    virtual ~TImageTransform() = default;
    TImageTransform(const TImageTransform&) = delete;
    TImageTransform& operator=(const TImageTransform&) = delete;

    virtual const char* ClassName() const { return "TImageTransform"; }

    // Transforms the picture in place. The base runs ApplyOnDest into a temporary picture and
    // assigns the result; when ApplyOnDest raises, the picture is left as it was.
    virtual void Apply(TDibGraphic& DibGraphic);
    // Writes the transformed Source into Dest (a different object); Source is not changed.
    virtual void ApplyOnDest(const TDibGraphic& Source, TDibGraphic& Dest);
    // True where Apply works on the picture's own pixels (no second picture); ApplyOnDest is
    // then a copy followed by Apply. A caller that owns the picture alone saves the copy.
    virtual bool AppliesInPlace() const { return false; }

    // Progress callback; may be empty.
    TVadareduProgressEvent OnProgress;

protected:
    // Progress protocol of one run: BeginProgress announces 0 %, Progress reports Current of
    // Min..Max after each row or column, EndProgress announces 100 %.
    void BeginProgress();
    void Progress(int64_t Current, int64_t Min, int64_t Max);
    void EndProgress() { Progress(100, 0, 100); }
    // The reports a loop over the indexes Next .. Upto - 1 would make, for work done in another
    // order or in blocks; Next moves on to Upto.
    void ProgressRange(int64_t& Next, int64_t Upto, int64_t Min, int64_t Max);

    // The last percentage passed to the callback in this run; -1 means none yet.
    int8_t FLastPercent = -1;
};

// Recreates Dest at Width x Height with Source's pixel format, palette and resolution.
void NewImageLike(const TDibGraphic& Source, TDibGraphic& Dest, int32_t Width, int32_t Height);

}  // namespace tessarin
