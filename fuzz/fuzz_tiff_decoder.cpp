// Feeds arbitrary bytes to the TIFF directory decoder used for Group 4 strips.
#include <cstddef>
#include <cstdint>

#include "formats/tiff_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace tessarin;
    TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
    TTiffDecoder decoder(stream);
    // Data the decoder does not accept ends the run at once.
    if (!decoder.IsValidData()) return 0;
    decoder.PagesCount();
    // Up to three pages are tried; the first page that cannot be selected ends the loop.
    for (int page = 0; page < 3; ++page) {
        try {
            decoder.SelectPage(page);
        } catch (const std::exception&) {
            break;
        }
        // The loop runs over a copy of the directory, so it does not depend on the decoder's own
        // list staying put while tags are read.
        for (const TTiffDecoder::TIfdEntry& e : std::vector<TTiffDecoder::TIfdEntry>(decoder.CurrentIFD())) {
            try {
                decoder.GetTagPosition(e.Tag);
                decoder.GetTagSize(e.Tag);
                std::vector<uint8_t> data;
                // Tag data is fetched only for counts below 1048576, so a huge claimed count is
                // not turned into one huge buffer.
                if (uint64_t(e.Count) < (1u << 20)) decoder.GetTagData(e.Tag, &data);
                decoder.GetTagValues(e.Tag);
            } catch (const std::exception&) {
            }
        }
    }
    return 0;
}
