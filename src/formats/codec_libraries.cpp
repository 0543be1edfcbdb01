// FreeImage, opened when a picture first needs it (see image/lazy_library.h). Every function
// the formats call is defined here with the library's own declaration; the compiler checks each
// definition against the library's header.
#include <FreeImage.h>

#include "image/lazy_library.h"

namespace {

// Every wrapper below goes through this single shared object, built from the
// TESSARIN_FREEIMAGE_SONAME macro and the string "libfreeimage3". The anonymous namespace makes it
// private to this file, so the formats can reach FreeImage only through the wrapper functions
// defined here. As a namespace-scope object, it lives for the whole run of the program, and every
// wrapper names this same handle, whichever format calls it.
tessarin::TLazyLibrary gFreeImage(TESSARIN_FREEIMAGE_SONAME, "libfreeimage3");

}  // namespace

// FI supplies the whole body of a wrapper. Each definition below is the library's exact signature
// followed directly by FI with no braces, so TESSARIN_LAZY_CALL must expand to a complete function
// body. The same form serves functions that return void, numbers or pointers. The parameters are
// passed by name in declaration order. The header check covers the signature but not this list, so
// a parameter that is reordered or repeated here would reach the library unnoticed. When adding a
// function, copy the declaration from FreeImage.h and repeat every parameter name once, in the
// same order.
#define FI(Name, ...) TESSARIN_LAZY_CALL(gFreeImage, Name, __VA_ARGS__)
// FI0 is for functions without parameters, such as FreeImage_GetFIFCount and FreeImage_CreateTag.
// It passes only the library object and the function name. Writing FI(Name) for these would leave
// an empty argument after the trailing comma in TESSARIN_LAZY_CALL, so the two macros stay
// separate. Every other definition in this file uses FI with at least one parameter name after the
// function.
#define FI0(Name) TESSARIN_LAZY_CALL(gFreeImage, Name)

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
