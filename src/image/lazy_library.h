// Shared libraries opened on their first use. A program start then pays only for the libraries
// its work needs: reading a PPM and writing a DXF never loads the image codecs, the PDF
// renderer, Qt's image readers or SANE.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace tessarin {

// The interface object of our module FileName (libtessarin-<name>.so, see image/module_abi.h),
// opened through the program's run path on the first call and never closed. Raises
// EVadareduError naming the module and Package (the Debian package of the library it wraps)
// when it cannot be loaded or has no entry, and naming the file and both interface numbers when
// it was built for another interface. A failed call leaves nothing behind: the next one tries
// again (a package installed meanwhile is found).
void* OpenModuleInterface(const char* FileName, const char* Package);

template <class TInterface>
TInterface& OpenModule(const char* FileName, const char* Package) {
    return *static_cast<TInterface*>(OpenModuleInterface(FileName, Package));
}

// A system library whose C functions are looked up one by one; the first call opens it, and an
// answer (the handle or the error) is kept for the life of the program.
class TLazyLibrary {
public:
    enum TPlace { plSystem, plOwnModule };
    // SoName: the file name the dynamic linker looks for, in the program's run path (where our
    // own modules are installed) and then the system's folders. Package: the Debian package of
    // the library (or, for a module of ours, of the library it needs), named when it cannot be
    // loaded.
    TLazyLibrary(const char* SoName, const char* Package, TPlace Place = plSystem)
        : FSoName(SoName), FPackage(Package), FPlace(Place) {}
    TLazyLibrary(const TLazyLibrary&) = delete;
    TLazyLibrary& operator=(const TLazyLibrary&) = delete;

    // The address of the library's function Name, opening the library first; raises
    // EVadareduError naming the library (and the package) when it or the function cannot be
    // found. The library stays open until the program ends.
    void* Symbol(const char* Name);
    template <class F>
    F Function(const char* Name) {
        return reinterpret_cast<F>(Symbol(Name));
    }
    bool Loaded() const;
    const char* SoName() const { return FSoName; }

private:
    const char* FSoName;
    const char* FPackage;
    TPlace FPlace;
    std::once_flag FOpened;
    std::atomic<void*> FHandle{nullptr};
    std::string FError;
};

}  // namespace tessarin
