/*
 * Defaults used when no platform is installed: no source is chosen, settings and progress always
 * continue, and hiding the indicator or showing a message does nothing.
 */
#include "scan/scan_platform.h"

namespace tessarin {

int TScanPlatform::SelectSource(const std::vector<TSourceDescription>&, int) { return -1; }

bool TScanPlatform::EditSourceSettings(TSourceSettings&) { return true; }

bool TScanPlatform::ShowIndicator(int) { return true; }

void TScanPlatform::HideIndicator() {}

void TScanPlatform::ShowMessage(const std::string&) {}

namespace {
TScanPlatform gDefaultPlatform;
TScanPlatform* gPlatform = nullptr;
}  // namespace

// Falls back to the static default while nothing, or null, is installed.
TScanPlatform& ScanPlatform() { return gPlatform ? *gPlatform : gDefaultPlatform; }

void SetScanPlatform(TScanPlatform* Platform) { gPlatform = Platform; }

}  // namespace tessarin
