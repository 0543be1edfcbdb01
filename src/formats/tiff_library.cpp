/*
 * Opens the TIFF module on first use and keeps the function table its entry returns for every
 * later call.
 */
#include "formats/tiff_library.h"

#include "image/lazy_library.h"

namespace tessarin {

const TTiffLibrary& TiffLibrary() {
    static TLazyLibrary module(kTiffModuleName, "libtiff6", TLazyLibrary::plOwnModule);
    static const TTiffLibrary& library = *module.Function<TTiffLibraryFunction>(kTiffLibraryFunctionName)();
    return library;
}

}  // namespace tessarin
