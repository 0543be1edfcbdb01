// Multipage PCX container: a magic number, a table of page offsets ended by 0, then PCX pages.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "formats/pcx_graphic.h"

namespace tessarin {

class EDcxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr uint32_t kDcxMagic = 987654321;  // 0x3ADE68B1
// Files we write hold a table of this many entries, so the first page starts at 4100.
constexpr int kDcxTableEntries = 1024;
constexpr int64_t kDcxHeaderSize = 4 + 4 * kDcxTableEntries;

class TDcxGraphic : public TPcxGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TDcxGraphic, TPcxGraphic)

    static bool CanRead(TStream& Stream);
    static std::string PrimaryFileExt() { return "dcx"; }

    int32_t GetImageCount(TStream& Stream) override;
    using TDibGraphic::GetImageCount;
    // Loads page ImageToLoad (from 1); the stream stands at the magic number.
    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    void SaveToStream(TStream& Stream) override;
    void AppendToStream(TStream& Stream) override;
};

}  // namespace tessarin
