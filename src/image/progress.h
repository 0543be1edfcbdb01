// Progress reports of codecs and transforms.
#pragma once

#include <cstdint>
#include <functional>

namespace tessarin {

// Progress callback of codecs and transforms: sender and percentage 0..100.
using TVadareduProgressEvent = std::function<void(const void* Sender, uint8_t PercentProgress)>;

// Percentage of Current in Min..Max; fires Event only when it differs from LastPercent.
int ReportProgress(const void* Sender, int64_t Current, int64_t Min, int LastPercent, int64_t Max,
                   const TVadareduProgressEvent& Event);

}  // namespace tessarin
