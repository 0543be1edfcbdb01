#include "image/lazy_library.h"

#include <dlfcn.h>

#include <filesystem>

#include "image/errors.h"
#include "image/files.h"

namespace tessarin {

namespace {

std::string OwnModulePath(const char* FileName) {
    namespace fs = std::filesystem;
    const std::string program = ProgramFolder();
    if (program.empty()) return {};
    const fs::path folder(program);
    std::error_code error;
    for (const fs::path& candidate :
         {folder / TESSARIN_MODULE_DIR_FROM_PROGRAMS / FileName, folder / FileName, folder.parent_path() / FileName})
        if (fs::is_regular_file(candidate, error)) return candidate.string();
    return {};
}

}  // namespace

void* TLazyLibrary::Symbol(const char* Name) {
    std::call_once(FOpened, [this] {
        const std::string path = FPlace == plOwnModule ? OwnModulePath(FSoName) : std::string(FSoName);
        if (path.empty()) {
            FError = std::string("Cannot load ") + FSoName + ": it is not installed beside the program";
            return;
        }
        FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!FHandle) {
            const char* error = ::dlerror();
            FError = std::string("Cannot load ") + FSoName + ": " + (error ? error : "unknown error");
        }
    });
    if (!FHandle) throw EVadareduError(FError);
    ::dlerror();
    void* address = ::dlsym(FHandle, Name);
    if (!address) throw EVadareduError(std::string("Cannot load ") + FSoName + ": it has no function " + Name);
    return address;
}

bool TLazyLibrary::Loaded() const { return FHandle != nullptr; }

}  // namespace tessarin
