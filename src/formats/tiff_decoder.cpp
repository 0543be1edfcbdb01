/*
 * Parses a TIFF header and its chain of directories straight from a stream, without libtiff. The
 * constructor records the stream's position as the base of every offset and reads the byte order
 * and first directory offset; Get16 and Get32 then decode each multi-byte field in that byte
 * order. SelectPage must run before any tag lookup: it walks the chain to the wanted directory and
 * caches its entries in FCurrentIFD, which FindTag, RequireTag, GetTagData and GetTagValues
 * search. Tag data longer than four bytes is read from the stream at its offset on demand.
 */
#include "formats/tiff_decoder.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

namespace tessarin {

namespace {

// TIFF field type codes for the three integer types GetTagValues accepts.
constexpr uint16_t kTypeByte = 1, kTypeShort = 3, kTypeLong = 4;

// Bytes per value of a TIFF field type (0 for an unknown type).
uint32_t TypeSize(uint16_t Type) {
    // An unknown type gives 0, which GetTagData counts as one byte per value.
    switch (Type) {
        case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2;                   // SHORT, SSHORT
        case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL, DOUBLE, LONG8...
        default: return 0;
    }
}

// Shared by every failure in SelectPage, so a missing page and an unreadable directory give the
// same error.
[[noreturn]] void InvalidPage() { throw EVadareduError(_("Invalid TIFF Page Number")); }

}  // namespace

TTiffDecoder::TTiffDecoder(TStream& SourceStream) : FStream(SourceStream) {
    FStartPosition = FStream.Position();
    // A short read zeroes the whole header, so IsValidData is false and FFirstIFD is 0, which
    // gives an empty chain.
    if (FStream.Read(FHeader, 8) != 8) std::memset(FHeader, 0, sizeof FHeader);
    FNeedToSwap = FHeader[0] == 'M' && FHeader[1] == 'M';
    // Bytes 4 to 7 hold the first directory's offset, relative to FStartPosition.
    FFirstIFD = Get32(FHeader + 4);
}

// Only the byte-order mark is checked here, not the magic number after it.
bool TTiffDecoder::IsValidData() const {
    return (FHeader[0] == 'I' && FHeader[1] == 'I') || (FHeader[0] == 'M' && FHeader[1] == 'M');
}

uint16_t TTiffDecoder::Get16(const uint8_t* p) const {
    // Values are built byte by byte, so the result does not depend on the host's order: bytes 0x12
    // 0x34 give 0x1234 in an "MM" file and 0x3412 in an "II" file.
    return FNeedToSwap ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}

uint32_t TTiffDecoder::Get32(const uint8_t* p) const {
    return FNeedToSwap ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                       : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Limit lets SelectPage stop after the directory it needs instead of walking the whole chain.
std::vector<uint32_t> TTiffDecoder::DirectoryChain(size_t Limit) {
    std::vector<uint32_t> chain;
    std::set<uint32_t> seen;
    uint32_t offset = FFirstIFD;
    // A chain that returns to a directory seen before would otherwise never end.
    while (offset != 0 && chain.size() < Limit && seen.insert(offset).second) {
        chain.push_back(offset);
        uint8_t countBytes[2];
        // Offsets in the file are relative to where the TIFF data starts in the stream.
        FStream.SetPosition(FStartPosition + offset);
        // An offset is pushed before its directory is read, so an unreadable last directory still
        // appears in the chain; SelectPage then fails on it.
        if (FStream.Read(countBytes, 2) != 2) break;
        uint16_t count = Get16(countBytes);
        uint8_t next[4];
        // The next-directory pointer follows the count and its 12-byte entries: for 10 entries at
        // offset 8 it sits at 8 + 2 + 120 = 130.
        FStream.SetPosition(FStartPosition + offset + 2 + int64_t(count) * 12);
        if (FStream.Read(next, 4) != 4) break;
        offset = Get32(next);
    }
    return chain;
}

int TTiffDecoder::PagesCount() {
    if (!IsValidData()) return 0;
    // Walks the whole chain; cycles and unreadable links end it, as in DirectoryChain.
    FPagesCount = int(DirectoryChain(SIZE_MAX).size());
    return FPagesCount;
}

void TTiffDecoder::SelectPage(int PageIndex) {
    if (!IsValidData() || PageIndex < 0) InvalidPage();
    // Page 2 needs at most three directories, so the walk stops there.
    std::vector<uint32_t> chain = DirectoryChain(size_t(PageIndex) + 1);
    if (chain.size() <= size_t(PageIndex)) InvalidPage();

    int64_t at = FStartPosition + chain[size_t(PageIndex)];
    uint8_t countBytes[2];
    FStream.SetPosition(at);
    if (FStream.Read(countBytes, 2) != 2) InvalidPage();
    uint16_t count = Get16(countBytes);
    // Each entry is 12 bytes; a count of 0 reads nothing and leaves an empty directory.
    std::vector<uint8_t> raw(size_t(count) * 12);
    if (FStream.Read(raw.data(), int64_t(raw.size())) != int64_t(raw.size())) InvalidPage();

    std::vector<TIfdEntry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &raw[i * 12];
        TIfdEntry& e = entries[i];
        e.Tag = Get16(p);
        e.Type = Get16(p + 2);
        e.Count = Get32(p + 4);
        std::memcpy(e.Raw, p + 8, 4);
        // A single SHORT sits in the first two bytes of the field, whatever the byte order.
        if (e.Type == kTypeShort && e.Count == 1) e.Value = Get16(p + 8);
        else if (e.Type == kTypeByte && e.Count == 1) e.Value = p[8];
        else e.Value = Get32(p + 8);
    }
    FCurrentIFD = std::move(entries);
    FCurrentTagCounter = count;
    // Selecting a page proves at least PageIndex + 1 directories exist, even if PagesCount was
    // never called.
    FPagesCount = std::max(FPagesCount, PageIndex + 1);
}

const TTiffDecoder::TIfdEntry* TTiffDecoder::FindTag(uint16_t TagId) const {
    // With duplicate tags the first entry in the directory wins.
    for (const TIfdEntry& e : FCurrentIFD)
        if (e.Tag == TagId) return &e;
    return nullptr;
}

const TTiffDecoder::TIfdEntry& TTiffDecoder::RequireTag(uint16_t TagId) const {
    const TIfdEntry* e = FindTag(TagId);
    if (!e) throw EVadareduError(Format("TIFF Tag Not Found: %d", int(TagId)));
    return *e;
}

// For values that fit in the field this is the value itself rather than a position.
uint32_t TTiffDecoder::GetTagPosition(uint16_t TagId) const { return RequireTag(TagId).Value; }

uint32_t TTiffDecoder::GetTagSize(uint16_t TagId) const {
    const TIfdEntry* e = FindTag(TagId);
    // Unlike GetTagPosition, an absent tag gives 0 instead of an error.
    return e ? e->Count : 0;
}

uint32_t TTiffDecoder::GetTagData(uint16_t TagId, std::vector<uint8_t>* Buffer) {
    const TIfdEntry& e = RequireTag(TagId);
    // With no buffer only the count is returned, and nothing is read from the stream.
    if (!Buffer) return e.Count;
    // For example, 3 SHORTs need 6 bytes and are read from the offset, while 2 SHORTs fit the
    // 4-byte field.
    uint64_t bytes = uint64_t(e.Count) * std::max<uint32_t>(1, TypeSize(e.Type));
    if (bytes <= 4) {
        // Raw keeps the file's byte order, so callers decode these bytes as they would decode data
        // read from the stream.
        Buffer->assign(e.Raw, e.Raw + bytes);
        return e.Count;
    }
    int64_t at = FStartPosition + e.Value;
    // Refuse counts the stream cannot hold before reserving memory for them.
    if (at + int64_t(bytes) > FStream.Size()) throw EReadError(_("Stream read error"));
    Buffer->resize(size_t(bytes));
    FStream.SetPosition(at);
    FStream.ReadBuffer(Buffer->data(), int64_t(bytes));
    return e.Count;
}

std::vector<uint32_t> TTiffDecoder::GetTagValues(uint16_t TagId) {
    const TIfdEntry& e = RequireTag(TagId);
    uint32_t size = TypeSize(e.Type);
    // The type is checked before GetTagData, so a tag of another type is refused without reading
    // its data.
    if (e.Type != kTypeByte && e.Type != kTypeShort && e.Type != kTypeLong)
        throw EVadareduError(Format("TIFF Tag %d does not hold integer values", int(TagId)));
    std::vector<uint8_t> data;
    GetTagData(TagId, &data);
    std::vector<uint32_t> values(e.Count);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint8_t* p = &data[i * size];
        // Each value is decoded from its own width in the file's byte order.
        values[i] = size == 1 ? p[0] : size == 2 ? Get16(p) : Get32(p);
    }
    return values;
}

}  // namespace tessarin
