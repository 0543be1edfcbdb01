// Our modules (libtessarin-*.so, see image/module_abi.h), opened on their first use. A program
// start then pays only for the libraries its work needs: reading a PPM and writing a DXF never
// loads the image codecs, libtiff, the PDF renderer, Qt's image readers or SANE.
#pragma once

namespace tessarin {

// The interface object of our module FileName, opened through the program's run path on the
// first call and never closed. Raises EVadareduError naming the module and Package (the Debian
// package of the library it wraps) when it cannot be loaded or has no entry, and naming the file
// and both interface numbers when it was built for another interface. A failed call leaves
// nothing behind: the next one tries again (a package installed meanwhile is found).
void* OpenModuleInterface(const char* FileName, const char* Package);

template <class TInterface>
TInterface& OpenModule(const char* FileName, const char* Package) {
    return *static_cast<TInterface*>(OpenModuleInterface(FileName, Package));
}

}  // namespace tessarin
