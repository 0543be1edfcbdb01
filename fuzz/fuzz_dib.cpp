// Fuzz target: importing packed DIBs (the scanner's and the clipboard's form of a picture).
#include <cstdlib>

#include "formats/register_formats.h"
#include "image/dib_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static bool registered = (tessarin::RegisterCoreFormats(), true);
    (void)registered;
    tessarin::TDibGraphic graphic;
    graphic.NewImage(3, 2, tessarin::ifColor16, nullptr, 0, 0);
    try {
        graphic.AssignFromDIBHandle(tessarin::TDibHandle(Data, Data + Size));
    } catch (const std::exception&) {
        if (graphic.Width() != 3 || graphic.ImageFormat() != tessarin::ifColor16) std::abort();
    }
    return 0;
}
