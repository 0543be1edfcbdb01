// Fuzz target: loading ico files.
#include "formats/icon_graphic.h"
#include "fuzz_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    return tessarin::fuzz::LoadOne<tessarin::TIconGraphic>(Data, Size);
}
