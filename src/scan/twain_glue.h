// The application's side of TWAIN: the data it keeps about the manager and the open source,
// the one routine every call goes through, and setting one-value capabilities.
#pragma once

#include <memory>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/pixel_types.h"
#include "scan/sane_source_manager.h"
#include "scan/twain.h"

namespace tessarin {

class EScannerError : public EVadareduError {
public:
    using EVadareduError::EVadareduError;
};
class ETwainError : public EVadareduError {
public:
    using EVadareduError::EVadareduError;
};

struct TTwainData {
    std::unique_ptr<TSaneSourceManager> DllHandle;  // the loaded manager; none while not loaded
    TDSM_Entry DSMEntry = nullptr;
    TW_HANDLE ParentHandle = nullptr;  // what the manager's and the sources' dialogs belong to
    TW_IDENTITY AppId{};
    TW_IDENTITY SourceId{};  // Id 0 while no source is open
    bool ShowUI = true;
    uint16_t XDpi = 200;
    uint16_t YDpi = 200;
    TImageFormat ImageFormat = ifBlackWhite;
};

// One call of DSM_Entry from the application (to the manager when Dest is null). It succeeded when
// the result is TWRC_SUCCESS, or TWRC_CHECKSTATUS with condition TWCC_SUCCESS; Result receives the
// raw result code.
bool TwainCall(TTwainData& Data, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData,
               TW_UINT16* Result = nullptr);

// Sets a one-value capability of the open source; a source that rejects it keeps its own value.
// Raises EOutOfResources when the container cannot be allocated.
void SetCapabilityOneValue(TTwainData& Data, TW_UINT16 Cap, TW_UINT16 ItemType, TW_UINT32 Item);
// Reads a capability's current one value; false when the source does not answer with one.
bool GetCapabilityOneValue(TTwainData& Data, TW_UINT16 Cap, TW_ONEVALUE& Value);

// A whole number as TW_FIX32 in a one-value item (fraction 0).
inline TW_UINT32 Fix32Item(int Value) { return TW_UINT32(TW_UINT16(TW_INT16(Value))); }

}  // namespace tessarin
