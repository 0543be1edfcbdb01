// libtessarin-sane.so: SANE's functions for the scan core, which opens this module on its first scan.
#include "scan/sane_library.h"

namespace {

// Each field points at the SANE function of the same name. The table has static storage, so the
// pointer returned below stays valid while the module is loaded.
const tessarin::TSaneLibrary kLibrary{.Init = &::sane_init,
                                      .Exit = &::sane_exit,
                                      .GetDevices = &::sane_get_devices,
                                      .Open = &::sane_open,
                                      .Close = &::sane_close,
                                      .GetOptionDescriptor = &::sane_get_option_descriptor,
                                      .ControlOption = &::sane_control_option,
                                      .GetParameters = &::sane_get_parameters,
                                      .Start = &::sane_start,
                                      .Read = &::sane_read,
                                      .Cancel = &::sane_cancel,
                                      .StrStatus = &::sane_strstatus};

}  // namespace

// C linkage and default visibility let the loader find this function by its plain name.
extern "C" __attribute__((visibility("default"))) const tessarin::TSaneLibrary* TessarinSaneLibrary() {
    // Compilation fails if this function's type stops matching TSaneLibraryFunction.
    [[maybe_unused]] constexpr tessarin::TSaneLibraryFunction checked = &TessarinSaneLibrary;
    return &kLibrary;
}
