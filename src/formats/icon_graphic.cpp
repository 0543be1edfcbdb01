/*
 * Reads and writes ICO files through FreeImage. Before FreeImage sees an entry, CheckIconEntry
 * compares the entry's directory record and bitmap header against the stream, and fails with
 * EVadareduError when they disagree. The entry is decoded into a temporary picture, converted to
 * true colour and copied into this one. Saving always hands FreeImage true colour.
 */
#include "formats/icon_graphic.h"

#include <algorithm>
#include <cstring>

#include "formats/freeimage_bridge.h"
#include "formats/png_graphic.h"
#include "image/errors.h"
#include "image/messages.h"

namespace tessarin {

// Only the directory and the first entry are checked. Bytes 2-3 are the type (0 or 1 accepted) and
// bytes 4-5 the entry count (nonzero). Bytes 6 and 7 are the first entry's width and height, each
// of which must be 16, 32 or 64.
bool TIconGraphic::CanRead(TStream& Stream) {
    int64_t pos = Stream.Position();
    uint8_t b[8] = {};
    int64_t got = Stream.Read(b, sizeof b);
    Stream.SetPosition(pos);
    if (got < 8) return false;
    const unsigned type = b[2] | (b[3] << 8), count = b[4] | (b[5] << 8);
    auto size = [](uint8_t v) { return v == 16 || v == 32 || v == 64; };
    return type < 2 && count != 0 && size(b[6]) && size(b[7]);
}

namespace {

// FreeImage's icon reader trusts the bitmap header of an entry; check it against the entry first.
void CheckIconEntry(TStream& Stream, int32_t ImageToLoad) {
    const int64_t start = Stream.Position(), size = Stream.Size() - start;
    auto fail = [] { throw EVadareduError(_("Unable to load with class TIconGraphic (damaged icon directory)")); };
    uint8_t dir[6];
    if (Stream.Read(dir, 6) != 6) fail();
    // An ImageToLoad of 0 or less selects the first entry, as 1 does.
    const unsigned count = dir[4] | (dir[5] << 8), index = unsigned(std::max(ImageToLoad, 1) - 1);
    if (index >= count) fail();
    uint8_t entry[16];
    Stream.SetPosition(start + 6 + 16 * int64_t(index));
    if (Stream.Read(entry, 16) != 16) fail();
    auto u32 = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
    const uint32_t bytes = u32(entry + 8), offset = u32(entry + 12);
    // Widening to 64 bits keeps a huge offset plus size from wrapping past the check; 40 bytes is
    // the smallest entry that can hold an info header.
    if (uint64_t(offset) + bytes > uint64_t(size) || bytes < 40) fail();
    uint8_t head[40];
    Stream.SetPosition(start + offset);
    Stream.ReadBuffer(head, sizeof head);
    Stream.SetPosition(start);
    if (head[0] == 0x89 && head[1] == 'P') {  // a PNG inside: checked as a PNG file of the entry's bytes
        Stream.SetPosition(start + offset);
        try {
            CheckPngChunks(Stream, bytes);
        } catch (...) {
            Stream.SetPosition(start);
            throw;
        }
        Stream.SetPosition(start);
        return;
    }
    const uint32_t headerSize = u32(head);
    const int32_t width = int32_t(u32(head + 4)), height = int32_t(u32(head + 8));
    const unsigned bits = head[14] | (head[15] << 8);
    if (headerSize != 40 || width <= 0 || width > 1024 || height <= 0 || height > 2048) fail();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) fail();
    uint32_t colours = u32(head + 32);
    // A colour count of 0, or more than the depth allows, becomes the full 2^bits; for example, 4
    // bits with 0 gives 16 entries of 4 bytes.
    if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
    if (bits > 8) colours = 0;
    // Colour rows of height / 2 lines plus the 1-bit mask of the same size.
    const uint64_t lines = uint64_t(height) / 2;
    // Example: width 32, height 64 at 4 bits gives 32 lines, so need = 40 + 64 + 32·RowSize(32, 4)
    // + 32·RowSize(32, 1).
    const uint64_t need = 40 + 4ull * colours + lines * uint64_t(RowSize(width, int(bits))) + lines * uint64_t(RowSize(width, 1));
    if (need > bytes) fail();
}

}  // namespace

void TIconGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    CheckIconEntry(Stream, ImageToLoad);
    // Decoding into a separate picture that carries this picture's background leaves this one
    // untouched when FreeImage fails.
    TDibGraphic icon;
    icon.SetBackgroundColor(BackgroundColor());
    icon.SetOverwriteFileBackground(true);
    if (OnReadWriteProgress) OnReadWriteProgress(this, 0);
    FreeImageLoadFromStream(Stream, freeimage::fifIco, ImageToLoad, nullptr, nullptr, icon, 0);
    if (OnReadWriteProgress) OnReadWriteProgress(this, 95);
    // Both pictures are true colour of the same size, so ImageSize bytes copy the pixels as they
    // are.
    std::unique_ptr<TDibGraphic> rgb = ConvertForSave(icon, ifTrueColor);
    NewImage(rgb->Width(), rgb->Height(), ifTrueColor, nullptr, rgb->XDotsPerInch(), rgb->YDotsPerInch());
    std::memcpy(Bits(), rgb->Bits(), ImageSize());
    if (OnReadWriteProgress) OnReadWriteProgress(this, 100);
}

void TIconGraphic::SaveToStream(TStream& Stream) {
    // True colour is the only accepted format, so every other pixel format is converted before
    // writing.
    FreeImageSaveToStream(*this, Stream, freeimage::fifIco, nullptr, ifTrueColor, FormatBit(ifTrueColor), 0);
}

}  // namespace tessarin
