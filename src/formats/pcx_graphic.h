// ZSoft PC Paintbrush pictures: reads 1, 4 (one or four planes), 8 and 24-bit files, writes 24-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/dib_graphic.h"

namespace tessarin {

class TPcxGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TPcxGraphic, TDibGraphic)

    static bool CanRead(TStream& Stream);
    static std::string PrimaryFileExt() { return "pcx"; }

    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    void SaveToStream(TStream& Stream) override;
};

constexpr int kPcxHeaderSize = 128;

// Run-length encodes one plane of one row and appends it to Out.
void PcxEncodeLine(const uint8_t* Data, size_t Count, std::vector<uint8_t>& Out);

// Decodes run-length data into Dest (exactly DestSize bytes are room); stops when Dest is full
// or the data ends. Returns the number of bytes produced; Consumed gets the bytes of Data used.
size_t PcxDecode(const uint8_t* Data, size_t Count, uint8_t* Dest, size_t DestSize, size_t* Consumed = nullptr);

}  // namespace tessarin
