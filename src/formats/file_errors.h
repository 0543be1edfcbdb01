// Errors that reach the user name the file they are about: a decoder says what is wrong
// ("the header promises ..."), the road that opened the file adds which file it was.
#pragma once

#include <string>

namespace tessarin {

// "\"FileName\": Message"; a message that already names the file is kept as it is.
std::string FileErrorText(const std::string& FileName, const std::string& Message);

// Inside a catch block: raises the error being handled again as an EVadareduError whose text
// names FileName. A silent abort passes through unchanged.
[[noreturn]] void RethrowNamingFile(const std::string& FileName);

}  // namespace tessarin
