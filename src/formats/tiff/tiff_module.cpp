// libtessarin-tiff.so: libtiff's functions for the TIFF codec, which opens this module on first use.
#include "formats/tiff_library.h"

namespace {

// The table of libtiff entry points handed out by this module, filled by designated initializers;
// it has static storage, so the pointer returned below stays valid for as long as the module is
// loaded.
const tessarin::TTiffLibrary kLibrary{
                                     .ClientOpen = &::TIFFClientOpen,
                                     .Close = &::TIFFClose,
                                     .GetField = &::TIFFGetField,
                                     .GetFieldDefaulted = &::TIFFGetFieldDefaulted,
                                     .SetField = &::TIFFSetField,
                                     .NumberOfStrips = &::TIFFNumberOfStrips,
                                     .NumberOfTiles = &::TIFFNumberOfTiles,
                                     .IsTiled = &::TIFFIsTiled,
                                     .ReadRawStrip = &::TIFFReadRawStrip,
                                     .WriteRawStrip = &::TIFFWriteRawStrip,
                                     .WriteDirectory = &::TIFFWriteDirectory,
                                     .SetDirectory = &::TIFFSetDirectory,
                                     .CurrentDirOffset = &::TIFFCurrentDirOffset,
                                     .GetStrileByteCount = &::TIFFGetStrileByteCount,
                                     .IsByteSwapped = &::TIFFIsByteSwapped,
                                     .IsBigTIFF = &::TIFFIsBigTIFF,
                                     .IsCODECConfigured = &::TIFFIsCODECConfigured,
                                     .MergeFieldInfo = &::TIFFMergeFieldInfo,
                                     .SetTagExtender = &::TIFFSetTagExtender,
                                     .SetErrorHandler = &::TIFFSetErrorHandler,
                                     .SetWarningHandler = &::TIFFSetWarningHandler,
                                     .ScanlineSize64 = &::TIFFScanlineSize64};

}  // namespace

// Exported with C linkage and default visibility, so it can be looked up by its unmangled name
// from outside the shared object.
extern "C" __attribute__((visibility("default"))) const tessarin::TTiffLibrary* TessarinTiffLibrary() {
    // Compile-time check that this function's signature matches TTiffLibraryFunction; any mismatch
    // stops the build instead of failing when the module is called.
    [[maybe_unused]] constexpr tessarin::TTiffLibraryFunction checked = &TessarinTiffLibrary;
    // Each call returns the address of the same single table.
    return &kLibrary;
}
