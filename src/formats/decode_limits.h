// Checks a decoder makes on what a file's header declares before it takes any pixel memory, so
// that a broken or hostile file fails at once with a message in words instead of decoding for
// minutes or taking gigabytes.
#pragma once

#include <cstdint>
#include <string>

namespace tessarin {

// No real picture comes near this; a header above it is damaged or hostile.
#ifndef TESSARIN_FUZZING
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 30;  // 1 gigapixel
inline constexpr const char* kMaxPicturePixelsInWords = " (1 gigapixel)";
#else
// Fuzzing wants many runs a second, not pictures of gigabytes that a mutated header asks for.
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 22;
inline constexpr const char* kMaxPicturePixelsInWords = "";
#endif

// Raises EVadareduError when Width x Height is not a picture (zero, negative, beyond 32 bits) or
// above the pixel limit. What names the part of the file, e.g. "the header" or "TIFF page 2".
void CheckPictureSize(int64_t Width, int64_t Height, const std::string& What = "the header");

// Raises EVadareduError when the file cannot hold the pixel data the header promises: Needed
// bytes of data against Available bytes after the header.
void CheckPixelDataSize(int64_t Width, int64_t Height, uint64_t Needed, int64_t Available,
                        const std::string& What = "the header");

// 1234567 -> "1,234,567": sizes in messages are read by people.
std::string GroupedNumber(uint64_t Value);

}  // namespace tessarin
