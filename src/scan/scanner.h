// TScanner: acquires pages from a TWAIN source. It opens the source manager, keeps the list of
// sources, opens one, negotiates the capabilities, runs the acquisition and hands every
// transferred page to a callback as a packed DIB. Only one may exist. Its calls wait for the
// scanner: they belong on a thread of their own, never the window's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "scan/twain_glue.h"

namespace tessarin {

// A page: the packed DIB, its resolution, and the caller's data.
using TAcquireEvent =
    std::function<void(const TDibHandle& DibHandle, uint16_t XDpi, uint16_t YDpi, void* CallBackData)>;

struct TScannerEntry {
    std::string ProductName;
    TW_IDENTITY Identity;
};

struct TFloatRect {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TScanner {
public:
    // How often the image information (and the source's event) is asked for before the transfer
    // is given up.
    static constexpr int kImageInfoAttempts = 50;

    // Raises EScannerError "Only one scanner object is permitted" when one exists.
    TScanner();
    ~TScanner();
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;

    const std::vector<TScannerEntry>& Scanners() const { return FScanners; }
    int ScannerIndex() const { return FScannerIndex; }
    void SetScannerIndex(int Value);
    bool ShowUI() const { return FTwainData.ShowUI; }
    void SetShowUI(bool Value) { FTwainData.ShowUI = Value; }
    uint16_t RequestedXDpi() const { return FTwainData.XDpi; }
    void SetRequestedXDpi(uint16_t Value) { FTwainData.XDpi = Value; }
    uint16_t RequestedYDpi() const { return FTwainData.YDpi; }
    void SetRequestedYDpi(uint16_t Value) { FTwainData.YDpi = Value; }
    TImageFormat RequestedImageFormat() const { return FTwainData.ImageFormat; }
    void SetRequestedImageFormat(TImageFormat Value) { FTwainData.ImageFormat = Value; }
    bool ShowUIProgress() const { return FShowUIProgress; }
    void SetShowUIProgress(bool Value) { FShowUIProgress = Value; }
    // Inches; asked from the open source the first time (-1 when it cannot say).
    float PhysicalWidth();
    float PhysicalHeight();
    int Contrast() const { return FContrast; }
    void SetContrast(int Value);
    int Brightness() const { return FBrightness; }
    void SetBrightness(int Value);
    uint16_t BitDepthReduction() const { return FBitDepthReduction; }
    void SetBitDepthReduction(uint16_t Value);
    int Threshold() const { return FThreshold; }
    void SetThreshold(int Value);
    bool UseFeeder() const { return FUseFeeder; }
    void SetUseFeeder(bool Value) { FUseFeeder = Value; }
    // The product name of the chosen source; empty while none is known.
    std::string ProductName() const;
    bool SourceOpen() const { return FTwainData.SourceId.Id != 0; }
    // The devices behind Scanners (same order); empty while the manager is not open.
    std::vector<TSourceDescription> SourceDescriptions() const;

    bool IsConfigured();
    bool SelectScanner();
    void OpenSource();
    void AcquireWithSourceOpen(void* CallBackData, const TAcquireEvent& AcquireEvent);
    void CloseSource();
    void Acquire(void* CallBackData, const TAcquireEvent& AcquireEvent);
    bool FeederLoaded();
    bool EnableFeeder();
    bool DisableFeeder();
    bool GetImageLayout(TFloatRect& Rect);
    bool SetImageLayout(const TFloatRect& Rect);

private:
    void OpenSourceManager();
    void CloseSourceManager();
    void ReadDefaultSource();
    void SetTransferCapabilities();
    void ApplyScanSettings();
    void RequireOpenSource() const;
    void EnableSource();
    void DisableSource();
    void MessageLoop(void* CallBackData, const TAcquireEvent& AcquireEvent);
    void TransferLoop(void* CallBackData, const TAcquireEvent& AcquireEvent);
    float PhysicalDimension(TW_UINT16 Cap, float& Field);

    TTwainData FTwainData;
    bool FCreated = false;
    std::vector<TScannerEntry> FScanners;
    int FScannerIndex = -1;
    bool FShowUIProgress = true;
    float FPhysicalWidth = 0;
    float FPhysicalHeight = 0;
    bool FUseFeeder = false;
    int FBrightness = 0;
    int FContrast = 0;
    int FThreshold = 128;
    uint16_t FBitDepthReduction = 0;
};

}  // namespace tessarin
