// A module as a build of the program with interface number kTessarinModuleAbi + ABI_SHIFT makes
// it; its interface object is an int holding 42. Without ABI_SHIFT it has no entry at all.
#include "image/module_abi.h"

#ifdef ABI_SHIFT
namespace {
int gAnswer = 42;
}

extern "C" void* TessarinModule(int ProgramAbi, int* ModuleAbi) {
    *ModuleAbi = tessarin::kTessarinModuleAbi + ABI_SHIFT;
    return ProgramAbi == *ModuleAbi ? &gAnswer : nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int NotTheEntry() { return 42; }
#endif
