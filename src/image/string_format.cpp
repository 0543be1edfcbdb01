/*
 * Builds a std::string from a printf format in two passes: measure the length, then write.
 */
#include "image/string_format.h"

#include <cstdarg>
#include <cstdio>

namespace tessarin {

std::string Format(const char* Fmt, ...) {
    va_list args;
    va_start(args, Fmt);
    va_list copy;
    // Measuring consumes a va_list, so it works on a copy.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, Fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), size_t(n) + 1, Fmt, args);
    va_end(args);
    return out;
}

}  // namespace tessarin
