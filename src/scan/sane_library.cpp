// SANE, opened when the first scan command needs it (see image/lazy_library.h). Every function
// the scan layer calls is defined here with SANE's own declaration.
#include <sane/sane.h>

#include "image/lazy_library.h"

namespace {

tessarin::TLazyLibrary gSane(TESSARIN_SANE_SONAME);

}  // namespace

#define LAZY_SANE(Name, ...) TESSARIN_LAZY_CALL(gSane, Name, __VA_ARGS__)

SANE_Status sane_init(SANE_Int* Version, SANE_Auth_Callback Authorize) LAZY_SANE(sane_init, Version, Authorize)
void sane_exit(void) TESSARIN_LAZY_CALL(gSane, sane_exit)
SANE_Status sane_get_devices(const SANE_Device*** Devices, SANE_Bool LocalOnly) LAZY_SANE(sane_get_devices, Devices, LocalOnly)
SANE_Status sane_open(SANE_String_Const Name, SANE_Handle* Handle) LAZY_SANE(sane_open, Name, Handle)
void sane_close(SANE_Handle Handle) LAZY_SANE(sane_close, Handle)
const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle Handle, SANE_Int Option)
    LAZY_SANE(sane_get_option_descriptor, Handle, Option)
SANE_Status sane_control_option(SANE_Handle Handle, SANE_Int Option, SANE_Action Action, void* Value, SANE_Int* Info)
    LAZY_SANE(sane_control_option, Handle, Option, Action, Value, Info)
SANE_Status sane_get_parameters(SANE_Handle Handle, SANE_Parameters* Parameters) LAZY_SANE(sane_get_parameters, Handle, Parameters)
SANE_Status sane_start(SANE_Handle Handle) LAZY_SANE(sane_start, Handle)
SANE_Status sane_read(SANE_Handle Handle, SANE_Byte* Data, SANE_Int MaxLength, SANE_Int* Length)
    LAZY_SANE(sane_read, Handle, Data, MaxLength, Length)
void sane_cancel(SANE_Handle Handle) LAZY_SANE(sane_cancel, Handle)
SANE_String_Const sane_strstatus(SANE_Status Status) LAZY_SANE(sane_strstatus, Status)
