/*
 * Opens the module once through function-local statics and keeps the table its entry function
 * returns for every later call.
 */
#include "scan/sane_library.h"

#include "image/lazy_library.h"

namespace tessarin {

const TSaneLibrary& SaneLibrary() {
    static TLazyLibrary module(kSaneModuleName, "libsane1", TLazyLibrary::plOwnModule);
    static const TSaneLibrary& library = *module.Function<TSaneLibraryFunction>(kSaneLibraryFunctionName)();
    return library;
}

}  // namespace tessarin
