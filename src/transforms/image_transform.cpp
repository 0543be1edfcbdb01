/*
 * Implements the base transform's shared behaviour. Apply runs ApplyOnDest into a new picture and
 * then moves that result into the caller's picture. The base ApplyOnDest raises for classes that
 * do not override it. The progress helpers forward reports to OnProgress and keep the last
 * percentage sent in FLastPercent.
 */
#include "image/errors.h"
#include "image/string_format.h"
#include "transforms/image_transform.h"

#include <memory>

namespace tessarin {

void TImageTransform::Apply(TDibGraphic& DibGraphic) {
    auto temp = std::make_unique<TDibGraphic>();
    ApplyOnDest(DibGraphic, *temp);
    // The move happens only after ApplyOnDest returns, so an exception leaves DibGraphic
    // untouched.
    DibGraphic.AssignMove(*temp);
}

void TImageTransform::ApplyOnDest(const TDibGraphic&, TDibGraphic&) {
    throw EVadareduError(Format("Method %s not implemented for %s class", "ApplyOnDest", ClassName()));
}

void TImageTransform::BeginProgress() {
    // Resetting to -1 first means the 0 % report of a new run is not compared with the previous
    // run's last value.
    FLastPercent = -1;
    Progress(0, 0, 100);
}

void TImageTransform::Progress(int64_t Current, int64_t Min, int64_t Max) {
    if (!OnProgress) return;
    // ReportProgress is handed the previous percentage, and its result is stored to be handed back
    // on the next call.
    FLastPercent = int8_t(ReportProgress(this, Current, Min, FLastPercent, Max, OnProgress));
}

void TImageTransform::ProgressRange(int64_t& Next, int64_t Upto, int64_t Min, int64_t Max) {
    if (!OnProgress) {
        // Without a callback, Next still ends at Upto but never moves backwards; with one, each
        // skipped index is reported in turn.
        if (Upto > Next) Next = Upto;
        return;
    }
    for (; Next < Upto; ++Next) Progress(Next, Min, Max);
}

void NewImageLike(const TDibGraphic& Source, TDibGraphic& Dest, int32_t Width, int32_t Height) {
    TImageFormat format = Source.ImageFormat();
    Dest.NewImage(Width, Height, format, format == ifTrueColor ? nullptr : &Source.Palette(), Source.XDotsPerInch(),
                  Source.YDotsPerInch());
}

}  // namespace tessarin
