/*
 * Opens a shared library once, on the first symbol lookup, and resolves C functions from it by
 * name; the open attempt and its error message are made once and reused by every later call.
 */
#include "image/lazy_library.h"

#include <dlfcn.h>

#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

namespace tessarin {

void* TLazyLibrary::Symbol(const char* Name) {
    std::call_once(FOpened, [this] {
        FHandle = ::dlopen(FSoName, RTLD_NOW | RTLD_LOCAL);
        if (FHandle) return;
        const char* error = ::dlerror();
        FError =
            Format(FPlace == plOwnModule ? _("Cannot load %s: %s (it comes with tessarin and needs the package %s)")
                                         : _("Cannot load %s: %s (install the package %s)"),
                   FSoName, error ? error : _("unknown error"), FPackage);
    });
    // A failed open is never retried: every later lookup throws the same kept message.
    if (!FHandle) throw EVadareduError(FError);
    ::dlerror();
    void* address = ::dlsym(FHandle, Name);
    if (!address) throw EVadareduError(Format(_("Cannot load %s: it has no function %s"), FSoName, Name));
    return address;
}

bool TLazyLibrary::Loaded() const { return FHandle != nullptr; }

}  // namespace tessarin
