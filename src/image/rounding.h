// Conversions of real numbers to integers with the system's own rules.
#pragma once

#include <cmath>
#include <cstdint>

namespace tessarin {

// Truncation toward zero; raises "EnMisc unit: Error in SafeTrunc." when X has no integer value.
int64_t SafeTrunc(double X);

// Rounding to nearest with ties to even. Inline, as pixel loops call it for every pixel: adding
// and taking away 1.5 * 2^52 leaves the nearest integer (ties to even, the default rounding
// mode) without a call into the maths library; at 2^51 and beyond every double is whole.
inline int64_t RoundHalfEven(double X) {
    if (std::fabs(X) < 0x1p51) return int64_t((X + 0x1.8p52) - 0x1.8p52);
    return int64_t(std::nearbyint(X));
}

}  // namespace tessarin
