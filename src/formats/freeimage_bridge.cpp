#include "formats/freeimage_bridge.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "formats/decode_limits.h"
#include "formats/fallback_decoder.h"
#include "image/dib_exchange.h"
#include "image/errors.h"
#include "image/string_format.h"
#include "transforms/format_conversion.h"

namespace tessarin {

namespace {

thread_local std::string tLastMessage;

void FreeImageMessage(FREE_IMAGE_FORMAT, const char* Message) {
    if (Message) tLastMessage = Message;
}

// The first libtiff error about the pixel data itself (FreeImage goes on with a partial
// picture); errors about metadata tags that FreeImage asks for are no damage.
thread_local std::string tTiffDataError;

bool IsTiffDataError(const std::string& Text) {
    for (const char* word : {"strip", "Strip", "tile", "Tile", "scanline", "Scanline", "Read error", "Premature",
                             "Not enough data", "Decod", "decod", "EOF"})
        if (Text.find(word) != std::string::npos) return true;
    return false;
}

void TiffErrorMessage(const char* Module, const char* Fmt, va_list Args) {
    char text[512];
    std::vsnprintf(text, sizeof text, Fmt, Args);
    tLastMessage = Module && *Module ? std::string(Module) + ": " + text : std::string(text);
    if (tTiffDataError.empty() && IsTiffDataError(tLastMessage)) tTiffDataError = tLastMessage;
}

std::once_flag gInitOnce;
bool gLoaded = false;
std::string gLoadError;

unsigned DLL_CALLCONV ReadProc(void* Buffer, unsigned Size, unsigned Count, fi_handle Handle) {
    auto* h = static_cast<TFreeImageStreamHandle*>(Handle);
    if (Size == 0 || Count == 0 || h->Error) return 0;
    try {
        int64_t got = h->Stream->Read(Buffer, int64_t(Size) * int64_t(Count));
        // Whole items only: a partial item must not count as read. Readers ask for bytes mostly.
        return unsigned(Size == 1 ? got : got / int64_t(Size));
    } catch (...) {
        h->Error = std::current_exception();
        return 0;
    }
}

unsigned DLL_CALLCONV WriteProc(void* Buffer, unsigned Size, unsigned Count, fi_handle Handle) {
    auto* h = static_cast<TFreeImageStreamHandle*>(Handle);
    if (Size == 0 || Count == 0 || h->Error) return 0;
    try {
        int64_t put = h->Stream->Write(Buffer, int64_t(Size) * int64_t(Count));
        return unsigned(put / int64_t(Size));
    } catch (...) {
        h->Error = std::current_exception();
        return 0;
    }
}

int DLL_CALLCONV SeekProc(fi_handle Handle, long Offset, int Origin) {
    auto* h = static_cast<TFreeImageStreamHandle*>(Handle);
    if (h->Error) return -1;
    try {
        int64_t target;
        switch (Origin) {
            case SEEK_SET: target = h->Base + Offset; break;
            case SEEK_CUR: target = h->Stream->Position() + Offset; break;
            case SEEK_END: target = h->Stream->Size() + Offset; break;
            default: return -1;
        }
        if (target < h->Base) return -1;
        h->Stream->SetPosition(target);
        return 0;
    } catch (...) {
        h->Error = std::current_exception();
        return -1;
    }
}

long DLL_CALLCONV TellProc(fi_handle Handle) {
    auto* h = static_cast<TFreeImageStreamHandle*>(Handle);
    try {
        return long(h->Stream->Position() - h->Base);
    } catch (...) {
        if (!h->Error) h->Error = std::current_exception();
        return -1;
    }
}

void Progress(const TDibGraphic& Graphic, int Percent) {
    if (Graphic.OnReadWriteProgress) Graphic.OnReadWriteProgress(&Graphic, uint8_t(Percent));
}

[[noreturn]] void RaiseConvertError() { throw EVadareduError("Unable to convert to internal bitmap format"); }

const char* FormatName(FREE_IMAGE_FORMAT Fif) {
    switch (Fif) {
        case FIF_BMP: return "BMP";
        case FIF_ICO: return "icon";
        case FIF_JPEG: return "JPEG";
        case FIF_PNG: return "PNG";
        case FIF_PBM:
        case FIF_PBMRAW:
        case FIF_PGM:
        case FIF_PGMRAW:
        case FIF_PPM:
        case FIF_PPMRAW: return "PNM";
        case FIF_TIFF: return "TIFF";
        case FIF_GIF: return "GIF";
        default: return "picture";
    }
}

// Says in words why FreeImage gave no picture: foreign content, or damaged data with the
// library's own reason when it gave one.
[[noreturn]] void RaiseLoadError(TStream& Stream, int64_t Start, FREE_IMAGE_FORMAT Fif) {
    std::string detail = TakeFreeImageMessage();
    FREE_IMAGE_FORMAT found = FIF_UNKNOWN;
    try {
        Stream.SetPosition(Start);
        TFreeImageStreamHandle probe{&Stream, Start, nullptr};
        found = FreeImage_GetFileTypeFromHandle(&FreeImageStreamIO(), &probe, 0);
        Stream.SetPosition(Start);
    } catch (const std::exception&) {
    }
    const bool pnm = Fif == FIF_PPM || Fif == FIF_PGM || Fif == FIF_PBM;
    const bool same = found == Fif || (pnm && (found == FIF_PPM || found == FIF_PPMRAW || found == FIF_PGM ||
                                               found == FIF_PGMRAW || found == FIF_PBM || found == FIF_PBMRAW));
    if (!same && found != FIF_UNKNOWN)
        throw EVadareduError(Format("not a %s file (its content is %s)", FormatName(Fif), FormatName(found)));
    std::string text = same ? Format("the %s data is damaged or incomplete", FormatName(Fif))
                            : Format("not a %s file", FormatName(Fif));
    if (!detail.empty()) text += " (" + detail + ")";
    throw EVadareduError(text);
}

// libjpeg reports a cut or corrupt stream as a warning and fills the rest with grey; for us that
// is a damaged file.
bool IsJpegDamageWarning(const std::string& Message) {
    return Message.find("Premature end of JPEG file") != std::string::npos ||
           Message.find("Corrupt JPEG data") != std::string::npos;
}

bool HasFallback(FREE_IMAGE_FORMAT Fif) {
    return Fif == FIF_BMP || Fif == FIF_JPEG || Fif == FIF_PNG || Fif == FIF_TIFF || Fif == FIF_GIF;
}

bool TryFallback(TStream& Stream, int64_t Start, FREE_IMAGE_FORMAT Fif, TDibGraphic& Target) {
    if (!HasFallback(Fif)) return false;
    Stream.SetPosition(Start);
    // FreeImage's own message says more than the fallback's about a picture neither can read.
    try {
        return DecodeWithFallback(Stream, Target);
    } catch (const EVadareduError&) {
        return false;
    }
}

// FreeImage allocates and clears the pixels a header declares before it reads them. A picture
// larger than a 32-bit image size cannot be held by TDibGraphic anyway: refuse it from the header.
void CheckDeclaredSize(TStream& Stream, int64_t Start, FREE_IMAGE_FORMAT Fif, int Flags) {
    if (!FreeImage_FIFSupportsNoPixels(Fif)) return;
    TFreeImageStreamHandle probe{&Stream, Start, nullptr};
    TFreeImageBitmap header(FreeImage_LoadFromHandle(Fif, &FreeImageStreamIO(), &probe, Flags | FIF_LOAD_NOPIXELS));
    Stream.SetPosition(Start);
    probe.RethrowError();
    if (!header) return;  // the full load reports it
    const uint64_t bytes = uint64_t(FreeImage_GetPitch(header.get())) * FreeImage_GetHeight(header.get());
    const unsigned width = FreeImage_GetWidth(header.get()), height = FreeImage_GetHeight(header.get());
    CheckPictureSize(width, height);
    if (bytes > UINT32_MAX || width > INT32_MAX / 32)
        throw EVadareduError(Format("the header declares %u x %u pixels, more than a picture can hold in memory",
                                    width, height));
    // FreeImage's bitmap, and a converted copy of it for most pictures.
    CheckMemoryAvailable(width, height, 2 * bytes);
    if (Fif == FIF_JPEG) {
        // Each 8 x 8 block takes at least one bit of coded data (512 pixels a byte); a header
        // declaring more than twice that for the file's bytes is broken, and libjpeg would spend
        // seconds and gigabytes filling the missing blocks (a 273-byte file: 16 s, 2 GB).
        const uint64_t data = uint64_t(std::max<int64_t>(Stream.Size() - Start, 0));
        if (uint64_t(width) * height > data * 1024)
            throw EVadareduError(Format("the header declares %u x %u pixels, more than the file's %s bytes can hold",
                                        width, height, GroupedNumber(data).c_str()));
    }
}

struct TMultiBitmapCloser {
    void operator()(FIMULTIBITMAP* Bitmap) const {
        if (Bitmap) FreeImage_CloseMultiBitmap(Bitmap, 0);
    }
};
using TMultiBitmap = std::unique_ptr<FIMULTIBITMAP, TMultiBitmapCloser>;

}  // namespace

bool LoadFreeImage(std::string& ErrorText) {
    std::call_once(gInitOnce, [] {
        try {
            FreeImage_Initialise(FALSE);
            FreeImage_SetOutputMessage(FreeImageMessage);
            // FreeImage uses the system libtiff; its warnings would go to standard error.
            TIFFSetErrorHandler(TiffErrorMessage);
            TIFFSetWarningHandler(nullptr);
            gLoaded = FreeImage_GetFIFCount() > 0;
            if (!gLoaded) gLoadError = "FreeImage has no file format plugins";
        } catch (const std::exception& e) {
            gLoadError = e.what();
        }
    });
    ErrorText = gLoaded ? std::string() : gLoadError;
    return gLoaded;
}

void EnsureFreeImage() {
    std::string error;
    if (!LoadFreeImage(error)) throw EVadareduError(error);
}

std::string TakeFreeImageMessage() {
    std::string m;
    m.swap(tLastMessage);
    return m;
}

FreeImageIO& FreeImageStreamIO() {
    static FreeImageIO io{ReadProc, WriteProc, SeekProc, TellProc};
    return io;
}

// ---------------------------------------------------------------------------------------------
// Conversions

TFreeImageBitmap DibToFreeImage(const TDibHandle& Dib, bool InvertBilevel) {
    if (Dib.size() < 40) throw EVadareduError("Graphic is empty");
    BITMAPINFOHEADER h;
    std::memcpy(&h, Dib.data(), 40);
    TFreeImageBitmap bitmap(FreeImage_Allocate(h.biWidth, h.biHeight, h.biBitCount));
    if (!bitmap) throw EVadareduError("Out of resources");
    std::memcpy(FreeImage_GetInfoHeader(bitmap.get()), &h, 40);
    size_t colours = 0;
    if (h.biBitCount < 16) {
        colours = std::min<size_t>(h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount), 1u << h.biBitCount);
        RGBQUAD* pal = FreeImage_GetPalette(bitmap.get());
        std::memcpy(pal, Dib.data() + 40, 4 * colours);
        if (InvertBilevel && h.biBitCount == 1) std::swap(pal[0], pal[1]);
    }
    const size_t bytes = size_t(FreeImage_GetPitch(bitmap.get())) * FreeImage_GetHeight(bitmap.get());
    if (40 + 4 * colours + bytes > Dib.size()) throw EVadareduError("Invalid packed DIB: the pixel data is incomplete");
    const uint8_t* src = Dib.data() + 40 + 4 * colours;
    BYTE* dst = FreeImage_GetBits(bitmap.get());
    if (InvertBilevel && h.biBitCount == 1) {
        for (size_t i = 0; i < bytes; ++i) dst[i] = BYTE(~src[i]);
    } else {
        std::memcpy(dst, src, bytes);
    }
    return bitmap;
}

void FreeImageToDibGraphic(TFreeImageBitmap Bitmap, FREE_IMAGE_FORMAT Fif, const TFreeImageCallback& BeforeConversion,
                           const TFreeImageCallback& AfterConversion, TDibGraphic& Target) {
    if (!Bitmap || !FreeImage_HasPixels(Bitmap.get())) RaiseConvertError();
    if (BeforeConversion) BeforeConversion(Target, Bitmap.get());

    if (Fif != FIF_BMP && FreeImage_IsTransparent(Bitmap.get())) {
        RGBQUAD background;
        TRgb own = Target.BackgroundColor();
        if (Target.OverwriteFileBackground() || !FreeImage_GetBackgroundColor(Bitmap.get(), &background))
            background = RGBQUAD{own.Blue, own.Green, own.Red, 0};
        TFreeImageBitmap composite(FreeImage_Composite(Bitmap.get(), FALSE, &background, nullptr));
        if (!composite) {
            // Compositing takes 8 and 32 bits only: bring other depths and sample types to 32 first.
            TFreeImageBitmap rgba(FreeImage_ConvertTo32Bits(Bitmap.get()));
            if (rgba) composite.reset(FreeImage_Composite(rgba.get(), FALSE, &background, nullptr));
        }
        if (!composite) RaiseConvertError();
        Bitmap = std::move(composite);
    }

    switch (FreeImage_GetImageType(Bitmap.get())) {
        case FIT_BITMAP: break;
        case FIT_UNKNOWN:
        case FIT_COMPLEX:
        case FIT_RGBF:
        case FIT_RGBAF: RaiseConvertError();
        default: {
            TFreeImageBitmap standard(FreeImage_ConvertToType(Bitmap.get(), FIT_BITMAP, TRUE));
            if (!standard) RaiseConvertError();
            Bitmap = std::move(standard);
        }
    }

    switch (FreeImage_GetBPP(Bitmap.get())) {
        case 1:
        case 4:
        case 8:
        case 24: break;
        default: {
            // 16 and 32 bits end as 24 bits; alpha is dropped.
            TFreeImageBitmap rgb(FreeImage_ConvertTo24Bits(Bitmap.get()));
            if (!rgb) RaiseConvertError();
            Bitmap = std::move(rgb);
        }
    }

    Progress(Target, 80);
    {
        // FreeImage keeps its rows as a picture does (bottom-up, rows padded to 4 bytes): the
        // picture takes FreeImage's block itself instead of a copy, which on a big picture saves
        // the time of touching all that memory again.
        TBitmapInfoHeader header;
        std::memcpy(static_cast<void*>(&header), FreeImage_GetInfoHeader(Bitmap.get()), sizeof header);
        header.biSize = sizeof header;
        header.biClrUsed = FreeImage_GetPalette(Bitmap.get()) ? FreeImage_GetColorsUsed(Bitmap.get()) : 0;
        const size_t pitch = FreeImage_GetPitch(Bitmap.get());
        const size_t bytes = pitch * FreeImage_GetHeight(Bitmap.get());
        const auto* table = reinterpret_cast<const uint8_t*>(FreeImage_GetPalette(Bitmap.get()));
        if (header.biBitCount <= 8 && !table) RaiseConvertError();
        if (pitch == size_t(RowSize(header.biWidth, header.biBitCount))) {
            FIBITMAP* owner = Bitmap.release();
            Target.AdoptDibParts(header, table, FreeImage_GetBits(owner), bytes,
                                 [](void* Owner) { FreeImage_Unload(static_cast<FIBITMAP*>(Owner)); }, owner);
        } else {
            Target.AssignFromDibParts(header, table, FreeImage_GetBits(Bitmap.get()), bytes);
        }
    }
    if (AfterConversion) AfterConversion(Target, nullptr);
}

std::unique_ptr<TDibGraphic> ConvertForSave(const TDibGraphic& Graphic, TImageFormat Format) {
    return CreateConvertedGraphic(Graphic, Format, GraphicClassOf<TDibGraphic>());
}

TFreeImageBitmap DibGraphicToFreeImage(const TDibGraphic& Graphic, TImageFormat ConversionTarget, uint32_t Accepted,
                                       bool InvertBilevel) {
    if (Graphic.IsEmpty()) throw EVadareduError("Graphic is empty");
    if (Accepted & FormatBit(Graphic.ImageFormat())) return DibToFreeImage(Graphic.AsDibHandle(), InvertBilevel);
    std::unique_ptr<TDibGraphic> converted = ConvertForSave(Graphic, ConversionTarget);
    return DibToFreeImage(converted->AsDibHandle(), InvertBilevel);
}

// ---------------------------------------------------------------------------------------------
// Metadata

bool FreeImageGetTextTag(FIBITMAP* Bitmap, const char* Key, std::string& Value) {
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_EXIF_MAIN, Bitmap, Key, &tag) || !tag) return false;
    const char* text = FreeImage_TagToString(FIMD_EXIF_MAIN, tag, nullptr);
    Value = text ? text : "";
    return true;
}

void FreeImageSetTextTag(FIBITMAP* Bitmap, const char* Key, const std::string& Value) {
    FITAG* tag = FreeImage_CreateTag();
    if (!tag) return;
    DWORD length = DWORD(Value.size() + 1);
    FreeImage_SetTagKey(tag, Key);
    FreeImage_SetTagType(tag, FIDT_ASCII);
    FreeImage_SetTagCount(tag, length);
    FreeImage_SetTagLength(tag, length);
    FreeImage_SetTagValue(tag, Value.c_str());
    FreeImage_SetMetadata(FIMD_EXIF_MAIN, Bitmap, Key, tag);
    FreeImage_DeleteTag(tag);
}

// ---------------------------------------------------------------------------------------------
// Load, save, append, count

void FreeImageLoadFromStream(TStream& Stream, FREE_IMAGE_FORMAT Fif, int32_t Page,
                             const TFreeImageCallback& BeforeConversion,
                             const TFreeImageCallback& AfterConversion, TDibGraphic& Target, int Flags) {
    EnsureFreeImage();
    Progress(Target, 0);
    TakeFreeImageMessage();
    const int64_t start = Stream.Position();
    TFreeImageStreamHandle handle{&Stream, start, nullptr};

    if (Page <= 1) {
        CheckDeclaredSize(Stream, start, Fif, Flags);
        TakeFreeImageMessage();  // what the header probe said is no verdict on the pixels
        tTiffDataError.clear();
        TFreeImageBitmap bitmap(FreeImage_LoadFromHandle(Fif, &FreeImageStreamIO(), &handle, Flags));
        if (!bitmap) {
            handle.RethrowError();
            if (TryFallback(Stream, start, Fif, Target)) {
                Progress(Target, 100);
                return;
            }
            RaiseLoadError(Stream, start, Fif);
        }
        handle.RethrowError();
        if (Fif == FIF_JPEG || Fif == FIF_TIFF) {
            // libjpeg warns and libtiff errs on a cut or corrupt stream while FreeImage still hands
            // over a picture, filled with grey or black where the data was missing.
            const std::string message = Fif == FIF_TIFF ? tTiffDataError : TakeFreeImageMessage();
            tTiffDataError.clear();
            if ((Fif == FIF_JPEG && IsJpegDamageWarning(message)) || (Fif == FIF_TIFF && !message.empty()))
                throw EVadareduError(Format("the %s data is damaged or incomplete (%s)", FormatName(Fif), message.c_str()));
        }
        FreeImageToDibGraphic(std::move(bitmap), Fif, BeforeConversion, AfterConversion, Target);
    } else {
        TMultiBitmap multi(FreeImage_OpenMultiBitmapFromHandle(Fif, &FreeImageStreamIO(), &handle, Flags));
        if (!multi) {
            handle.RethrowError();
            RaiseLoadError(Stream, start, Fif);
        }
        if (Page > FreeImage_GetPageCount(multi.get())) RaiseConvertError();
        FIBITMAP* locked = FreeImage_LockPage(multi.get(), Page - 1);
        if (!locked) {
            handle.RethrowError();
            RaiseConvertError();
        }
        TFreeImageBitmap copy(FreeImage_Clone(locked));
        FreeImage_UnlockPage(multi.get(), locked, FALSE);
        multi.reset();
        handle.RethrowError();
        if (!copy) RaiseConvertError();
        FreeImageToDibGraphic(std::move(copy), Fif, BeforeConversion, AfterConversion, Target);
    }
    Progress(Target, 100);
}

bool FreeImageReadHeader(TStream& Stream, FREE_IMAGE_FORMAT Fif, int32_t Page, TDibGraphic::THeader& Header, int Flags) {
    EnsureFreeImage();
    if (!FreeImage_FIFSupportsNoPixels(Fif)) return false;
    const int64_t start = Stream.Position();
    TFreeImageStreamHandle handle{&Stream, start, nullptr};
    TakeFreeImageMessage();
    TFreeImageBitmap bitmap;
    if (Page <= 1) {
        CheckDeclaredSize(Stream, start, Fif, Flags);
        bitmap.reset(FreeImage_LoadFromHandle(Fif, &FreeImageStreamIO(), &handle, Flags | FIF_LOAD_NOPIXELS));
    } else {
        TMultiBitmap multi(FreeImage_OpenMultiBitmapFromHandle(Fif, &FreeImageStreamIO(), &handle, Flags | FIF_LOAD_NOPIXELS));
        if (multi && Page <= FreeImage_GetPageCount(multi.get())) {
            if (FIBITMAP* locked = FreeImage_LockPage(multi.get(), Page - 1)) {
                bitmap.reset(FreeImage_Clone(locked));
                FreeImage_UnlockPage(multi.get(), locked, FALSE);
            }
        }
    }
    Stream.SetPosition(start);
    handle.RethrowError();
    if (!bitmap) RaiseLoadError(Stream, start, Fif);
    FIBITMAP* b = bitmap.get();
    const unsigned width = FreeImage_GetWidth(b), height = FreeImage_GetHeight(b);
    CheckPictureSize(width, height);
    CheckMemoryAvailable(width, height, 2 * uint64_t(FreeImage_GetPitch(b)) * height);
    Header.Width = int32_t(width);
    Header.Height = int32_t(height);
    // The format FreeImageToDibGraphic ends with: composited and wide pictures become true colour,
    // single-channel sample types 256 greys, palettes of greys the grey formats.
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(b);
    const unsigned bpp = FreeImage_GetBPP(b);
    if (type == FIT_UINT16 || type == FIT_INT16 || type == FIT_UINT32 || type == FIT_INT32 || type == FIT_FLOAT ||
        type == FIT_DOUBLE) {
        Header.Format = ifGray256;
    } else if (type != FIT_BITMAP || bpp > 8 || (Fif != FIF_BMP && FreeImage_IsTransparent(b))) {
        Header.Format = ifTrueColor;
    } else if (bpp == 1) {
        Header.Format = ifBlackWhite;
    } else {
        bool grey = true;
        const RGBQUAD* pal = FreeImage_GetPalette(b);
        for (unsigned i = 0, n = FreeImage_GetColorsUsed(b); pal && i < n; ++i)
            if (pal[i].rgbRed != pal[i].rgbGreen || pal[i].rgbGreen != pal[i].rgbBlue) grey = false;
        Header.Format = bpp == 4 ? (grey ? ifGray16 : ifColor16) : (grey ? ifGray256 : ifColor256);
    }
    const BITMAPINFOHEADER* info = FreeImage_GetInfoHeader(b);
    Header.XDotsPerInch = DpiFromPelsPerMetre(info->biXPelsPerMeter);
    Header.YDotsPerInch = DpiFromPelsPerMetre(info->biYPelsPerMeter);
    return true;
}

void FreeImageSaveToStream(const TDibGraphic& Graphic, TStream& Stream, FREE_IMAGE_FORMAT Fif,
                           const TFreeImageTagWriter& TagWriter, TImageFormat ConversionTarget, uint32_t Accepted,
                           int Flags, bool InvertBilevel) {
    EnsureFreeImage();
    Progress(Graphic, 0);
    TFreeImageBitmap bitmap = DibGraphicToFreeImage(Graphic, ConversionTarget, Accepted, InvertBilevel);
    Progress(Graphic, 5);
    Progress(Graphic, 10);
    if (TagWriter) TagWriter(Graphic, bitmap);

    TakeFreeImageMessage();
    const bool direct = Stream.Position() == 0;
    TMemoryStream buffer;
    TStream& target = direct ? Stream : static_cast<TStream&>(buffer);
    TFreeImageStreamHandle handle{&target, 0, nullptr};
    BOOL ok = FreeImage_SaveToHandle(Fif, bitmap.get(), &FreeImageStreamIO(), &handle, Flags);
    handle.RethrowError();
    if (!ok) {
        std::string text = Format("Unable to save with class %s", Graphic.ClassName().c_str());
        std::string detail = TakeFreeImageMessage();
        if (!detail.empty()) text += " (" + detail + ")";
        throw EVadareduError(text);
    }
    if (!direct) Stream.WriteBuffer(buffer.Data().data(), int64_t(buffer.Data().size()));
    Progress(Graphic, 100);
}

void FreeImageAppendToStream(const TDibGraphic& Graphic, TStream& Stream, FREE_IMAGE_FORMAT Fif,
                             const TFreeImageTagWriter& TagWriter, int Flags) {
    EnsureFreeImage();
    Progress(Graphic, 0);
    // The existing pages are read from a copy; the whole new file is built in memory and only
    // then replaces the stream's content.
    TMemoryStream source;
    Stream.SetPosition(0);
    source.CopyFrom(Stream, 0);
    source.SetPosition(0);
    Progress(Graphic, 10);
    TFreeImageStreamHandle in{&source, 0, nullptr};
    TMemoryStream result;
    {
        TMultiBitmap multi(FreeImage_OpenMultiBitmapFromHandle(Fif, &FreeImageStreamIO(), &in, 0));
        in.RethrowError();
        if (!multi) throw EVadareduError("Unable to open file for append. File may be in use.");
        TFreeImageBitmap page = DibGraphicToFreeImage(Graphic, Graphic.ImageFormat(), kAllImageFormats, false);
        if (TagWriter) TagWriter(Graphic, page);
        Progress(Graphic, 5);
        FreeImage_AppendPage(multi.get(), page.get());
        TFreeImageStreamHandle out{&result, 0, nullptr};
        BOOL ok = FreeImage_SaveMultiBitmapToHandle(Fif, multi.get(), &FreeImageStreamIO(), &out, Flags);
        in.RethrowError();
        out.RethrowError();
        if (!ok) throw EVadareduError(Format("Unable to save with class %s", Graphic.ClassName().c_str()));
    }
    Progress(Graphic, 90);
    Stream.SetPosition(0);
    Stream.SetSize(0);
    Stream.WriteBuffer(result.Data().data(), int64_t(result.Data().size()));
    Progress(Graphic, 100);
}

void FreeImageAppendToFile(const TDibGraphic& Graphic, const std::string& FileName, FREE_IMAGE_FORMAT Fif,
                           const TFreeImageTagWriter& TagWriter, int Flags) {
    TSafeFileWriter writer(FileName, /*CopyExisting=*/true);
    FreeImageAppendToStream(Graphic, writer.Stream(), Fif, TagWriter, Flags);
    writer.Commit();
}

int32_t FreeImageGetImageCount(TStream& Stream, FREE_IMAGE_FORMAT Fif) {
    EnsureFreeImage();
    const int64_t start = Stream.Position();
    TFreeImageStreamHandle handle{&Stream, start, nullptr};
    int32_t count = 0;
    {
        TMultiBitmap multi(FreeImage_OpenMultiBitmapFromHandle(Fif, &FreeImageStreamIO(), &handle, 0));
        if (multi) count = FreeImage_GetPageCount(multi.get());
    }
    Stream.SetPosition(start);
    handle.RethrowError();
    return count;
}

}  // namespace tessarin
