// One SANE device as a TWAIN data source: its capabilities mapped to the device's options, its
// own settings window, and native transfers of packed DIBs, page by page from the feeder.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "scan/scanner_session.h"
#include "scan/sane_worker.h"
#include "scan/scan_platform.h"
#include "scan/scanned_page.h"
#include "scan/twain.h"

namespace tessarin {

class TSaneSource {
public:
    // Opens the device on the worker; raises EVadareduError when it cannot be opened.
    TSaneSource(TSaneWorker& Worker, const TSourceDescription& Description);
    ~TSaneSource();
    TSaneSource(const TSaneSource&) = delete;
    TSaneSource& operator=(const TSaneSource&) = delete;

    const TSourceDescription& Description() const { return FDescription; }
    // The condition code of the last operation that failed.
    TW_UINT16 Condition() const { return FCondition; }

    TW_UINT16 Capability(TW_UINT16 Msg, TW_CAPABILITY& Cap);
    TW_UINT16 UserInterface(TW_UINT16 Msg, const TW_USERINTERFACE& Ui);
    TW_UINT16 ProcessEvent(TW_EVENT& Event);
    TW_UINT16 ImageInfo(TW_IMAGEINFO& Info);
    TW_UINT16 ImageLayout(TW_UINT16 Msg, TW_IMAGELAYOUT& Layout);
    TW_UINT16 NativeTransfer(TW_HANDLE& Handle);
    TW_UINT16 PendingTransfers(TW_UINT16 Msg, TW_PENDINGXFERS& Pending);

    // How long a cancelled read may take to return.
    static constexpr std::chrono::seconds kCancelLimit{10};

private:
    enum class TStartResult { Started, NoDocuments, Failed };

    TW_UINT16 Fail(TW_UINT16 Condition) {
        FCondition = Condition;
        return TWRC_FAILURE;
    }
    TW_UINT16 GetCapability(TW_CAPABILITY& Cap);
    TW_UINT16 SetCapability(TW_CAPABILITY& Cap);
    TImageFormat ImageFormat() const;
    bool SetPixelType(TW_UINT16 PixelType, TW_UINT16 BitDepth);
    // Worker side.
    void ApplyToDevice();
    TStartResult StartPage();
    void ReadPage();
    TSourceSettings ReadSettings();
    std::string FeederSource() const;
    std::string FlatbedSource() const;
    void EndScan();

    TSaneWorker& FWorker;
    TSourceDescription FDescription;
    std::unique_ptr<TScannerSession> FDevice;
    TW_UINT16 FCondition = TWCC_SUCCESS;

    // TWAIN state: 4 open, 5 enabled, 6 transfer ready, 7 transferring.
    int FState = 4;
    bool FShowUI = false;
    bool FUiPending = false;
    bool FScanStarted = false;

    // Negotiated values.
    uint16_t FXDpi = 200, FYDpi = 200;
    TW_UINT16 FPixelType = TWPT_BW;
    TW_UINT16 FBitDepth = 1;
    bool FIndicators = true;
    int FBrightness = 0, FContrast = 0;  // -1000..1000
    int FThreshold = 128;
    TW_INT16 FXferCount = -1;
    std::string FSourceName;  // the device's paper source to use; empty: as the device is set

    // The page being transferred.
    SANE_Parameters FParameters{};
    uint16_t FActualXDpi = 0, FActualYDpi = 0;
    int FTransferred = 0;
    bool FEndOfBatch = false;
    std::atomic<bool> FCancelRequested{false};
    std::atomic<int64_t> FBytesRead{0};
    std::atomic<int64_t> FBytesTotal{0};  // read by the waiting thread for the indicator
    std::string FError;  // the device's failure while reading
    bool FCancelled = false;
    // A frame is started and nothing of it read yet (worker only).
    bool FStartedUnread = false;
    TScannedPage FPage;
    TDibHandle FDib;
};

// SANE's words for a status.
std::string SaneStatusText(SANE_Status Status);

}  // namespace tessarin
