// printf-style formatting of the system's messages.
#pragma once

#include <string>

namespace tessarin {

std::string Format(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tessarin
