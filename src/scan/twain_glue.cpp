/*
 * Routes each application call through the manager's entry point and moves single capability
 * values through one-value containers. TwainCall keeps the raw result and, on anything but
 * success, reads the status to decide; SetCapabilityOneValue frees its container after the call
 * whatever the source answered.
 */
#include "scan/twain_glue.h"

#include "scan/twain_memory.h"

namespace tessarin {

bool TwainCall(TTwainData& Data, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData,
               TW_UINT16* Result) {
    // Without a loaded manager nothing is called and Result reads TWRC_FAILURE.
    if (!Data.DSMEntry) {
        if (Result) *Result = TWRC_FAILURE;
        return false;
    }
    const TW_UINT16 rc = Data.DSMEntry(&Data.AppId, Dest, DG, DAT, MSG, pData);
    if (Result) *Result = rc;
    if (rc == TWRC_SUCCESS) return true;
    TW_STATUS status{};
    Data.DSMEntry(&Data.AppId, Dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return rc == TWRC_CHECKSTATUS && status.ConditionCode == TWCC_SUCCESS;
}

void SetCapabilityOneValue(TTwainData& Data, TW_UINT16 Cap, TW_UINT16 ItemType, TW_UINT32 Item) {
    TW_CAPABILITY cap{};
    cap.Cap = Cap;
    cap.ConType = TWON_ONEVALUE;
    cap.hContainer = TwainAlloc(sizeof(TW_ONEVALUE));
    if (!cap.hContainer) throw EOutOfResources();
    auto* one = static_cast<TW_ONEVALUE*>(cap.hContainer);
    one->ItemType = ItemType;
    one->Item = Item;
    TwainCall(Data, &Data.SourceId, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    TwainFree(cap.hContainer);
}

bool GetCapabilityOneValue(TTwainData& Data, TW_UINT16 Cap, TW_ONEVALUE& Value) {
    TW_CAPABILITY cap{};
    cap.Cap = Cap;
    cap.ConType = TWON_DONTCARE16;
    const bool ok = TwainCall(Data, &Data.SourceId, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap);
    // A failed call or an empty container gives false; an answer of another container type is
    // freed and leaves Value unchanged.
    if (!ok || !cap.hContainer) return false;
    const bool one = cap.ConType == TWON_ONEVALUE;
    if (one) Value = *static_cast<TW_ONEVALUE*>(cap.hContainer);
    TwainFree(cap.hContainer);
    return one;
}

}  // namespace tessarin
