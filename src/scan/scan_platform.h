// What the scanning layer needs from the application around it: the manager's source selection,
// the source's own settings window, its progress indicator and its messages. They are called on
// the thread that scans; the desktop program hands them to its window by queued calls and waits
// there (not in the window) for the answer. Without a platform (the command line tool) the
// defaults below apply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "image/host_hooks.h"

namespace tessarin {

// One SANE device as offered by the source manager.
struct TSourceDescription {
    std::string ProductName;  // the source's name (unique, at most 32 characters)
    std::string DeviceName;   // SANE's device name
    std::string Vendor;
    std::string Model;
    std::string Type;
};

// The choices of a source's own settings window, filled from the device's options.
struct TSourceSettings {
    std::string Title;                  // the device: vendor, model and SANE name
    std::vector<uint16_t> Resolutions;  // dots per inch the device offers (a selection for ranges)
    uint16_t Resolution = 200;
    std::vector<TImageFormat> ImageFormats;  // pixel formats the source can deliver
    TImageFormat ImageFormat = ifBlackWhite;
    std::vector<std::string> Sources;  // the device's paper sources ("Flatbed", ...); may be empty
    int SourceIndex = -1;
};

class TScanPlatform {
public:
    virtual ~TScanPlatform() = default;
    // The manager's source selection: the index chosen from Sources, -1 when cancelled.
    virtual int SelectSource(const std::vector<TSourceDescription>& Sources, int DefaultIndex);
    // The source's own window before a scan: false when the user cancelled.
    virtual bool EditSourceSettings(TSourceSettings& Settings);
    // Progress of the page being read (0..100); returns false when the user cancels the scan.
    virtual bool ShowIndicator(int Percent);
    virtual void HideIndicator();
    // A message for the user (device failures).
    virtual void ShowMessage(const std::string& Text);
};

// The installed platform, or the default one.
TScanPlatform& ScanPlatform();
// Installs Platform (not owned; null restores the default).
void SetScanPlatform(TScanPlatform* Platform);

}  // namespace tessarin
