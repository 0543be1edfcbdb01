// Conversions of real numbers to integers with the system's own rules.
#pragma once

#include <cstdint>

namespace tessarin {

// Truncation toward zero; raises "EnMisc unit: Error in SafeTrunc." when X has no integer value.
int64_t SafeTrunc(double X);

// Rounding to nearest with ties to even.
int64_t RoundHalfEven(double X);

}  // namespace tessarin
