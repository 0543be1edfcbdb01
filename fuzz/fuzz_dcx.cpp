// Feeds arbitrary bytes to the DCX reader: page count, page loads and an append.
#include <cstddef>
#include <cstdint>

#include "formats/dcx_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace tessarin;
    std::vector<uint8_t> bytes(Data, Data + Size);
    try {
        TMemoryStream stream(bytes);
        TDcxGraphic reader;
        int32_t count = reader.GetImageCount(stream);
        // Every page of a well-formed table, but only a few of a huge one.
        for (int32_t n = 1; n <= count && n <= 4; ++n) {
            TDcxGraphic page;
            stream.SetPosition(0);
            try {
                page.SingleLoadFromStream(stream, n);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    try {
        TMemoryStream stream(bytes);
        TDcxGraphic page;
        page.NewImage(3, 2, ifTrueColor, nullptr, 0, 0);
        page.AppendToStream(stream);
    } catch (const std::exception&) {
    }
    return 0;
}
