#include "image/lazy_library.h"

#include <dlfcn.h>

#include "image/errors.h"

namespace tessarin {

void* TLazyLibrary::Symbol(const char* Name) {
    std::call_once(FOpened, [this] {
        FHandle = ::dlopen(FSoName, RTLD_NOW | RTLD_LOCAL);
        if (FHandle) return;
        const char* error = ::dlerror();
        FError = std::string("Cannot load ") + FSoName + ": " + (error ? error : "unknown error");
        FError += FPlace == plOwnModule
                      ? std::string(" (it comes with tessarin and needs the package ") + FPackage + ")"
                      : std::string(" (install the package ") + FPackage + ")";
    });
    if (!FHandle) throw EVadareduError(FError);
    ::dlerror();
    void* address = ::dlsym(FHandle, Name);
    if (!address) throw EVadareduError(std::string("Cannot load ") + FSoName + ": it has no function " + Name);
    return address;
}

bool TLazyLibrary::Loaded() const { return FHandle != nullptr; }

}  // namespace tessarin
