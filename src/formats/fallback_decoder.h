// The fallback decoder: a reader the program installs for pictures the codecs here refuse (a
// BMP, JPEG, PNG, TIFF or GIF that FreeImage rejects) and for formats nobody registered. The
// core has none of its own.
#pragma once

#include <functional>

namespace tessarin {

class TDibGraphic;
class TStream;

// Gets the stream at the picture's first byte; returns true when it filled Target, false for a
// stream it does not know. It may raise EVadareduError for a picture it knows but cannot read.
using TFallbackDecoder = std::function<bool(TStream& Stream, TDibGraphic& Target)>;
void SetFallbackDecoder(TFallbackDecoder Decoder);

// Runs the installed decoder, which may run on several threads at once; false when there is
// none or it declined.
bool DecodeWithFallback(TStream& Stream, TDibGraphic& Target);

}  // namespace tessarin
