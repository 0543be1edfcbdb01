// Fuzz target: loading TIFF files, page count and further pages.
#include "formats/tiff_graphic.h"
#include "fuzz_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    return tessarin::fuzz::LoadOne<tessarin::TTiffGraphic>(Data, Size, /*AllPages=*/true);
}
