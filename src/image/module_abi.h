// The one entry of our modules (libtessarin-*.so). A module exports only TessarinModule: it
// stores the interface number it was built with into *ModuleAbi and returns its subsystem's
// interface object (an abstract C++ class) when the program's number is the same, else nullptr.
// Modules and programs share C++ classes, so a module of another build must be refused, not used.
#pragma once

namespace tessarin {

// Raised by hand whenever the interface of any module changes (a class, a function, a layout).
inline constexpr int kTessarinModuleAbi = 1;

// What a module's TessarinModule returns for Interface, which lives as long as the program.
template <class TInterface>
void* ModuleInterface(int ProgramAbi, int* ModuleAbi, TInterface& Interface) {
    *ModuleAbi = kTessarinModuleAbi;
    return ProgramAbi == kTessarinModuleAbi ? static_cast<void*>(&Interface) : nullptr;
}

inline constexpr const char* kModuleEntryName = "TessarinModule";
using TModuleEntry = void* (*)(int ProgramAbi, int* ModuleAbi);

}  // namespace tessarin

// Declared here, so that a module's definition is checked against it.
extern "C" __attribute__((visibility("default"))) void* TessarinModule(int ProgramAbi, int* ModuleAbi);
