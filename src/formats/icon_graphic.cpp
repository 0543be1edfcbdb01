#include "formats/icon_graphic.h"

#include <cstring>

#include "formats/freeimage_bridge.h"

namespace tessarin {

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

void TIconGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    TDibGraphic icon;
    icon.SetBackgroundColor(BackgroundColor());
    icon.SetOverwriteFileBackground(true);
    if (OnReadWriteProgress) OnReadWriteProgress(this, 0);
    FreeImageLoadFromStream(Stream, FIF_ICO, ImageToLoad, nullptr, nullptr, icon, 0);
    if (OnReadWriteProgress) OnReadWriteProgress(this, 95);
    std::unique_ptr<TDibGraphic> rgb = ConvertForSave(icon, ifTrueColor);
    NewImage(rgb->Width(), rgb->Height(), ifTrueColor, nullptr, rgb->XDotsPerInch(), rgb->YDotsPerInch());
    std::memcpy(Bits(), rgb->Bits(), ImageSize());
    if (OnReadWriteProgress) OnReadWriteProgress(this, 100);
}

void TIconGraphic::SaveToStream(TStream& Stream) {
    FreeImageSaveToStream(*this, Stream, FIF_ICO, nullptr, ifTrueColor, FormatBit(ifTrueColor), 0);
}

}  // namespace tessarin
