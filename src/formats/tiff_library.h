// libtiff's functions. libtiff and the codecs it loads in turn (WebP, ZSTD, LZMA, LERC, JBIG,
// JPEG) live in a module of our own (libtessarin-tiff.so) that is opened with the first TIFF, so
// that a program start that reads no TIFF does not pay for them. The module hands out this table;
// nothing else crosses.
#pragma once

#include <tiffio.h>

namespace tessarin {

struct TTiffLibrary {
    decltype(&::TIFFClientOpen) ClientOpen;
    decltype(&::TIFFClose) Close;
    decltype(&::TIFFGetField) GetField;
    decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted;
    decltype(&::TIFFSetField) SetField;
    decltype(&::TIFFNumberOfStrips) NumberOfStrips;
    decltype(&::TIFFNumberOfTiles) NumberOfTiles;
    decltype(&::TIFFIsTiled) IsTiled;
    decltype(&::TIFFReadRawStrip) ReadRawStrip;
    decltype(&::TIFFWriteRawStrip) WriteRawStrip;
    decltype(&::TIFFWriteDirectory) WriteDirectory;
    decltype(&::TIFFSetDirectory) SetDirectory;
    decltype(&::TIFFCurrentDirOffset) CurrentDirOffset;
    decltype(&::TIFFGetStrileByteCount) GetStrileByteCount;
    decltype(&::TIFFIsByteSwapped) IsByteSwapped;
    decltype(&::TIFFIsBigTIFF) IsBigTIFF;
    decltype(&::TIFFIsCODECConfigured) IsCODECConfigured;
    decltype(&::TIFFMergeFieldInfo) MergeFieldInfo;
    decltype(&::TIFFSetTagExtender) SetTagExtender;
    decltype(&::TIFFSetErrorHandler) SetErrorHandler;
    decltype(&::TIFFSetWarningHandler) SetWarningHandler;
    decltype(&::TIFFScanlineSize64) ScanlineSize64;
};

// The module's entry.
using TTiffLibraryFunction = const TTiffLibrary* (*)();
inline constexpr const char* kTiffModuleName = "libtessarin-tiff.so";
inline constexpr const char* kTiffLibraryFunctionName = "TessarinTiffLibrary";

// The functions, opening the module on the first call; raises EVadareduError naming the module
// and the package when it cannot be loaded (and tries again on the next call).
const TTiffLibrary& TiffLibrary();

}  // namespace tessarin
