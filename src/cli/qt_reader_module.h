// The fallback decoder of the command line tool: Qt's image readers in the module
// libtessarin-qtreader.so, opened when a picture first needs them.
#pragma once

namespace tessarin::cli {

// Makes the module the fallback decoder of the picture-opening road.
void InstallQtReaderModule();

}  // namespace tessarin::cli
