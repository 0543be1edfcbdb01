// FreeImage and libtiff, opened when a picture first needs them (see image/lazy_library.h).
// Every function the formats call is defined here with the library's own declaration; the
// compiler checks each definition against the library's header.
#include <FreeImage.h>
#include <tiffio.h>

#include <cstdarg>

#include "image/lazy_library.h"

namespace {

tessarin::TLazyLibrary gFreeImage(TESSARIN_FREEIMAGE_SONAME);
tessarin::TLazyLibrary gTiff(TESSARIN_LIBTIFF_SONAME);

}  // namespace

#define FI(Name, ...) TESSARIN_LAZY_CALL(gFreeImage, Name, __VA_ARGS__)
#define FI0(Name) TESSARIN_LAZY_CALL(gFreeImage, Name)
#define TIF(Name, ...) TESSARIN_LAZY_CALL(gTiff, Name, __VA_ARGS__)

// ---------------------------------------------------------------- FreeImage

void DLL_CALLCONV FreeImage_Initialise(BOOL LocalOnly) FI(FreeImage_Initialise, LocalOnly)
void DLL_CALLCONV FreeImage_SetOutputMessage(FreeImage_OutputMessageFunction F) FI(FreeImage_SetOutputMessage, F)
int DLL_CALLCONV FreeImage_GetFIFCount(void) FI0(FreeImage_GetFIFCount)
BOOL DLL_CALLCONV FreeImage_FIFSupportsNoPixels(FREE_IMAGE_FORMAT Fif) FI(FreeImage_FIFSupportsNoPixels, Fif)
FREE_IMAGE_FORMAT DLL_CALLCONV FreeImage_GetFileTypeFromHandle(FreeImageIO* Io, fi_handle Handle, int Size)
    FI(FreeImage_GetFileTypeFromHandle, Io, Handle, Size)

FIBITMAP* DLL_CALLCONV FreeImage_Allocate(int Width, int Height, int Bpp, unsigned Red, unsigned Green, unsigned Blue)
    FI(FreeImage_Allocate, Width, Height, Bpp, Red, Green, Blue)
FIBITMAP* DLL_CALLCONV FreeImage_Clone(FIBITMAP* Dib) FI(FreeImage_Clone, Dib)
void DLL_CALLCONV FreeImage_Unload(FIBITMAP* Dib) FI(FreeImage_Unload, Dib)
FIBITMAP* DLL_CALLCONV FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT Fif, FreeImageIO* Io, fi_handle Handle, int Flags)
    FI(FreeImage_LoadFromHandle, Fif, Io, Handle, Flags)
BOOL DLL_CALLCONV FreeImage_SaveToHandle(FREE_IMAGE_FORMAT Fif, FIBITMAP* Dib, FreeImageIO* Io, fi_handle Handle,
                                         int Flags) FI(FreeImage_SaveToHandle, Fif, Dib, Io, Handle, Flags)

FIMULTIBITMAP* DLL_CALLCONV FreeImage_OpenMultiBitmapFromHandle(FREE_IMAGE_FORMAT Fif, FreeImageIO* Io,
                                                                fi_handle Handle, int Flags)
    FI(FreeImage_OpenMultiBitmapFromHandle, Fif, Io, Handle, Flags)
BOOL DLL_CALLCONV FreeImage_SaveMultiBitmapToHandle(FREE_IMAGE_FORMAT Fif, FIMULTIBITMAP* Bitmap, FreeImageIO* Io,
                                                    fi_handle Handle, int Flags)
    FI(FreeImage_SaveMultiBitmapToHandle, Fif, Bitmap, Io, Handle, Flags)
BOOL DLL_CALLCONV FreeImage_CloseMultiBitmap(FIMULTIBITMAP* Bitmap, int Flags) FI(FreeImage_CloseMultiBitmap, Bitmap, Flags)
int DLL_CALLCONV FreeImage_GetPageCount(FIMULTIBITMAP* Bitmap) FI(FreeImage_GetPageCount, Bitmap)
void DLL_CALLCONV FreeImage_AppendPage(FIMULTIBITMAP* Bitmap, FIBITMAP* Data) FI(FreeImage_AppendPage, Bitmap, Data)
FIBITMAP* DLL_CALLCONV FreeImage_LockPage(FIMULTIBITMAP* Bitmap, int Page) FI(FreeImage_LockPage, Bitmap, Page)
void DLL_CALLCONV FreeImage_UnlockPage(FIMULTIBITMAP* Bitmap, FIBITMAP* Data, BOOL Changed)
    FI(FreeImage_UnlockPage, Bitmap, Data, Changed)

FREE_IMAGE_TYPE DLL_CALLCONV FreeImage_GetImageType(FIBITMAP* Dib) FI(FreeImage_GetImageType, Dib)
BOOL DLL_CALLCONV FreeImage_HasPixels(FIBITMAP* Dib) FI(FreeImage_HasPixels, Dib)
unsigned DLL_CALLCONV FreeImage_GetBPP(FIBITMAP* Dib) FI(FreeImage_GetBPP, Dib)
unsigned DLL_CALLCONV FreeImage_GetWidth(FIBITMAP* Dib) FI(FreeImage_GetWidth, Dib)
unsigned DLL_CALLCONV FreeImage_GetHeight(FIBITMAP* Dib) FI(FreeImage_GetHeight, Dib)
unsigned DLL_CALLCONV FreeImage_GetPitch(FIBITMAP* Dib) FI(FreeImage_GetPitch, Dib)
unsigned DLL_CALLCONV FreeImage_GetColorsUsed(FIBITMAP* Dib) FI(FreeImage_GetColorsUsed, Dib)
BYTE* DLL_CALLCONV FreeImage_GetBits(FIBITMAP* Dib) FI(FreeImage_GetBits, Dib)
BYTE* DLL_CALLCONV FreeImage_GetScanLine(FIBITMAP* Dib, int Line) FI(FreeImage_GetScanLine, Dib, Line)
RGBQUAD* DLL_CALLCONV FreeImage_GetPalette(FIBITMAP* Dib) FI(FreeImage_GetPalette, Dib)
BITMAPINFOHEADER* DLL_CALLCONV FreeImage_GetInfoHeader(FIBITMAP* Dib) FI(FreeImage_GetInfoHeader, Dib)
BOOL DLL_CALLCONV FreeImage_GetBackgroundColor(FIBITMAP* Dib, RGBQUAD* Color) FI(FreeImage_GetBackgroundColor, Dib, Color)
BOOL DLL_CALLCONV FreeImage_IsTransparent(FIBITMAP* Dib) FI(FreeImage_IsTransparent, Dib)
void DLL_CALLCONV FreeImage_SetTransparencyTable(FIBITMAP* Dib, BYTE* Table, int Count)
    FI(FreeImage_SetTransparencyTable, Dib, Table, Count)

FIBITMAP* DLL_CALLCONV FreeImage_ConvertTo24Bits(FIBITMAP* Dib) FI(FreeImage_ConvertTo24Bits, Dib)
FIBITMAP* DLL_CALLCONV FreeImage_ConvertTo32Bits(FIBITMAP* Dib) FI(FreeImage_ConvertTo32Bits, Dib)
FIBITMAP* DLL_CALLCONV FreeImage_ConvertToType(FIBITMAP* Dib, FREE_IMAGE_TYPE Type, BOOL ScaleLinear)
    FI(FreeImage_ConvertToType, Dib, Type, ScaleLinear)
FIBITMAP* DLL_CALLCONV FreeImage_Composite(FIBITMAP* Fg, BOOL UseFileBackground, RGBQUAD* Background, FIBITMAP* Bg)
    FI(FreeImage_Composite, Fg, UseFileBackground, Background, Bg)

FITAG* DLL_CALLCONV FreeImage_CreateTag(void) FI0(FreeImage_CreateTag)
void DLL_CALLCONV FreeImage_DeleteTag(FITAG* Tag) FI(FreeImage_DeleteTag, Tag)
BOOL DLL_CALLCONV FreeImage_SetTagKey(FITAG* Tag, const char* Key) FI(FreeImage_SetTagKey, Tag, Key)
BOOL DLL_CALLCONV FreeImage_SetTagType(FITAG* Tag, FREE_IMAGE_MDTYPE Type) FI(FreeImage_SetTagType, Tag, Type)
BOOL DLL_CALLCONV FreeImage_SetTagCount(FITAG* Tag, DWORD Count) FI(FreeImage_SetTagCount, Tag, Count)
BOOL DLL_CALLCONV FreeImage_SetTagLength(FITAG* Tag, DWORD Length) FI(FreeImage_SetTagLength, Tag, Length)
BOOL DLL_CALLCONV FreeImage_SetTagValue(FITAG* Tag, const void* Value) FI(FreeImage_SetTagValue, Tag, Value)
DWORD DLL_CALLCONV FreeImage_GetTagLength(FITAG* Tag) FI(FreeImage_GetTagLength, Tag)
const void* DLL_CALLCONV FreeImage_GetTagValue(FITAG* Tag) FI(FreeImage_GetTagValue, Tag)
const char* DLL_CALLCONV FreeImage_TagToString(FREE_IMAGE_MDMODEL Model, FITAG* Tag, char* Make)
    FI(FreeImage_TagToString, Model, Tag, Make)
BOOL DLL_CALLCONV FreeImage_GetMetadata(FREE_IMAGE_MDMODEL Model, FIBITMAP* Dib, const char* Key, FITAG** Tag)
    FI(FreeImage_GetMetadata, Model, Dib, Key, Tag)
BOOL DLL_CALLCONV FreeImage_SetMetadata(FREE_IMAGE_MDMODEL Model, FIBITMAP* Dib, const char* Key, FITAG* Tag)
    FI(FreeImage_SetMetadata, Model, Dib, Key, Tag)

// ---------------------------------------------------------------- libtiff

TIFF* TIFFClientOpen(const char* Name, const char* Mode, thandle_t Handle, TIFFReadWriteProc Read,
                     TIFFReadWriteProc Write, TIFFSeekProc Seek, TIFFCloseProc Close, TIFFSizeProc Size,
                     TIFFMapFileProc Map, TIFFUnmapFileProc Unmap)
    TIF(TIFFClientOpen, Name, Mode, Handle, Read, Write, Seek, Close, Size, Map, Unmap)
void TIFFClose(TIFF* Tif) TIF(TIFFClose, Tif)
TIFFErrorHandler TIFFSetErrorHandler(TIFFErrorHandler Handler) TIF(TIFFSetErrorHandler, Handler)
TIFFErrorHandler TIFFSetWarningHandler(TIFFErrorHandler Handler) TIF(TIFFSetWarningHandler, Handler)
TIFFExtendProc TIFFSetTagExtender(TIFFExtendProc Extender) TIF(TIFFSetTagExtender, Extender)
int TIFFMergeFieldInfo(TIFF* Tif, const TIFFFieldInfo Info[], uint32_t Count) TIF(TIFFMergeFieldInfo, Tif, Info, Count)
int TIFFIsCODECConfigured(uint16_t Scheme) TIF(TIFFIsCODECConfigured, Scheme)
int TIFFIsTiled(TIFF* Tif) TIF(TIFFIsTiled, Tif)
int TIFFIsBigTIFF(TIFF* Tif) TIF(TIFFIsBigTIFF, Tif)
int TIFFIsByteSwapped(TIFF* Tif) TIF(TIFFIsByteSwapped, Tif)
int TIFFSetDirectory(TIFF* Tif, tdir_t Directory) TIF(TIFFSetDirectory, Tif, Directory)
uint64_t TIFFCurrentDirOffset(TIFF* Tif) TIF(TIFFCurrentDirOffset, Tif)
int TIFFWriteDirectory(TIFF* Tif) TIF(TIFFWriteDirectory, Tif)
uint32_t TIFFNumberOfStrips(TIFF* Tif) TIF(TIFFNumberOfStrips, Tif)
uint32_t TIFFNumberOfTiles(TIFF* Tif) TIF(TIFFNumberOfTiles, Tif)
uint64_t TIFFGetStrileByteCount(TIFF* Tif, uint32_t Strile) TIF(TIFFGetStrileByteCount, Tif, Strile)
uint64_t TIFFScanlineSize64(TIFF* Tif) TIF(TIFFScanlineSize64, Tif)
tmsize_t TIFFReadRawStrip(TIFF* Tif, uint32_t Strip, void* Buffer, tmsize_t Size)
    TIF(TIFFReadRawStrip, Tif, Strip, Buffer, Size)
tmsize_t TIFFWriteRawStrip(TIFF* Tif, uint32_t Strip, void* Data, tmsize_t Count)
    TIF(TIFFWriteRawStrip, Tif, Strip, Data, Count)

// The field functions take their values as variable arguments; libtiff's va_list forms do the work.
#define TIF_FIELDS(Name, VaName)                                                                   \
    int Name(TIFF* Tif, uint32_t Tag, ...) {                                                        \
        static const auto real = gTiff.Function<decltype(&::VaName)>(#VaName);                      \
        va_list values;                                                                             \
        va_start(values, Tag);                                                                      \
        const int result = real(Tif, Tag, values);                                                  \
        va_end(values);                                                                             \
        return result;                                                                              \
    }

TIF_FIELDS(TIFFGetField, TIFFVGetField)
TIF_FIELDS(TIFFGetFieldDefaulted, TIFFVGetFieldDefaulted)
TIF_FIELDS(TIFFSetField, TIFFVSetField)
