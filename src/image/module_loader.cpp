#include "image/module_loader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "image/errors.h"
#include "image/messages.h"
#include "image/module_abi.h"
#include "image/string_format.h"

namespace tessarin {

namespace {

std::string LoadError(const char* FileName, const char* Package) {
    const char* error = ::dlerror();
    return Format(_("Cannot load %s: %s (it comes with tessarin and needs the package %s)"), FileName,
                  error ? error : _("unknown error"), Package);
}

}  // namespace

void* OpenModuleInterface(const char* FileName, const char* Package) {
    static std::mutex lock;
    static std::map<std::string, void*> opened;
    const std::lock_guard guard(lock);
    if (const auto found = opened.find(FileName); found != opened.end()) return found->second;

    // A handle that is not used is still kept: closing a library that may have started threads
    // or registered handlers is not safe, and opening it again returns the same handle.
    void* handle = ::dlopen(FileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw EVadareduError(LoadError(FileName, Package));
    ::dlerror();
    const auto entry = reinterpret_cast<TModuleEntry>(::dlsym(handle, kModuleEntryName));
    if (!entry) throw EVadareduError(Format(_("Cannot load %s: it has no function %s"), FileName, kModuleEntryName));
    int moduleAbi = 0;
    void* const object = entry(kTessarinModuleAbi, &moduleAbi);
    if (moduleAbi != kTessarinModuleAbi || !object)
        throw EVadareduError(Format(_("%s was built for module interface %d, this program needs %d"), FileName,
                                    moduleAbi, kTessarinModuleAbi));
    opened.emplace(FileName, object);
    return object;
}

}  // namespace tessarin
