/*
 * Reads and writes JPEG through FreeImage. Header reads try the local parser first, and the
 * quality and option settings become FreeImage save flags.
 */
#include "formats/jpeg_graphic.h"

#include "formats/picture_header.h"

#include <cstring>

#include "formats/freeimage_bridge.h"

namespace tessarin {

bool TJpegGraphic::CanRead(TStream& Stream) {
    int64_t pos = Stream.Position();
    uint8_t b[20] = {};
    int64_t got = Stream.Read(b, sizeof b);
    Stream.SetPosition(pos);
    // The file must start with FF D8 and another marker. The five-byte compare includes the
    // literal's terminating zero, after the two-byte segment length.
    if (got < 11 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return false;
    if (b[3] == 0xE0) return std::memcmp(b + 6, "JFIF", 5) == 0;
    if (b[3] == 0xE1) return std::memcmp(b + 6, "Exif", 5) == 0;
    return false;
}

int TJpegGraphic::SaveFlags() const {
    // Quality fills the low bits: quality 80 with progressive gives 80 | 0x2000 = 0x2050.
    int flags = FSaveQuality;
    if (FSaveProgressive) flags |= freeimage::kJpegProgressive;
    if (FOptimizedHuffmanCodes) flags |= freeimage::kJpegOptimize;
    return flags;
}

bool TJpegGraphic::SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) {
    // A later page, or a false from ReadJpegHeader, falls back to FreeImage.
    if (ImageToLoad <= 1 && ReadJpegHeader(Stream, Header)) return true;
    return FreeImageReadHeader(Stream, freeimage::fifJpeg, ImageToLoad, Header);
}

void TJpegGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    FreeImageLoadFromStream(Stream, freeimage::fifJpeg, ImageToLoad, nullptr, nullptr, *this, 0);
}

void TJpegGraphic::SaveToStream(TStream& Stream) {
    FreeImageSaveToStream(*this, Stream, freeimage::fifJpeg, nullptr, ifTrueColor, FormatBit(ifGray256) | FormatBit(ifTrueColor),
                          SaveFlags());
}

}  // namespace tessarin
