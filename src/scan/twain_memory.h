// The memory blocks that cross DSM_Entry: capability containers (malloc'd, freed by the receiver
// with TwainFree) and natively transferred pages (a packed DIB the application takes over).
#pragma once

#include <cstdlib>
#include <memory>

#include "image/dib_graphic.h"
#include "scan/twain.h"

namespace tessarin {

// A zeroed block of Size bytes; null when memory is short.
inline TW_HANDLE TwainAlloc(size_t Size) { return std::calloc(1, Size); }
inline void TwainFree(TW_HANDLE Handle) { std::free(Handle); }

inline TW_HANDLE MakeNativeImage(TDibHandle Dib) { return new TDibHandle(std::move(Dib)); }
inline std::unique_ptr<TDibHandle> TakeNativeImage(TW_HANDLE Handle) {
    return std::unique_ptr<TDibHandle>(static_cast<TDibHandle*>(Handle));
}

// TW_FIX32 inside a one-value item and as a number.
inline TW_FIX32 Fix32FromItem(TW_UINT32 Item) { return TW_FIX32{TW_INT16(Item & 0xFFFF), TW_UINT16(Item >> 16)}; }
inline TW_UINT32 ItemFromFix32(TW_FIX32 Value) { return TW_UINT32(TW_UINT16(Value.Whole)) | (TW_UINT32(Value.Frac) << 16); }
inline float Fix32ToFloat(TW_FIX32 Value) { return float(Value.Whole) + float(Value.Frac) / 65536.0f; }

}  // namespace tessarin
