#include "image/rounding.h"

#include <cmath>
#include <stdexcept>

namespace tessarin {

int64_t SafeTrunc(double X) {
    // An out-of-range or NaN value has no integer truncation.
    if (std::isfinite(X) && X > -9.2233720368547758e18 && X < 9.2233720368547758e18) return int64_t(X);
    throw std::runtime_error("EnMisc unit: Error in SafeTrunc.");
}

}  // namespace tessarin
