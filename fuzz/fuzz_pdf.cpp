// Feeds arbitrary bytes to the PDF reader (poppler): page count, document information and a
// page rendered at a low resolution must load or fail with an exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/pdf_graphic.h"

// What fontconfig keeps for the whole process under poppler is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace tessarin;
    TPdfGraphic graphic;
    graphic.NewImage(3, 2, ifColor16, nullptr, 0, 0);
    // A low resolution keeps pages small: the parser is under test, not the rasteriser's speed.
    graphic.SetRenderDPI(9);
    TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
    try {
        graphic.GetImageCount(stream);
        stream.SetPosition(0);
        graphic.SingleLoadFromStream(stream, 1);
    } catch (const std::exception&) {
        if (graphic.Width() != 3 || graphic.Height() != 2 || graphic.ImageFormat() != ifColor16) std::abort();
    }
    return 0;
}
