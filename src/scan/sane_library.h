// SANE's functions. libsane and what it loads in turn (libusb, libxml2, ICU) live in a module of
// our own (libtessarin-sane.so) that is opened with the first scan, so that no program start pays
// for them. The module hands out this table; nothing else crosses.
#pragma once

#include <sane/sane.h>

namespace tessarin {

struct TSaneLibrary {
    decltype(&::sane_init) Init;
    decltype(&::sane_exit) Exit;
    decltype(&::sane_get_devices) GetDevices;
    decltype(&::sane_open) Open;
    decltype(&::sane_close) Close;
    decltype(&::sane_get_option_descriptor) GetOptionDescriptor;
    decltype(&::sane_control_option) ControlOption;
    decltype(&::sane_get_parameters) GetParameters;
    decltype(&::sane_start) Start;
    decltype(&::sane_read) Read;
    decltype(&::sane_cancel) Cancel;
    decltype(&::sane_strstatus) StrStatus;
};

// The module's entry.
using TSaneLibraryFunction = const TSaneLibrary* (*)();
inline constexpr const char* kSaneModuleName = "libtessarin-sane.so";
inline constexpr const char* kSaneLibraryFunctionName = "TessarinSaneLibrary";

// The functions, opening the module on the first call; raises EVadareduError naming the module
// and the package when it cannot be loaded (and tries again on the next call).
const TSaneLibrary& SaneLibrary();

}  // namespace tessarin
