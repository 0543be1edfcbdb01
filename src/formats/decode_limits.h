// Checks a decoder makes on what a file's header declares before it takes any pixel memory, so
// that a broken or hostile file fails at once with a message in words instead of decoding for
// minutes or taking gigabytes.
#pragma once

#include <cstdint>
#include <string>

#include "image/memory_limits.h"

namespace tessarin {

// No real picture comes near this; a header above it is damaged or hostile. Fuzzing runs with it
// too: what a file's data can expand to bounds its memory, not a smaller limit.
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 30;  // 1 gigapixel

// Raises EVadareduError when Width x Height is not a picture (zero, negative, beyond 32 bits) or
// above the pixel limit. What names the part of the file, e.g. "the header" (the default) or "TIFF page 2".
void CheckPictureSize(int64_t Width, int64_t Height, const std::string& What = {});

// Raises EVadareduError when the file cannot hold the pixel data the header promises: Needed
// bytes of data against Available bytes after the header.
void CheckPixelDataSize(int64_t Width, int64_t Height, uint64_t Needed, int64_t Available,
                        const std::string& What = {});

// Raises EVadareduError when Coded bytes of compressed data cannot expand to the Needed bytes the
// header promises: no coder gives more than MaxRatio bytes for each byte of its data (Deflate
// 1032, PackBits 64, ...). Coding names the compression in the message.
void CheckCodedDataSize(int64_t Width, int64_t Height, uint64_t Needed, uint64_t Coded, uint64_t MaxRatio,
                        const std::string& Coding, const std::string& What = {});

// What a picture of Width x Height with rows of Pitch bytes takes in a reader that keeps the
// decoded bitmap and a converted copy: raises EVadareduError when the bitmap cannot be held in
// memory or the machine has not that much to give. CodedBytes > 0 (JPEG): each 8 x 8 block takes
// at least one bit, so a header declaring more than 1024 pixels a byte of the file is broken, and
// libjpeg would spend seconds and gigabytes filling the missing blocks (a 273-byte file: 16 s, 2 GB).
void CheckDecodedSize(uint32_t Width, uint32_t Height, uint64_t Pitch, uint64_t CodedBytes = 0);

}  // namespace tessarin
