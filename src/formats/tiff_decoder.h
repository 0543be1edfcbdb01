// Reads just enough of a TIFF file to find a page's tags and data: the header, the chain of
// directories and the entries of one directory.
#pragma once

#include <cstdint>
#include <vector>

#include "image/stream.h"

namespace tessarin {

class TTiffDecoder {
public:
    struct TIfdEntry {
        uint16_t Tag = 0;
        uint16_t Type = 0;
        uint32_t Count = 0;
        uint32_t Value = 0;   // value or offset in host byte order (a single SHORT as its own value)
        uint8_t Raw[4] = {};  // the field as stored, for values that fit in it
    };

    // Remembers the stream's position as the start of the TIFF data and reads the header.
    explicit TTiffDecoder(TStream& SourceStream);

    // True for the byte-order marks "II" and "MM".
    bool IsValidData() const;
    // Reads directory PageIndex (from 0); raises "Invalid TIFF Page Number" when there is none.
    void SelectPage(int PageIndex);
    // Number of directories in the chain.
    int PagesCount();

    // The value-or-offset field of a tag of the selected directory; raises "TIFF Tag Not Found: %d".
    uint32_t GetTagPosition(uint16_t TagId) const;
    // The tag's count of values, 0 when absent.
    uint32_t GetTagSize(uint16_t TagId) const;
    // Reads the tag's data (count values of its type) into Buffer when given; returns the count.
    uint32_t GetTagData(uint16_t TagId, std::vector<uint8_t>* Buffer);
    // The values of a BYTE, SHORT or LONG tag.
    std::vector<uint32_t> GetTagValues(uint16_t TagId);

    int64_t StartPosition() const { return FStartPosition; }
    const std::vector<TIfdEntry>& CurrentIFD() const { return FCurrentIFD; }

private:
    const TIfdEntry* FindTag(uint16_t TagId) const;
    const TIfdEntry& RequireTag(uint16_t TagId) const;
    uint16_t Get16(const uint8_t* p) const;
    uint32_t Get32(const uint8_t* p) const;
    // Offsets of the directories in chain order, stopping at 0, at a directory seen before or
    // at one that cannot be read; at most Limit of them.
    std::vector<uint32_t> DirectoryChain(size_t Limit);

    uint8_t FHeader[8] = {};
    TStream& FStream;
    int64_t FStartPosition = 0;
    bool FNeedToSwap = false;
    uint32_t FFirstIFD = 0;
    int FPagesCount = 0;
    std::vector<TIfdEntry> FCurrentIFD;
    int FCurrentTagCounter = 0;
};

}  // namespace tessarin
