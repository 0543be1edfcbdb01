// tessarin-cli scan and scanners: the scanner without a window, through the same source manager
// and the same TIFF batch as the desktop program.
#pragma once

#include <string>
#include <vector>

namespace tessarin::cli {

int RunScan(const std::vector<std::string>& Args);
int RunScanners(const std::vector<std::string>& Args);

}  // namespace tessarin::cli
