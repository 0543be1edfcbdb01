/*
 * Loads the SANE module on the first call and returns that same object to every later call.
 */
#include "image/module_loader.h"
#include "scan/scanner_session.h"

namespace tessarin {

TScannerSystem& ScannerSystem() {
    static TScannerSystem& system = OpenModule<TScannerSystem>(kSaneModuleName, "libsane1");
    return system;
}

}  // namespace tessarin
