/*
 * Drives one scanner through protocol calls made by TwainCall and DSM_Entry against a manager
 * loaded by TSaneSourceManager::Load. OpenSourceManager loads it once, lists the sources into
 * FScanners and selects the manager's default. Acquire, or OpenSource followed by
 * AcquireWithSourceOpen, opens the chosen source by product name, sets its capabilities, enables
 * it and runs MessageLoop, which waits for a transfer; TransferLoop hands each page to
 * AcquireEvent. Everything the calls share lives in FTwainData, and only one TScanner may exist at
 * a time.
 */
#include "scan/scanner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "image/messages.h"
#include "scan/scan_platform.h"
#include "scan/twain_memory.h"

namespace tessarin {

namespace {

// Set by the constructor and cleared by the destructor, so that at most one TScanner lives at
// once.
std::atomic<bool> gScannerExists{false};

// At most 32 characters are copied and the rest is zeroed, so the 34-byte field always ends in a
// zero.
void CopyStr32(char (&Target)[34], const char* Text) {
    std::memset(Target, 0, sizeof(Target));
    std::strncpy(Target, Text, 32);
}

// Reads at most 32 characters, so a field without a terminator still gives a bounded string.
std::string Str32(const char (&Text)[34]) { return std::string(Text, strnlen(Text, 32)); }

const char* const kNoManager =
    N_("Unable to load TWAIN data source manager. Download from, http://www.sane-project.org/");
const char* const kNotOpen = N_("TWAIN source must be open; OpenSource not called");

}  // namespace

TScanner::TScanner() {
    // exchange tests and sets in one step, so two constructors on different threads cannot both
    // pass.
    if (gScannerExists.exchange(true)) throw EScannerError(_("Only one scanner object is permitted"));
    // Marks this object as the one holding the flag, which the destructor then clears.
    FCreated = true;
    TW_IDENTITY& app = FTwainData.AppId;
    app.Id = 0;
    app.Version.MajorNum = 1;
    app.Version.MinorNum = 0;
    app.Version.Language = TWLG_ENGLISH;
    app.Version.Country = TWCY_USA;
    CopyStr32(app.Version.Info, "3.00");
    app.ProtocolMajor = 1;
    app.ProtocolMinor = 5;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyStr32(app.Manufacturer, "Tessarin");
    CopyStr32(app.ProductFamily, "Tessarin");
    CopyStr32(app.ProductName, "Tessarin");
}

TScanner::~TScanner() {
    // A failing close is swallowed because a destructor must not throw; the manager is closed
    // either way.
    try {
        if (SourceOpen()) CloseSource();
    } catch (...) {
    }
    CloseSourceManager();
    if (FCreated) gScannerExists = false;
}

void TScanner::SetScannerIndex(int Value) {
    // An out-of-range index is ignored. A new scanner drops the cached physical size, so it is
    // read again from the new source.
    if (Value < 0 || Value >= int(FScanners.size())) return;
    FScannerIndex = Value;
    FPhysicalWidth = FPhysicalHeight = 0;
}

// For example, 1500 becomes 1000 and -2000 becomes -1000.
void TScanner::SetContrast(int Value) { FContrast = std::clamp(Value, -1000, 1000); }
void TScanner::SetBrightness(int Value) { FBrightness = std::clamp(Value, -1000, 1000); }
void TScanner::SetThreshold(int Value) { FThreshold = std::clamp(Value, 0, 255); }
void TScanner::SetBitDepthReduction(uint16_t Value) {
    // Values above 3 are ignored rather than clamped.
    if (Value <= 3) FBitDepthReduction = Value;
}

std::string TScanner::ProductName() const {
    return FScannerIndex >= 0 && FScannerIndex < int(FScanners.size()) ? FScanners[size_t(FScannerIndex)].ProductName
                                                                      : std::string();
}

std::vector<TSourceDescription> TScanner::SourceDescriptions() const {
    // Empty until the manager has been loaded.
    return FTwainData.DllHandle ? FTwainData.DllHandle->Sources() : std::vector<TSourceDescription>();
}

// ---------------------------------------------------------------- the manager

void TScanner::OpenSourceManager() {
    // Loads only once: later calls return at once, keeping the source list and the selected index
    // as they were.
    if (FTwainData.DllHandle) return;
    FTwainData.DllHandle = TSaneSourceManager::Load();
    if (!FTwainData.DllHandle) throw EScannerError(_(kNoManager));
    try {
        FTwainData.DSMEntry = &DSM_Entry;
        // The manager's and the sources' dialogs belong to the application's main window, which the
        // installed platform knows; the handle only has to be set.
        FTwainData.ParentHandle = &FTwainData;
        if (!TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &FTwainData.ParentHandle))
            throw EScannerError(_("Unable to open TWAIN source manager"));
        // The list is rebuilt from the manager's enumeration: GETFIRST, then GETNEXT until a call
        // fails.
        FScanners.clear();
        FScannerIndex = -1;
        TW_IDENTITY identity{};
        for (bool ok = TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity); ok;
             ok = TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity))
            FScanners.push_back(TScannerEntry{Str32(identity.ProductName), identity});
        ReadDefaultSource();
    } catch (...) {
        // A half-opened manager would pass for configured later on.
        CloseSourceManager();
        throw;
    }
}

void TScanner::ReadDefaultSource() {
    TW_IDENTITY identity{};
    // When this throws inside OpenSourceManager, its catch closes the manager again.
    if (!TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &identity))
        throw EScannerError(_("Unable to get TWAIN default source"));
    const std::string name = Str32(identity.ProductName);
    // The last entry with the default's name wins. With no match FScannerIndex keeps its value,
    // which is -1 right after OpenSourceManager.
    for (size_t i = 0; i < FScanners.size(); ++i)
        if (FScanners[i].ProductName == name) FScannerIndex = int(i);
    // The physical size is cached per source, so a new default must read it again.
    FPhysicalWidth = FPhysicalHeight = 0;
}

void TScanner::CloseSourceManager() {
    if (FTwainData.ParentHandle && FTwainData.DSMEntry)
        TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &FTwainData.ParentHandle);
    // Every field is reset, so IsConfigured and OpenSourceManager see an unloaded manager again.
    FTwainData.ParentHandle = nullptr;
    FTwainData.DllHandle.reset();
    FTwainData.DSMEntry = nullptr;
    FTwainData.SourceId = TW_IDENTITY{};
}

// Reports a failed load as false instead of an exception; a success leaves the manager loaded.
bool TScanner::IsConfigured() {
    if (FTwainData.DllHandle) return true;
    try {
        OpenSourceManager();
        return true;
    } catch (...) {
        return false;
    }
}

bool TScanner::SelectScanner() {
    OpenSourceManager();
    FTwainData.SourceId = TW_IDENTITY{};
    TW_IDENTITY identity{};
    // The chosen index is taken from the manager's default afterwards, not from identity.
    const bool ok = TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &identity);
    ReadDefaultSource();
    return ok;
}

// ---------------------------------------------------------------- the source

void TScanner::OpenSource() {
    OpenSourceManager();
    if (FScannerIndex < 0 || FScannerIndex >= int(FScanners.size()))
        throw ETwainError(_("Unable to open TWAIN source"));
    FTwainData.SourceId = TW_IDENTITY{};
    // Only the product name is filled in for the open call.
    CopyStr32(FTwainData.SourceId.ProductName, FScanners[size_t(FScannerIndex)].ProductName.c_str());
    if (!TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &FTwainData.SourceId)) {
        // Cleared so that a failed open leaves no source identity behind.
        FTwainData.SourceId = TW_IDENTITY{};
        throw ETwainError(_("Unable to open TWAIN source"));
    }
    // A capability failure is not passed on: the source is closed and OpenSource still returns
    // normally.
    try {
        SetTransferCapabilities();
        ApplyScanSettings();
    } catch (...) {
        // The acquisition that follows then reports the closed source.
        try {
            CloseSource();
        } catch (...) {
        }
    }
}

void TScanner::SetTransferCapabilities() {
    SetCapabilityOneValue(FTwainData, ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE);
    // TW_UINT16(-1) is 65535 passed as TWTY_INT16, which the protocol reads as -1: every page the
    // source has.
    SetCapabilityOneValue(FTwainData, CAP_XFERCOUNT, TWTY_INT16, TW_UINT16(-1));
    SetCapabilityOneValue(FTwainData, ICAP_UNITS, TWTY_UINT16, TWUN_INCHES);
}

void TScanner::ApplyScanSettings() {
    SetCapabilityOneValue(FTwainData, ICAP_XRESOLUTION, TWTY_FIX32, Fix32Item(FTwainData.XDpi));
    SetCapabilityOneValue(FTwainData, ICAP_YRESOLUTION, TWTY_FIX32, Fix32Item(FTwainData.YDpi));
    TW_UINT16 pixelType = 0, bitDepth = 0;
    // Each format becomes a pixel type and bit depth, for example ifGray16 becomes 4-bit grey. An
    // unknown format throws after the resolutions were already sent.
    switch (FTwainData.ImageFormat) {
        case ifBlackWhite: pixelType = TWPT_BW; bitDepth = 1; break;
        case ifGray16: pixelType = TWPT_GRAY; bitDepth = 4; break;
        case ifGray256: pixelType = TWPT_GRAY; bitDepth = 8; break;
        case ifColor16: pixelType = TWPT_PALETTE; bitDepth = 4; break;
        case ifColor256: pixelType = TWPT_PALETTE; bitDepth = 8; break;
        case ifTrueColor: pixelType = TWPT_RGB; bitDepth = 24; break;
        default: throw ETwainError(_("Invalid image type"));
    }
    SetCapabilityOneValue(FTwainData, ICAP_PIXELTYPE, TWTY_UINT16, pixelType);
    SetCapabilityOneValue(FTwainData, ICAP_BITDEPTH, TWTY_UINT16, bitDepth);
    SetCapabilityOneValue(FTwainData, CAP_INDICATORS, TWTY_BOOL, FShowUIProgress ? 1 : 0);
    SetCapabilityOneValue(FTwainData, ICAP_CONTRAST, TWTY_FIX32, Fix32Item(FContrast));
    SetCapabilityOneValue(FTwainData, ICAP_BRIGHTNESS, TWTY_FIX32, Fix32Item(FBrightness));
    // Bit depth reduction and threshold are sent only for black and white.
    if (FTwainData.ImageFormat == ifBlackWhite) {
        SetCapabilityOneValue(FTwainData, ICAP_BITDEPTHREDUCTION, TWTY_UINT16, FBitDepthReduction);
        SetCapabilityOneValue(FTwainData, ICAP_THRESHOLD, TWTY_FIX32, Fix32Item(FThreshold));
    }
    // The feeder setting is touched only while the feeder reports paper loaded.
    if (FeederLoaded()) {
        if (FUseFeeder) EnableFeeder();
        else DisableFeeder();
    }
}

void TScanner::RequireOpenSource() const {
    if (!SourceOpen()) throw EScannerError(_(kNotOpen));
}

void TScanner::EnableSource() {
    TW_USERINTERFACE ui{};
    // 0xFFFF is the protocol's true for TW_BOOL.
    ui.ShowUI = FTwainData.ShowUI ? TW_BOOL(0xFFFF) : TW_BOOL(0);
    ui.ModalUI = 0;
    ui.hParent = FTwainData.ParentHandle;
    if (!TwainCall(FTwainData, &FTwainData.SourceId, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui))
        throw ETwainError(_("Unable to enable twain source."));
}

void TScanner::DisableSource() {
    TW_USERINTERFACE ui{};
    ui.hParent = FTwainData.ParentHandle;
    TwainCall(FTwainData, &FTwainData.SourceId, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

void TScanner::AcquireWithSourceOpen(void* CallBackData, const TAcquireEvent& AcquireEvent) {
    RequireOpenSource();
    // With ShowUI the source's own window decides the settings, so they are not pushed again.
    if (!FTwainData.ShowUI) ApplyScanSettings();
    EnableSource();
    try {
        MessageLoop(CallBackData, AcquireEvent);
    } catch (...) {
        DisableSource();
        throw;
    }
    DisableSource();
}

void TScanner::CloseSource() {
    // Closing twice does nothing the second time.
    if (!SourceOpen()) return;
    DisableSource();
    const bool ok = TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &FTwainData.SourceId);
    // Cleared even when the close fails, before the error is thrown.
    FTwainData.SourceId = TW_IDENTITY{};
    if (!ok) throw ETwainError(_("Unable to close TWAIN data source"));
}

// Opens, scans and closes in one call; unlike OpenSource, a capability failure here aborts the
// scan.
void TScanner::Acquire(void* CallBackData, const TAcquireEvent& AcquireEvent) {
    OpenSourceManager();
    if (FScannerIndex < 0 || FScannerIndex >= int(FScanners.size()))
        throw ETwainError(_("Unable to open TWAIN source"));
    FTwainData.SourceId = TW_IDENTITY{};
    CopyStr32(FTwainData.SourceId.ProductName, FScanners[size_t(FScannerIndex)].ProductName.c_str());
    if (!TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &FTwainData.SourceId)) {
        FTwainData.SourceId = TW_IDENTITY{};
        throw ETwainError(_("Unable to open TWAIN source"));
    }
    // The first error is kept while the source is disabled and closed, and it takes precedence
    // over a failed close.
    std::exception_ptr error;
    try {
        SetTransferCapabilities();
        if (!FTwainData.ShowUI) ApplyScanSettings();
        EnableSource();
        MessageLoop(CallBackData, AcquireEvent);
    } catch (...) {
        error = std::current_exception();
    }
    DisableSource();
    const bool closed =
        TwainCall(FTwainData, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &FTwainData.SourceId);
    FTwainData.SourceId = TW_IDENTITY{};
    if (error) std::rethrow_exception(error);
    if (!closed) throw ETwainError(_("Unable to close TWAIN data source"));
}

// ---------------------------------------------------------------- acquisition

void TScanner::MessageLoop(void* CallBackData, const TAcquireEvent& AcquireEvent) {
    // The acquisition runs on a thread of its own, which has no window messages: the source is
    // offered empty events until it asks for the transfer or the close. Ours answers the first.
    for (int offered = 0; offered < kImageInfoAttempts; ++offered) {
        // The source answers each empty event by rewriting TWMessage; after kImageInfoAttempts
        // offers with no answer the scan fails.
        TW_EVENT event{};
        event.TWMessage = MSG_NULL;
        FTwainData.DSMEntry(&FTwainData.AppId, &FTwainData.SourceId, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT,
                            &event);
        if (event.TWMessage == MSG_XFERREADY) {
            TransferLoop(CallBackData, AcquireEvent);
            return;
        }
        // A close request or confirmation ends the acquisition without a page and without an
        // error.
        if (event.TWMessage == MSG_CLOSEDSREQ || event.TWMessage == MSG_CLOSEDSOK) return;
    }
    throw ETwainError(_("The scanner does not respond."));
}

void TScanner::TransferLoop(void* CallBackData, const TAcquireEvent& AcquireEvent) {
    TW_PENDINGXFERS pending{};
    // Starts at the unknown count so the loop runs at least once; each MSG_ENDXFER lets the source
    // write the remaining count.
    pending.Count = TW_UINT16(-1);
    const auto endTransfer = [&] {
        TwainCall(FTwainData, &FTwainData.SourceId, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    };
    const auto reset = [&] {
        TwainCall(FTwainData, &FTwainData.SourceId, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        // Forces the loop to end after a reset, whatever the source wrote.
        pending.Count = 0;
    };
    while (pending.Count != 0) {
        TW_IMAGEINFO info{};
        TW_UINT16 rc = TWRC_FAILURE;
        // Image information is asked up to kImageInfoAttempts times; only the last return code
        // counts.
        for (int attempt = 0; attempt < kImageInfoAttempts; ++attempt) {
            info = TW_IMAGEINFO{};
            TwainCall(FTwainData, &FTwainData.SourceId, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info, &rc);
            if (rc == TWRC_SUCCESS) break;
        }
        // Pending images are ended and dropped before throwing, so the source is not left in a
        // transfer.
        if (rc != TWRC_SUCCESS) {
            endTransfer();
            reset();
            throw ETwainError(_("Unable to get TWAIN image information"));
        }
        TW_HANDLE handle = nullptr;
        TwainCall(FTwainData, &FTwainData.SourceId, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle, &rc);
        // A handle is converted only when the source returned one.
        const std::unique_ptr<TDibHandle> dib = handle ? TakeNativeImage(handle) : nullptr;
        if (rc == TWRC_XFERDONE && dib) {
            try {
                // Only the whole part of the fixed-point resolution is passed on, so 300.5 dpi
                // becomes 300.
                AcquireEvent(*dib, uint16_t(info.XResolution.Whole), uint16_t(info.YResolution.Whole), CallBackData);
            } catch (...) {
                // When the callback throws, the current image is ended and the rest dropped before
                // the error continues.
                endTransfer();
                if (pending.Count != 0) reset();
                throw;
            }
            endTransfer();
        } else if (rc == TWRC_CANCEL) {
            endTransfer();
            if (pending.Count != 0) reset();
            pending.Count = 0;
        } else {
            // Any other outcome, such as a failure or a missing handle, drops the rest; reset sets
            // Count to 0, so the loop ends without an error.
            endTransfer();
            reset();
        }
    }
}

// ---------------------------------------------------------------- feeder, size, layout

bool TScanner::FeederLoaded() {
    TW_ONEVALUE value{};
    // True only when the capability can be read and reports 1.
    return GetCapabilityOneValue(FTwainData, CAP_FEEDERLOADED, value) && value.Item == 1;
}

bool TScanner::EnableFeeder() {
    TW_ONEVALUE value{};
    // False when the feeder setting cannot be read; otherwise 1 is written if needed and the
    // result is true.
    if (!GetCapabilityOneValue(FTwainData, CAP_FEEDERENABLED, value)) return false;
    if (value.Item != 1) SetCapabilityOneValue(FTwainData, CAP_FEEDERENABLED, TWTY_BOOL, 1);
    return true;
}

bool TScanner::DisableFeeder() {
    TW_ONEVALUE value{};
    if (!GetCapabilityOneValue(FTwainData, CAP_FEEDERENABLED, value)) return false;
    if (value.Item != 0) SetCapabilityOneValue(FTwainData, CAP_FEEDERENABLED, TWTY_BOOL, 0);
    // Unlike EnableFeeder, reads the value back and reports whether the feeder is now off.
    return GetCapabilityOneValue(FTwainData, CAP_FEEDERENABLED, value) && value.Item != 1;
}

float TScanner::PhysicalDimension(TW_UINT16 Cap, float& Field) {
    // A nonzero cached value is returned without asking the source; SetScannerIndex and
    // ReadDefaultSource reset the cache to 0.
    if (Field != 0) return Field;
    RequireOpenSource();
    // Units are set first so the dimension comes back in inches.
    SetCapabilityOneValue(FTwainData, ICAP_UNITS, TWTY_UINT16, TWUN_INCHES);
    TW_ONEVALUE value{};
    if (!GetCapabilityOneValue(FTwainData, Cap, value)) {
        ScanPlatform().ShowMessage(_("Failed to get physical dimension."));
        // -1 reports the failure and is not cached, so the next call asks again.
        return -1;
    }
    // The item's bits are read as a TW_FIX32, so Whole 8 and Frac 32768 give 8.5.
    Field = Fix32ToFloat(Fix32FromItem(value.Item));
    return Field;
}

float TScanner::PhysicalWidth() { return PhysicalDimension(ICAP_PHYSICALWIDTH, FPhysicalWidth); }
float TScanner::PhysicalHeight() { return PhysicalDimension(ICAP_PHYSICALHEIGHT, FPhysicalHeight); }

bool TScanner::GetImageLayout(TFloatRect& Rect) {
    RequireOpenSource();
    TW_IMAGELAYOUT layout{};
    TW_UINT16 rc = TWRC_FAILURE;
    TwainCall(FTwainData, &FTwainData.SourceId, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout, &rc);
    if (rc != TWRC_SUCCESS) {
        // -1 in every field marks an unknown layout.
        Rect = TFloatRect{-1, -1, -1, -1};
        return false;
    }
    Rect.Left = Fix32ToFloat(layout.Frame.Left);
    Rect.Top = Fix32ToFloat(layout.Frame.Top);
    Rect.Right = Fix32ToFloat(layout.Frame.Right);
    Rect.Bottom = Fix32ToFloat(layout.Frame.Bottom);
    return true;
}

bool TScanner::SetImageLayout(const TFloatRect& Rect) {
    RequireOpenSource();
    TW_IMAGELAYOUT layout{};
    // The current layout is read first, so the fields other than Frame keep the source's values.
    TwainCall(FTwainData, &FTwainData.SourceId, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout);
    const auto fix = [](float Value) {
        // Converts to 16.16 fixed point: 8.5 gives v = 557056, which is Whole 8 and Frac 0x8000.
        const int32_t v = int32_t(std::nearbyint(double(Value) * 65536.0 + 0.5));
        return TW_FIX32{TW_INT16(v >> 16), TW_UINT16(v & 0xFFFF)};
    };
    layout.Frame = TW_FRAME{fix(Rect.Left), fix(Rect.Top), fix(Rect.Right), fix(Rect.Bottom)};
    TW_UINT16 rc = TWRC_FAILURE;
    TwainCall(FTwainData, &FTwainData.SourceId, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout, &rc);
    // True only when the source accepted the new frame.
    return rc == TWRC_SUCCESS;
}

}  // namespace tessarin
