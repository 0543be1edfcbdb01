// Packed DIB exchange: the hook through which the file format layer lends the image layer its
// BMP reader (the image layer must not depend on the codecs).
#pragma once

#include <functional>

#include "image/dib_graphic.h"

namespace tessarin {

// Decodes the BMP file at the stream's position into Target; raises on failure.
using TBmpStreamDecoder = std::function<void(TStream& Stream, TDibGraphic& Target)>;

// Installed by RegisterCoreFormats; used for packed DIBs that are not plain 1, 4, 8 or 24-bit rows.
void SetBmpStreamDecoder(TBmpStreamDecoder Decoder);
bool HaveBmpStreamDecoder();

// A BMP header's pixels per metre as dots per inch (0: none given or out of range).
uint16_t DpiFromPelsPerMetre(int32_t PelsPerMetre);

}  // namespace tessarin
