/*
 * Reads and writes DCX files. A DCX file is a magic number followed by a zero-terminated table of
 * little-endian 32-bit page offsets, counted from the magic number, with each page a PCX image
 * handled by TPcxGraphic. Reading copies one page's bytes into a memory stream and hands them to
 * the PCX loader. Saving writes a kDcxHeaderSize-byte header with a single entry, followed by the
 * page. Appending turns the table's terminator into the new page's offset and writes the page at
 * the end.
 */
#include "formats/dcx_graphic.h"

#include "image/messages.h"

namespace tessarin {

namespace {

[[noreturn]] void InvalidHeader() { throw EDcxError(_("The DCX file header is not valid")); }

// Reads one little-endian 32-bit number; false on a short read.
bool ReadLe32(TStream& Stream, uint32_t& Value) {
    uint8_t b[4];
    if (Stream.Read(b, 4) != 4) return false;
    Value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

void WriteLe32(TStream& Stream, uint32_t Value) {
    uint8_t b[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
    Stream.WriteBuffer(b, 4);
}

void CheckMagic(TStream& Stream) {
    uint32_t magic = 0;
    if (!ReadLe32(Stream, magic) || magic != kDcxMagic) InvalidHeader();
}

}  // namespace

bool TDcxGraphic::CanRead(TStream& Stream) {
    uint32_t magic = 0;
    int64_t before = Stream.Position();
    bool ok = ReadLe32(Stream, magic);
    Stream.SetPosition(before);
    return ok && magic == kDcxMagic;
}

// Counts nonzero entries up to the terminating zero. The position is restored both on success and
// when a table runs out before its zero, which throws.
int32_t TDcxGraphic::GetImageCount(TStream& Stream) {
    int64_t before = Stream.Position();
    try {
        CheckMagic(Stream);
        int32_t count = 0;
        for (;;) {
            uint32_t entry = 0;
            if (!ReadLe32(Stream, entry)) InvalidHeader();
            if (entry == 0) break;
            ++count;
        }
        Stream.SetPosition(before);
        return count;
    } catch (...) {
        Stream.SetPosition(before);
        throw;
    }
}

void TDcxGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    // Offsets count from the magic number, which is the file's first byte.
    int64_t base = Stream.Position();
    CheckMagic(Stream);
    // Pages are numbered from 1.
    if (ImageToLoad < 1) InvalidHeader();
    uint32_t entry = 0;
    // After this loop, entry holds the offset of page ImageToLoad, and the next entry bounds it.
    // For example, page 2 of the table [64, 900, 0] starts at base+900 and runs to the end of the
    // stream.
    for (int32_t n = 1; n <= ImageToLoad; ++n)
        if (!ReadLe32(Stream, entry) || entry == 0) InvalidHeader();
    int64_t pageStart = base + entry;
    uint32_t next = 0;
    if (!ReadLe32(Stream, next)) InvalidHeader();
    int64_t pageEnd = next == 0 ? Stream.Size() : base + next;
    if (pageEnd <= pageStart || pageEnd > Stream.Size()) InvalidHeader();

    // The page on its own, so that a 256-colour page finds its palette at the end of its own bytes.
    TMemoryStream page;
    page.SetSize(pageEnd - pageStart);
    Stream.SetPosition(pageStart);
    if (Stream.Read(page.Memory(), page.Size()) != page.Size()) InvalidHeader();
    page.SetPosition(0);
    TPcxGraphic::SingleLoadFromStream(page, 1);
}

void TDcxGraphic::SaveToStream(TStream& Stream) {
    // Encode the page first so that a failure writes nothing.
    TMemoryStream page;
    TPcxGraphic::SaveToStream(page);
    // Only the magic number and the first offset are set. The zero at byte 8 ends the table, and
    // the remaining zeros are free slots for AppendToStream.
    std::vector<uint8_t> header(size_t(kDcxHeaderSize), 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, kDcxMagic);
    put(4, uint32_t(kDcxHeaderSize));
    Stream.WriteBuffer(header.data(), int64_t(header.size()));
    Stream.WriteBuffer(page.Memory(), page.Size());
}

void TDcxGraphic::AppendToStream(TStream& Stream) {
    // An empty stream gets a complete new file, header included.
    if (Stream.Size() == 0) {
        Stream.SetPosition(0);
        SaveToStream(Stream);
        return;
    }
    // The page is encoded before the header is read or changed, so a failed encode leaves the file
    // untouched.
    TMemoryStream page;
    TPcxGraphic::SaveToStream(page);

    int64_t newOffset = Stream.Size();
    // Table entries are 32-bit, so a page cannot start beyond UINT32_MAX.
    if (newOffset > int64_t(UINT32_MAX)) throw EDcxError(_("The DCX file header is full"));
    Stream.SetPosition(0);
    CheckMagic(Stream);
    uint32_t first = 0;
    if (!ReadLe32(Stream, first) || first == 0) InvalidHeader();
    uint32_t entry = first;
    while (entry != 0)
        if (!ReadLe32(Stream, entry)) InvalidHeader();
    int64_t afterZero = Stream.Position();
    // The new end-of-table entry must fit before the first page, not overwrite its start.
    if (afterZero + 4 > int64_t(first)) throw EDcxError(_("The DCX file header is full"));
    // The old terminator's slot takes the new offset, and the following slot becomes the
    // terminator.
    Stream.SetPosition(afterZero - 4);
    WriteLe32(Stream, uint32_t(newOffset));
    WriteLe32(Stream, 0);
    // newOffset was read before the table was rewritten, so the page lands exactly at the file's
    // former end.
    Stream.SetPosition(newOffset);
    Stream.WriteBuffer(page.Memory(), page.Size());
}

}  // namespace tessarin
