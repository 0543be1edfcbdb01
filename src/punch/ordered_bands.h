// Work on bands of rows that is measured on all cores and put out in order on one thread.
#pragma once

#include <cstdint>
#include <functional>

namespace tessarin {

using TBandWork = std::function<void(int64_t First, int64_t End, int64_t Slot)>;

// Runs Measure over the bands [First, End) of 0 .. Count - 1 on all cores and Emit over the
// same bands in order on the calling thread, each band once it is measured. A band is measured
// at most Slots bands ahead of the one emitted, into slot (band number % Slots), so that the
// measured results need Slots bands of memory whatever the count. The first exception stops
// both; it is raised again once every thread has ended.
void ForBandsInOrder(int64_t Count, int64_t BandSize, int64_t Slots, const TBandWork& Measure, const TBandWork& Emit);

}  // namespace tessarin
