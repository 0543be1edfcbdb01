#include "transforms/image_transform.h"

#include <memory>

namespace tessarin {

void TImageTransform::Apply(TDibGraphic& DibGraphic) {
    auto temp = std::make_unique<TDibGraphic>();
    ApplyOnDest(DibGraphic, *temp);
    DibGraphic.Assign(temp.get());
}

void TImageTransform::ApplyOnDest(const TDibGraphic&, TDibGraphic&) {
    throw EVadareduError(Format("Method %s not implemented for %s class", "ApplyOnDest", ClassName()));
}

void TImageTransform::BeginProgress() {
    FLastPercent = -1;
    Progress(0, 0, 100);
}

void TImageTransform::Progress(int64_t Current, int64_t Min, int64_t Max) {
    if (!OnProgress) return;
    FLastPercent = int8_t(ReportProgress(this, Current, Min, FLastPercent, Max, OnProgress));
}

}  // namespace tessarin
