/*
 * Puts a TWAIN source manager on top of SANE. DSM_Entry forwards to the one loaded manager, whose
 * Entry answers status queries directly, turns away nested calls, and routes calls with no
 * destination to ManagerEntry and the rest to SourceEntry, which hands them to the open
 * TSaneSource. Device listing and SANE start-up run on the shared worker through Call. MSG_OPENDSM
 * must come before identity calls, and MSG_OPENDS before any source call. The default source is
 * the device name stored in a small configuration file.
 */
#include "scan/sane_source_manager.h"

#include <sane/sane.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "image/stream.h"
#include "scan/scanner_session.h"
#include "scan/sane_source.h"
#include "scan/twain_glue.h"

namespace tessarin {

namespace {

// Set by Load and cleared by that manager's destructor; while it is set, Load returns null.
TSaneSourceManager* gLoaded = nullptr;

// Zeroes all 34 bytes, then copies at most 32 characters, so the field always ends in a NUL and
// longer text is cut, e.g. a 40-character name keeps its first 32.
void CopyStr32(char (&Target)[34], const std::string& Text) {
    std::memset(Target, 0, sizeof(Target));
    std::memcpy(Target, Text.data(), std::min<size_t>(Text.size(), 32));
}

// Stops at the first NUL or after 32 characters, so a field without a terminator is not read past
// its text.
std::string Str32(const char (&Text)[34]) { return std::string(Text, strnlen(Text, 32)); }

}  // namespace

// ---------------------------------------------------------------- remembered default

std::string ScannerConfigPath() {
    std::filesystem::path base;
    // A set, non-empty XDG_CONFIG_HOME wins over HOME; with neither, the empty path turns
    // remembering off.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".config";
    else return {};
    return (base / "tessarin" / "scanner.conf").string();
}

std::string RememberedSource() {
    const std::string path = ScannerConfigPath();
    if (path.empty()) return {};
    std::ifstream in(path);
    std::string line;
    const std::string key = "DefaultSource=";
    // The first line starting with the key wins; a missing file fails the first getline and gives
    // an empty name.
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    return {};
}

void RememberSource(const std::string& DeviceName) {
    const std::string path = ScannerConfigPath();
    if (path.empty()) return;
    try {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TSafeFileWriter writer(path);
        const std::string text = "DefaultSource=" + DeviceName + "\n";
        writer.Stream().WriteBuffer(text.data(), int64_t(text.size()));
        writer.Commit();
    } catch (...) {
        // Not remembering the choice is no reason to fail the selection.
    }
}

std::vector<std::string> UniqueProductNames(const std::vector<TSourceDescription>& Devices) {
    std::vector<std::string> names;
    for (const TSourceDescription& d : Devices) {
        // A device name of up to 32 characters is used as is; otherwise vendor and model are cut
        // to 27 characters, leaving room for a " #n" suffix.
        std::string base = d.DeviceName.size() <= 32 ? d.DeviceName : (d.Vendor + " " + d.Model).substr(0, 27);
        std::string name = base;
        // Tries " #2", " #3" and so on until no earlier name matches, e.g. a second "Acme Scanner
        // 3000" becomes "Acme Scanner 3000 #2".
        for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n)
            name = base.substr(0, 27) + " #" + std::to_string(n);
        names.push_back(name);
    }
    return names;
}

// ---------------------------------------------------------------- life cycle

std::unique_ptr<TSaneSourceManager> TSaneSourceManager::Load() {
    if (gLoaded) return nullptr;
    try {
        // A failure to get the scanner system is rethrown as EScannerError with the same text.
        ScannerSystem();
    } catch (const EVadareduError& e) {
        throw EScannerError(e.what());
    }
    std::unique_ptr<TSaneSourceManager> manager(new TSaneSourceManager());
    // SANE starts once per process; a later manager finds it running.
    if (manager->FWorker.Call([] { return ScannerSystem().Init(); }) != SANE_STATUS_GOOD) return nullptr;
    // Set only after SANE has started, so a manager that fails to load does not block the next
    // Load.
    gLoaded = manager.get();
    return manager;
}

TSaneSourceManager::~TSaneSourceManager() {
    // CloseSource first moves a still-open source into FAbandoned when the worker is lost.
    CloseSource();
    // A backend that never answered keeps its source for good.
    if (FWorker.Lost()) static_cast<void>(FAbandoned.release());
    FAbandoned.reset();
    if (gLoaded == this) gLoaded = nullptr;
}

void TSaneSourceManager::CloseSource() {
    // A source whose backend did not answer in time is kept while the late call still uses it,
    // and closed once the call has come back.
    if (FWorker.Lost() && FSource) {
        // An older abandoned source is let go without being destroyed, because its late call may
        // still use it; the slot then holds the newer one.
        if (FAbandoned) static_cast<void>(FAbandoned.release());
        FAbandoned = std::move(FSource);
    }
    FSource.reset();
    // Once the worker answers again, no late call is left, so the abandoned source can be
    // destroyed.
    if (!FWorker.Lost()) FAbandoned.reset();
}

TW_UINT16 DSM_Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF pData) {
    // With no manager loaded the call fails without setting any condition.
    return gLoaded ? gLoaded->Entry(pOrigin, pDest, DG, DAT, MSG, pData) : TWRC_FAILURE;
}

// ---------------------------------------------------------------- entry

TW_UINT16 TSaneSourceManager::Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                    TW_UINT16 MSG, TW_MEMREF pData) {
    // The status of the previous call is asked for while nothing else runs.
    if (DG == DG_CONTROL && DAT == DAT_STATUS && MSG == MSG_GET) {
        // Handled before the FInCall check, so it works even inside another call; the manager's
        // own condition is cleared once read, while the source's is left as it is.
        if (!pData) return TWRC_FAILURE;
        auto* status = static_cast<TW_STATUS*>(pData);
        const bool toSource = pDest && FSource && pDest->Id == FSourceId;
        status->ConditionCode = toSource ? FSource->Condition() : FCondition;
        status->Reserved = 0;
        FCondition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    // A call made from inside another (a window of the platform) must not start a second one.
    if (FInCall) return Fail(TWCC_SEQERROR);
    FInCall = true;
    // Clears FInCall on every return and on exceptions, so one failing call does not block later
    // ones.
    struct TLeave {
        bool& Flag;
        ~TLeave() { Flag = false; }
    } leave{FInCall};
    if (!pOrigin) return Fail(TWCC_BADPROTOCOL);
    if (!pDest) {
        if (DG != DG_CONTROL) return Fail(TWCC_BADPROTOCOL);
        return ManagerEntry(pOrigin, DAT, MSG, pData);
    }
    // Source calls need an open manager, an open source and that source's Id.
    if (!FOpen || !FSource || pDest->Id != FSourceId) return Fail(TWCC_BADDEST);
    try {
        return SourceEntry(DG, DAT, MSG, pData);
    } catch (const EVadareduError& e) {
        // The device did not answer in time: the user hears it, the caller gets a failure.
        ScanPlatform().ShowMessage(FSource->Description().ProductName + ": " + e.what());
        return Fail(TWCC_OPERATIONERROR);
    }
}

void TSaneSourceManager::FillIdentity(size_t Index, TW_IDENTITY& Identity) const {
    const TSourceDescription& d = FSources[Index];
    Identity = TW_IDENTITY{};
    // MSG_OPENDS maps the Id back to the index, e.g. Id 3 is the source at index 1.
    Identity.Id = TW_UINT32(Index + 2);  // 1 is the application's
    Identity.Version.MajorNum = 1;
    Identity.Version.MinorNum = 0;
    Identity.Version.Language = TWLG_ENGLISH;
    Identity.Version.Country = TWCY_USA;
    CopyStr32(Identity.Version.Info, "SANE " + d.Type);
    Identity.ProtocolMajor = 1;
    Identity.ProtocolMinor = 9;
    Identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyStr32(Identity.Manufacturer, d.Vendor);
    CopyStr32(Identity.ProductFamily, d.Model);
    CopyStr32(Identity.ProductName, d.ProductName);
}

int TSaneSourceManager::DefaultIndex() const {
    if (FSources.empty()) return -1;
    const std::string remembered = RememberedSource();
    // When no device matches the remembered name, the first source is the default.
    for (size_t i = 0; i < FSources.size(); ++i)
        if (FSources[i].DeviceName == remembered) return int(i);
    return 0;
}

TW_UINT16 TSaneSourceManager::ManagerEntry(TW_IDENTITY* pOrigin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    if (DAT == DAT_PARENT) {
        if (MSG == MSG_OPENDSM) {
            if (FOpen) return Fail(TWCC_SEQERROR);
            // Listing runs on the worker and returns both the SANE status and the devices found.
            const auto [status, devices] = FWorker.Call([] {
                std::vector<TScannerDevice> list;
                const SANE_Status listed = ScannerSystem().Devices(list);
                return std::make_pair(listed, std::move(list));
            });
            if (status != SANE_STATUS_GOOD) return Fail(TWCC_OPERATIONERROR);
            std::vector<TSourceDescription> found;
            for (const TScannerDevice& d : devices)
                found.push_back(TSourceDescription{"", d.Name, d.Vendor, d.Model, d.Type});
            const std::vector<std::string> names = UniqueProductNames(found);
            for (size_t i = 0; i < found.size(); ++i) found[i].ProductName = names[i];
            FSources = std::move(found);
            // Each opening lists the devices anew and restarts the GETNEXT walk.
            FNext = 0;
            pOrigin->Id = 1;
            FOpen = true;
            return TWRC_SUCCESS;
        }
        if (MSG == MSG_CLOSEDSM) {
            if (!FOpen) return Fail(TWCC_SEQERROR);
            // Closing the manager also closes any open source.
            CloseSource();
            FSourceId = 0;
            FOpen = false;
            return TWRC_SUCCESS;
        }
        return Fail(TWCC_BADPROTOCOL);
    }
    if (DAT != DAT_IDENTITY || !pData) return Fail(TWCC_BADPROTOCOL);
    if (!FOpen) return Fail(TWCC_SEQERROR);
    auto& identity = *static_cast<TW_IDENTITY*>(pData);
    switch (MSG) {
        case MSG_GETFIRST:
        case MSG_GETNEXT:
            // GETNEXT goes on from the last source given and keeps returning TWRC_ENDOFLIST until
            // a new GETFIRST.
            if (MSG == MSG_GETFIRST) FNext = 0;
            if (FNext >= FSources.size()) return TWRC_ENDOFLIST;
            FillIdentity(FNext++, identity);
            return TWRC_SUCCESS;
        case MSG_GETDEFAULT: {
            const int i = DefaultIndex();
            if (i < 0) return Fail(TWCC_NODS);
            FillIdentity(size_t(i), identity);
            return TWRC_SUCCESS;
        }
        case MSG_USERSELECT: {
            if (FSources.empty()) return Fail(TWCC_NODS);
            const int i = ScanPlatform().SelectSource(FSources, DefaultIndex());
            // A negative or out-of-range index from the dialog counts as cancel; no condition is
            // set and nothing is remembered.
            if (i < 0 || size_t(i) >= FSources.size()) return TWRC_CANCEL;
            RememberSource(FSources[size_t(i)].DeviceName);
            FillIdentity(size_t(i), identity);
            return TWRC_SUCCESS;
        }
        case MSG_OPENDS: {
            if (FSource) return Fail(TWCC_SEQERROR);
            // The device of a source given up on is free again once its late call came back.
            if (!FWorker.Lost()) FAbandoned.reset();
            const std::string name = Str32(identity.ProductName);
            size_t i = 0;
            while (i < FSources.size() && (identity.Id ? identity.Id != i + 2 : FSources[i].ProductName != name)) ++i;
            if (i >= FSources.size()) return Fail(TWCC_NODS);
            try {
                // The constructor opens the device; any exception it raises is reported as
                // TWCC_CHECKDEVICEONLINE.
                FSource = std::make_unique<TSaneSource>(FWorker, FSources[i]);
            } catch (...) {
                return Fail(TWCC_CHECKDEVICEONLINE);
            }
            // The caller's identity is overwritten with the full one, including the Id later calls
            // must use.
            FillIdentity(i, identity);
            FSourceId = identity.Id;
            return TWRC_SUCCESS;
        }
        case MSG_CLOSEDS:
            // Closing needs the Id of the open source; any other Id fails with TWCC_NODS.
            if (!FSource || identity.Id != FSourceId) return Fail(TWCC_NODS);
            CloseSource();
            FSourceId = 0;
            return TWRC_SUCCESS;
        default: return Fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 TSaneSourceManager::SourceEntry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    // Every source operation passes a structure, so a null pointer is refused before any dispatch.
    if (!pData) return Fail(TWCC_BADPROTOCOL);
    TSaneSource& s = *FSource;
    if (DG == DG_CONTROL) {
        switch (DAT) {
            case DAT_CAPABILITY: return s.Capability(MSG, *static_cast<TW_CAPABILITY*>(pData));
            case DAT_USERINTERFACE: return s.UserInterface(MSG, *static_cast<TW_USERINTERFACE*>(pData));
            case DAT_EVENT:
                // Messages not handled here break out of the switch and fail with TWCC_BADPROTOCOL
                // below.
                if (MSG != MSG_PROCESSEVENT) break;
                return s.ProcessEvent(*static_cast<TW_EVENT*>(pData));
            case DAT_PENDINGXFERS: return s.PendingTransfers(MSG, *static_cast<TW_PENDINGXFERS*>(pData));
            default: break;
        }
    } else if (DG == DG_IMAGE) {
        switch (DAT) {
            case DAT_IMAGEINFO:
                if (MSG != MSG_GET) break;
                return s.ImageInfo(*static_cast<TW_IMAGEINFO*>(pData));
            case DAT_IMAGELAYOUT: return s.ImageLayout(MSG, *static_cast<TW_IMAGELAYOUT*>(pData));
            case DAT_IMAGENATIVEXFER:
                if (MSG != MSG_GET) break;
                return s.NativeTransfer(*static_cast<TW_HANDLE*>(pData));
            default: break;
        }
    }
    return Fail(TWCC_BADPROTOCOL);
}

}  // namespace tessarin
