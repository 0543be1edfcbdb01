// The fallback decoder of the command line tool: Qt's image readers, run in the helper program
// tessarin-qtreader beside the tool only when a picture needs them, so that the tool itself
// starts without QtGui.
#pragma once

#include <string>

namespace tessarin::cli {

// The helper beside this program (build tree) or in its libexec folder (installed); empty when
// there is none.
std::string QtReaderPath();

// Makes the helper the fallback decoder of the picture-opening road.
void InstallQtReaderProcess();

}  // namespace tessarin::cli
