// The bridge to FreeImage: conversion between FreeImage bitmaps and TDibGraphic, stream
// callbacks over TStream, and the generic load, save, append and page-count operations that
// the codec classes call with their FreeImage format code. FreeImage itself is reached through
// the module of formats/freeimage_engine.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "formats/freeimage_engine.h"
#include "image/dib_graphic.h"

namespace tessarin {

// Opens the module and initialises FreeImage once per process, routing its messages (and
// libtiff's) into the error texts of the bridge. Returns true when the library is usable;
// ErrorText says why not.
bool LoadFreeImage(std::string& ErrorText);
// LoadFreeImage that raises EVadareduError on failure.
void EnsureFreeImage();

using TFreeImageBitmap = std::unique_ptr<freeimage::TBitmap>;

// Run on the FreeImage bitmap before conversion (tag readers) or after the picture was
// assigned (orientation; the bitmap is then null). Tag writers run on the bitmap before it is
// written and may replace it (PNG's alpha channel).
using TFreeImageCallback = std::function<void(TDibGraphic& Graphic, freeimage::TBitmap* Bitmap)>;
using TFreeImageTagWriter = std::function<void(const TDibGraphic& Graphic, TFreeImageBitmap& Bitmap)>;

// Bit n set: pixel format n is written unconverted.
constexpr uint32_t FormatBit(TImageFormat Format) { return 1u << unsigned(Format); }
constexpr uint32_t kAllImageFormats = 0x3F;

// Fills Target with page Page (from 1) of the file at the stream's position. Target is only
// changed when the page was decoded; otherwise EVadareduError (or the stream's error).
// KeepDamaged: a picture the library hands over although its data is damaged is taken (the
// caller knows what of it is sound).
void FreeImageLoadFromStream(TStream& Stream, freeimage::TFormat Fif, int32_t Page,
                             const TFreeImageCallback& BeforeConversion,
                             const TFreeImageCallback& AfterConversion, TDibGraphic& Target, int Flags,
                             bool KeepDamaged = false);

// The header of page Page (from 1) of the file at the stream's position, read without its
// pixels, with the size checks of FreeImageLoadFromStream; false when FreeImage cannot read
// headers alone for this format. The position is restored.
bool FreeImageReadHeader(TStream& Stream, freeimage::TFormat Fif, int32_t Page, TDibGraphic::THeader& Header,
                         int Flags = 0);

// Writes Graphic as one file at the stream's position. Formats outside Accepted are converted
// to ConversionTarget first. InvertBilevel hands 1-bit pictures over with palette and bits
// inverted (TIFF's first page).
void FreeImageSaveToStream(const TDibGraphic& Graphic, TStream& Stream, freeimage::TFormat Fif,
                           const TFreeImageTagWriter& TagWriter, TImageFormat ConversionTarget,
                           uint32_t Accepted, int Flags, bool InvertBilevel = false);

// Adds Graphic as the last page of the multi-page file (or stream). The file is changed
// through a copy that replaces it only when everything worked.
void FreeImageAppendToFile(const TDibGraphic& Graphic, const std::string& FileName, freeimage::TFormat Fif,
                           const TFreeImageTagWriter& TagWriter, int Flags);
void FreeImageAppendToStream(const TDibGraphic& Graphic, TStream& Stream, freeimage::TFormat Fif,
                             const TFreeImageTagWriter& TagWriter, int Flags);

// Number of pages of the file at the stream's position; the position is restored.
int32_t FreeImageGetImageCount(TStream& Stream, freeimage::TFormat Fif);

// Conversions between FreeImage bitmaps, packed DIBs and pictures.
TFreeImageBitmap DibToFreeImage(const TDibHandle& Dib, bool InvertBilevel);
// Converts Bitmap (consumed) into Target: compositing, sample type and depth conversion.
void FreeImageToDibGraphic(TFreeImageBitmap Bitmap, freeimage::TFormat Fif, const TFreeImageCallback& BeforeConversion,
                           const TFreeImageCallback& AfterConversion, TDibGraphic& Target);
// Graphic as a FreeImage bitmap, converted to ConversionTarget when its format is not Accepted.
TFreeImageBitmap DibGraphicToFreeImage(const TDibGraphic& Graphic, TImageFormat ConversionTarget,
                                       uint32_t Accepted, bool InvertBilevel);

// A copy of Graphic in Format, for writers that hold only some pixel formats.
std::unique_ptr<TDibGraphic> ConvertForSave(const TDibGraphic& Graphic, TImageFormat Format);

// The FreeImage bitmap's string tag Key of the main EXIF/TIFF metadata; false when absent.
bool FreeImageGetTextTag(const freeimage::TBitmap& Bitmap, const char* Key, std::string& Value);

// FreeImage's input/output callbacks over a TStream whose picture starts at Base. Stream errors
// are kept (FreeImage is C code and must not see exceptions) and raised afterwards.
struct TFreeImageStreamHandle {
    TStream* Stream = nullptr;
    int64_t Base = 0;
    std::exception_ptr Error;
    void RethrowError() const {
        if (Error) std::rethrow_exception(Error);
    }
};
const freeimage::TIo& FreeImageStreamIO();

// The last message FreeImage or libtiff reported on this thread ("" when none); cleared on read.
std::string TakeFreeImageMessage();

}  // namespace tessarin
