// File sizes and temporary files and folders.
#pragma once

#include <cstdint>
#include <string>

namespace tessarin {

// New empty file / folder in the temporary folder: folder + Prefix + n (+ Extension).
std::string CreateTempFile(const std::string& Prefix, const std::string& Extension);
std::string CreateTempFolder(const std::string& Prefix);

// 64-bit size of a file; raises EOSError when it cannot be queried.
int64_t FileSizeOf(const std::string& FileName);

}  // namespace tessarin
