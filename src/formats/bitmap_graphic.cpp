#include "formats/bitmap_graphic.h"

#include <cstring>

#include "formats/freeimage_bridge.h"

namespace tessarin {

bool TBitmapGraphic::CanRead(TStream& Stream) {
    int64_t pos = Stream.Position();
    char sig[2] = {};
    int64_t got = Stream.Read(sig, 2);
    Stream.SetPosition(pos);
    return got == 2 && sig[0] == 'B' && sig[1] == 'M';
}

void TBitmapGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    FreeImageLoadFromStream(Stream, FIF_BMP, ImageToLoad, nullptr, nullptr, *this, 0);
}

void TBitmapGraphic::SaveToStream(TStream& Stream) {
    if (IsEmpty()) throw EVadareduError("Graphic is empty");
    auto progress = [this](int p) {
        if (OnReadWriteProgress) OnReadWriteProgress(this, uint8_t(p));
    };
    progress(0);
    const uint32_t paletteBytes = ImageFormat() == ifTrueColor ? 0 : 4u * Palette().palNumEntries;
    const uint64_t fileSize = uint64_t(paletteBytes) + ImageSize() + 54;
    if (fileSize > UINT32_MAX) throw EVadareduError("Picture too large for a BMP file");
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
