// "S&cannen ..." and "Scanner auswählen": the main window's scanning commands. A scan shows each
// page as it arrives, or collects the pages into a multi-page TIFF file that is loaded at the end.
#pragma once

#include <cstdint>

#include "image/dib_graphic.h"

namespace tessarin {

class TMain;
class TScanner;

// The message when there is no scanner.
extern const char* const kNoScannerMessage;

void SelectScannerCommand(TMain& Main, TScanner& Scanner);
void ScanCommand(TMain& Main, TScanner& Scanner);
// One page of a scan (CallBackData: the command's TScanBatch).
void ScanPageReceived(TMain& Main, const TDibHandle& DibHandle, uint16_t XDpi, uint16_t YDpi, void* CallBackData);

// True while a scan runs (the main window then refuses to close).
bool ScanRunning();

}  // namespace tessarin
