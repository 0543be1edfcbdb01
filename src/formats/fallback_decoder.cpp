#include "formats/fallback_decoder.h"

#include <mutex>

#include "image/dib_graphic.h"

namespace tessarin {

namespace {

std::mutex& FallbackLock() {
    static std::mutex lock;
    return lock;
}

TFallbackDecoder& Fallback() {
    static TFallbackDecoder decoder;
    return decoder;
}

}  // namespace

void SetFallbackDecoder(TFallbackDecoder Decoder) {
    std::lock_guard<std::mutex> guard(FallbackLock());
    Fallback() = std::move(Decoder);
}

bool DecodeWithFallback(TStream& Stream, TDibGraphic& Target) {
    // The lock guards the setting only: decoders run side by side (-j of the command line tool).
    TFallbackDecoder decoder;
    {
        std::lock_guard<std::mutex> guard(FallbackLock());
        decoder = Fallback();
    }
    if (!decoder) return false;
    TDibGraphic decoded;
    if (!decoder(Stream, decoded) || decoded.IsEmpty()) return false;
    Target.Assign(&decoded);
    return true;
}

}  // namespace tessarin
