// The TWAIN data source manager of this program: DSM_Entry over SANE. Every device SANE finds is
// offered as a source; the default source is the one last chosen in the selection dialog
// (remembered in the user's configuration), else the first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scan/sane_worker.h"
#include "scan/scan_platform.h"
#include "scan/twain.h"

namespace tessarin {

class TSaneSource;

class TSaneSourceManager {
public:
    // Starts SANE (once per process); null when it cannot be started. Only one manager is loaded
    // at a time. Its calls wait for the SANE worker and belong on one thread that is not the
    // window's.
    static std::unique_ptr<TSaneSourceManager> Load();
    ~TSaneSourceManager();
    TSaneSourceManager(const TSaneSourceManager&) = delete;
    TSaneSourceManager& operator=(const TSaneSourceManager&) = delete;

    TW_UINT16 Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF pData);
    // The sources found when the manager was opened.
    const std::vector<TSourceDescription>& Sources() const { return FSources; }

private:
    TSaneSourceManager() = default;
    TW_UINT16 Fail(TW_UINT16 Condition) {
        FCondition = Condition;
        return TWRC_FAILURE;
    }
    TW_UINT16 ManagerEntry(TW_IDENTITY* pOrigin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 SourceEntry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    void FillIdentity(size_t Index, TW_IDENTITY& Identity) const;
    int DefaultIndex() const;

    void CloseSource();

    TSaneWorker& FWorker = TSaneWorker::Instance();
    bool FOpen = false;
    TW_UINT16 FCondition = TWCC_SUCCESS;
    std::vector<TSourceDescription> FSources;
    size_t FNext = 0;
    std::unique_ptr<TSaneSource> FSource;
    std::unique_ptr<TSaneSource> FAbandoned;  // closed while its backend did not answer
    TW_UINT32 FSourceId = 0;
    bool FInCall = false;
};

// The entry point of the loaded manager (TWRC_FAILURE when none is loaded).
TW_UINT16 DSM_Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF pData);

// The file that remembers the default source: $XDG_CONFIG_HOME/tessarin/scanner.conf
// (~/.config when XDG_CONFIG_HOME is not set).
std::string ScannerConfigPath();
// The device name remembered as the default source; empty when none.
std::string RememberedSource();
void RememberSource(const std::string& DeviceName);

// A source name of at most 32 characters for each device, unique among Devices.
std::vector<std::string> UniqueProductNames(const std::vector<TSourceDescription>& Devices);

}  // namespace tessarin
