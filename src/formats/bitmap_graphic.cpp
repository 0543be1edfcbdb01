#include "formats/bitmap_graphic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/decode_limits.h"
#include "formats/freeimage_bridge.h"
#include "formats/picture_header.h"
#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

namespace tessarin {

bool TBitmapGraphic::CanRead(TStream& Stream) {
    int64_t pos = Stream.Position();
    char sig[2] = {};
    int64_t got = Stream.Read(sig, 2);
    Stream.SetPosition(pos);
    return got == 2 && sig[0] == 'B' && sig[1] == 'M';
}

namespace {

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// FreeImage reads only the 40-byte info header; version 4 and 5 headers (what most programs
// write today) are cut to 40 bytes, keeping the colour masks of bit-field files.
bool NormaliseBmpHeader(TStream& Stream, TMemoryStream& Out) {
    const int64_t start = Stream.Position();
    uint8_t head[14 + 56] = {};
    const int64_t got = Stream.Read(head, sizeof head);
    Stream.SetPosition(start);
    if (got < 14 + 40) return false;
    const uint32_t infoSize = Get32(head + 14);
    if (infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124) return false;
    const uint32_t bits = head[14 + 14] | (head[14 + 15] << 8), compression = Get32(head + 14 + 16);
    const uint32_t pixelOffset = Get32(head + 10);
    uint32_t colours = Get32(head + 14 + 32);
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    if (bits > 8) colours = 0;
    const bool masks = compression == 3 || compression == 6;
    const int64_t size = Stream.Size() - start;
    const uint64_t tableEnd = 14 + uint64_t(infoSize) + 4ull * colours;
    if (colours > 256 || pixelOffset < tableEnd || pixelOffset > uint64_t(size)) return false;

    std::vector<uint8_t> file(size_t(14 + 40 + (masks ? 16 : 0) + 4 * colours + (size - pixelOffset)));
    std::vector<uint8_t> source(static_cast<size_t>(size));
    Stream.ReadBuffer(source.data(), size);
    Stream.SetPosition(start);
    uint8_t* p = file.data();
    std::memcpy(p, source.data(), 14);
    std::memcpy(p + 14, source.data() + 14, 40);
    Put32(p + 14, 40);
    size_t at = 54;
    if (masks) {
        // Red, green, blue and alpha masks follow the 40 bytes in every longer header.
        Put32(p + 14 + 16, 3);
        std::memcpy(p + at, source.data() + 54, 16);
        at += 16;
    }
    std::memcpy(p + at, source.data() + 14 + infoSize, 4 * colours);
    at += 4 * colours;
    Put32(p + 10, uint32_t(at));
    std::memcpy(p + at, source.data() + pixelOffset, size_t(size - pixelOffset));
    Put32(p + 2, uint32_t(file.size()));
    Out.Data() = std::move(file);
    Out.SetPosition(0);
    return true;
}

}  // namespace

namespace {

// Walks the run-length codes from Offset: they must end with the end-of-picture code or fill every
// row before the file ends. FreeImage leaves the rest of a cut file black without a word.
void CheckRunLengthData(TStream& Stream, int64_t Offset, int64_t Height, unsigned Bits) {
    const int64_t start = Stream.Position();
    const int64_t size = std::max<int64_t>(Stream.Size() - Offset, 0);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    Stream.SetPosition(Offset);
    Stream.ReadBuffer(data.data(), size);
    Stream.SetPosition(start);
    size_t at = 0;
    int64_t row = 0;
    while (row < Height) {
        if (at + 2 > data.size()) break;
        const uint8_t count = data[at], code = data[at + 1];
        at += 2;
        if (count != 0) continue;  // a run of count pixels
        if (code == 0) {
            ++row;
        } else if (code == 1) {
            return;
        } else if (code == 2) {
            if (at + 2 > data.size()) break;
            row += data[at + 1];
            at += 2;
        } else {  // code literal pixels, padded to a whole word
            const size_t bytes = Bits == 8 ? code : (size_t(code) + 1) / 2;
            at += (bytes + 1) & ~size_t(1);
            if (at > data.size()) break;
        }
    }
    if (row >= Height) return;
    throw EVadareduError(Format(_("the run-length data ends at row %lld of %lld, before the end-of-picture code"),
                                static_cast<long long>(row + 1), static_cast<long long>(Height)));
}

// The size a BMP header declares, against the limit and, for uncompressed rows, against the bytes
// the file holds: FreeImage would allocate the whole picture and read past the end byte by byte.
void CheckBmpHeader(TStream& Stream) {
    const int64_t start = Stream.Position();
    uint8_t head[14 + 40] = {};
    const int64_t got = Stream.Read(head, sizeof head);
    Stream.SetPosition(start);
    if (got < 14 + 16 || head[0] != 'B' || head[1] != 'M') throw EVadareduError(_("not a BMP file"));
    const uint32_t infoSize = Get32(head + 14), pixelOffset = Get32(head + 10);
    int64_t w, h;
    unsigned bits;
    uint32_t compression = 0;
    if (infoSize == 12) {  // OS/2 header: 16-bit sizes, rows never compressed
        w = head[18] | (head[19] << 8);
        h = head[20] | (head[21] << 8);
        bits = head[24] | (head[25] << 8);
    } else {
        if (got < 14 + 40) throw EVadareduError(_("the file ends inside its header"));
        w = int32_t(Get32(head + 18));
        h = int32_t(Get32(head + 22));
        if (h < 0) h = -h;  // top-down rows
        bits = head[28] | (head[29] << 8);
        compression = Get32(head + 30);
    }
    CheckPictureSize(w, h);
    if (bits == 0 || bits > 32) throw EVadareduError(Format(_("the header gives an invalid %u bits per pixel"), bits));
    const int64_t available =
        std::max<int64_t>(0, Stream.Size() - start - int64_t(std::max<uint32_t>(pixelOffset, 14 + infoSize)));
    if (compression == 0 || compression == 3) {
        const uint64_t rowBytes = (uint64_t(w) * bits + 31) / 32 * 4;
        CheckPixelDataSize(w, h, rowBytes * uint64_t(h), available);
    } else if (compression == 1 || compression == 2) {
        // Two bytes of run-length data draw at most 255 pixels: a row wider than all the data
        // could draw is no picture (a 196-byte file declared 33,554,444 pixels per row).
        const int64_t widest = available / 2 * 255;
        if (w > widest)
            throw EVadareduError(Format(_("the header gives %lld pixels per row; the file's %lld bytes of run-length "
                                          "data draw at most %lld"),
                                        static_cast<long long>(w), static_cast<long long>(available),
                                        static_cast<long long>(widest)));
        // A delta code of four bytes moves down 255 rows at most.
        const int64_t rows = available / 4 * 255 + 1;
        if (h > rows)
            throw EVadareduError(Format(_("the header gives %lld rows; the file's %lld bytes of run-length data "
                                          "reach at most %lld"),
                                        static_cast<long long>(h), static_cast<long long>(available),
                                        static_cast<long long>(rows)));
        CheckRunLengthData(Stream, start + int64_t(std::max<uint32_t>(pixelOffset, 14 + infoSize)), h,
                           compression == 1 ? 8 : 4);
    }
}

}  // namespace

bool TBitmapGraphic::SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) {
    CheckBmpHeader(Stream);
    if (ImageToLoad <= 1 && ReadBmpHeader(Stream, Header)) return true;
    TMemoryStream normalised;
    TStream& source = NormaliseBmpHeader(Stream, normalised) ? static_cast<TStream&>(normalised) : Stream;
    return FreeImageReadHeader(source, freeimage::fifBmp, ImageToLoad, Header);
}

void TBitmapGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    CheckBmpHeader(Stream);
    TMemoryStream normalised;
    TStream& source = NormaliseBmpHeader(Stream, normalised) ? static_cast<TStream&>(normalised) : Stream;
    FreeImageLoadFromStream(source, freeimage::fifBmp, ImageToLoad, nullptr, nullptr, *this, 0);
}

void TBitmapGraphic::SaveToStream(TStream& Stream) {
    if (IsEmpty()) throw EVadareduError(_("Graphic is empty"));
    auto progress = [this](int p) {
        if (OnReadWriteProgress) OnReadWriteProgress(this, uint8_t(p));
    };
    progress(0);
    const uint32_t paletteBytes = ImageFormat() == ifTrueColor ? 0 : 4u * Palette().palNumEntries;
    const uint64_t fileSize = uint64_t(paletteBytes) + ImageSize() + 54;
    if (fileSize > UINT32_MAX) throw EVadareduError(_("Picture too large for a BMP file"));
    uint8_t fileHeader[14] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) fileHeader[at + i] = uint8_t(v >> (8 * i));
    };
    put32(2, uint32_t(fileSize));
    put32(10, paletteBytes + 54);
    Stream.WriteBuffer(fileHeader, sizeof fileHeader);
    progress(5);
    TBitmapInfoHeader header = BitmapInfo().BmpHeader;
    header.biClrUsed = paletteBytes / 4;
    header.biSizeImage = uint32_t(ImageSize());
    Stream.WriteBuffer(&header, sizeof header);
    progress(10);
    Stream.WriteBuffer(BitmapInfo().Palette, paletteBytes);
    Stream.WriteBuffer(Bits(), int64_t(ImageSize()));
    progress(100);
}

}  // namespace tessarin
