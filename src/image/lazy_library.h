// Shared libraries opened on their first use. A program start then pays only for the libraries
// its work needs: reading a PPM and writing a DXF never loads the image codecs, the PDF
// renderer or the scanner access. A library's functions are defined as thunks (see
// TESSARIN_LAZY_CALL) that look the real function up once and call it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace tessarin {

class TLazyLibrary {
public:
    enum TPlace { plSystem, plOwnModule };
    // SoName: the library's file name as the dynamic linker finds it ("libtiff.so.6"); a module
    // of our own is looked for by the program's location instead (installed modules folder,
    // else beside the program or one folder up, as in the build tree), never by search path.
    explicit TLazyLibrary(const char* SoName, TPlace Place = plSystem) : FSoName(SoName), FPlace(Place) {}
    TLazyLibrary(const TLazyLibrary&) = delete;
    TLazyLibrary& operator=(const TLazyLibrary&) = delete;

    // The address of the library's function Name, opening the library first; raises
    // EVadareduError naming the library when it or the function cannot be found. The library
    // stays open until the program ends.
    void* Symbol(const char* Name);
    template <class F>
    F Function(const char* Name) {
        return reinterpret_cast<F>(Symbol(Name));
    }
    bool Loaded() const;
    const char* SoName() const { return FSoName; }

private:
    const char* FSoName;
    TPlace FPlace;
    std::once_flag FOpened;
    std::atomic<void*> FHandle{nullptr};
    std::string FError;
};

}  // namespace tessarin

// The body of a thunk: calls the function of the same name in Library with the arguments.
#define TESSARIN_LAZY_CALL(Library, Name, ...)                                 \
    {                                                                          \
        static const auto real = (Library).Function<decltype(&::Name)>(#Name); \
        return real(__VA_ARGS__);                                              \
    }
