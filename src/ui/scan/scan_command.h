// "S&cannen ..." and "Scanner auswählen": the main window's scanning commands. A scan shows each
// page as it arrives, or collects the pages into a multi-page TIFF file that is loaded at the end.
#pragma once

#include <cstdint>
#include <functional>

#include "image/dib_graphic.h"

namespace tessarin {

class ICommandHost;
class TQtScanPlatform;
class TScanner;

// The message when there is no scanner.
extern const char* const kNoScannerMessage;

// Both commands return at once: the scanner works on the window's scanning thread
// (TQtScanPlatform), the window goes on meanwhile and refuses other commands; ScanEnded of the
// platform tells the end. Done runs at the end of the scan, also after an error.
void SelectScannerCommand(ICommandHost& Host, TQtScanPlatform& Platform, TScanner& Scanner);
void ScanCommand(ICommandHost& Host, TQtScanPlatform& Platform, TScanner& Scanner, std::function<void()> Done = {});
// One page of a scan, on the scanning thread (CallBackData: the command's TScanBatch): into the
// TIFF file when the pages go there, and to the window, where ShowScannedPage shows it.
void ScanPageReceived(ICommandHost& Host, TQtScanPlatform& Platform, const TDibHandle& DibHandle, uint16_t XDpi, uint16_t YDpi, void* CallBackData);
void ShowScannedPage(ICommandHost& Host, const TDibGraphic& Page, bool InTiffFile);

// True while a scan command runs (the main window then refuses other commands and to close).
bool ScanRunning();

}  // namespace tessarin
