// The picture commands of the window as options of tessarin-cli, applied in the order given.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "transforms/image_transform.h"

namespace tessarin::cli {

extern const char* const kPrepareUsage;

class TPreparation {
public:
    // Takes the preparation options out of Args and keeps their order; raises EUsageError for an
    // unknown value or one outside its range. NegativeIsStep: "--negative" is the picture's
    // negative (convert), not the punch settings' switch (generate).
    static TPreparation Take(std::vector<std::string>& Args, bool NegativeIsStep);

    bool Empty() const { return FSteps.empty(); }
    // Runs every step on Picture, each from a copy of the picture as it was, as the window does.
    void Apply(TDibGraphic& Picture, const TVadareduProgressEvent& Progress = {}) const;

private:
    struct TStep {
        std::string Option;  // as given, for messages
        // The transform for a picture of this size and format.
        std::function<std::unique_ptr<TImageTransform>(const TDibGraphic& Picture)> Make;
    };
    std::vector<TStep> FSteps;
};

}  // namespace tessarin::cli
