// Feeds arbitrary bytes to the PCX reader.
#include <cstddef>
#include <cstdint>

#include "formats/pcx_graphic.h"

namespace {

// Pictures above this many pixels are skipped: they only measure the allocator.
constexpr uint64_t kMaxPixels = 1u << 20;

// Reads the little-endian 16-bit word at p: the bytes 0x34, 0x12 give 0x1234.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // Only inputs that hold a full 128-byte header are measured, and shorter ones go straight to
    // the reader. Width and height are corner differences plus one, so corners 0 and 1023 give
    // 1024. A picture over 1048576 pixels is skipped, and so is one whose row bytes times height
    // pass four times that.
    if (Size >= 128) {
        int64_t w = int64_t(Le16(Data + 8)) - Le16(Data + 4) + 1;
        int64_t h = int64_t(Le16(Data + 10)) - Le16(Data + 6) + 1;
        uint64_t line = uint64_t(Data[65]) * Le16(Data + 66);
        if (w > 0 && h > 0 && (uint64_t(w) * uint64_t(h) > kMaxPixels || line * uint64_t(h) > 4 * kMaxPixels))
            return 0;
    }
    tessarin::TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
    try {
        // The call runs, but its answer does not decide whether loading is tried.
        if (tessarin::TPcxGraphic::CanRead(stream)) {}
        tessarin::TPcxGraphic picture;
        picture.SingleLoadFromStream(stream, 1);
        // A picture that loaded is also saved, so the writer sees whatever the reader produced.
        if (!picture.IsEmpty()) {
            tessarin::TMemoryStream out;
            picture.SaveToStream(out);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
