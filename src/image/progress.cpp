/*
 * Turns a position in Min..Max into a whole percentage, firing the callback only on change;
 * callers feed the result back as LastPercent.
 */
#include "image/progress.h"

namespace tessarin {

int ReportProgress(const void* Sender, int64_t Current, int64_t Min, int LastPercent, int64_t Max,
                   const TVadareduProgressEvent& Event) {
    if (!Event) return 0;
    int64_t percent = 0;
    if (Max > Min) {
        percent = (Current - Min) * 100 / (Max - Min);
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
    }
    if (percent != LastPercent) Event(Sender, uint8_t(percent));
    return int(percent);
}

}  // namespace tessarin
