// Text that reaches the terminal: bytes of a file or a name are shown, never obeyed.
#pragma once

#include <string>

namespace tessarin::cli {

// Text with control bytes (escape, bell, backspace, line ends, DEL, C1 controls) and bytes that
// are no UTF-8 written as \xNN, and backslashes doubled; valid UTF-8 stays as it is.
std::string Printable(const std::string& Text);

}  // namespace tessarin::cli
