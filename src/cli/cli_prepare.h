// The picture commands of the window as options of tessarin-cli, applied in the order given. The
// options, their values and their help come from the table of picture operations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "image/progress.h"
#include "transforms/operations.h"

namespace tessarin::cli {

// The help of the picture options, made from the table.
std::string PrepareUsage();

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
        const TOperation* Operation = nullptr;
        // Shared with the modifiers that follow (--filter, --dither) until the arguments are read.
        std::shared_ptr<TOperationValues> Values;
    };
    std::vector<TStep> FSteps;
};

}  // namespace tessarin::cli
