/*
 * Connects the program's streams and DIB pictures to FreeImage, which is loaded as a module on
 * first use. FreeImage's and libtiff's messages are kept per thread. Four I/O callbacks route
 * FreeImage's reads and seeks to a TStream relative to a start offset; they store any exception in
 * the handle, which the caller raises after FreeImage returns. Loading checks the declared size,
 * loads, checks for damage warnings, tries the fallback decoder on failure, and gives the picture
 * FreeImage's pixel block when the rows match. Appending rebuilds the whole multipage file in
 * memory.
 */
#include "formats/freeimage_bridge.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "formats/decode_limits.h"
#include "formats/fallback_decoder.h"
#include "formats/tiff_directory.h"
#include "image/dib_exchange.h"
#include "image/errors.h"
#include "image/module_loader.h"
#include "image/messages.h"
#include "image/string_format.h"
#include "transforms/format_conversion.h"

namespace tessarin {

using freeimage::TFormat;

namespace {

// Per thread, so decoders running side by side each see only their own last message.
thread_local std::string tLastMessage;

// Null messages are ignored, and each new message replaces the previous one, so only the last one
// survives.
void FreeImageMessage(const char* Message) {
    if (Message) tLastMessage = Message;
}

// The first libtiff error about the pixel data itself (FreeImage goes on with a partial
// picture); errors about metadata tags that FreeImage asks for are no damage.
thread_local std::string tTiffDataError;

// A substring match on words that libtiff uses about pixel data. For example, a message "Read
// error on strip 3" matches "strip", while a message about a metadata tag matches none of them.
bool IsTiffDataError(const std::string& Text) {
    for (const char* word : {"strip", "Strip", "tile", "Tile", "scanline", "Scanline", "Read error", "Premature",
                             "Not enough data", "Decod", "decod", "EOF", "JPEGLib", "code not yet in table", "Corrupt"})
        if (Text.find(word) != std::string::npos) return true;
    return false;
}

// libtiff's error handler. It formats into 512 bytes, so longer text is cut, and prefixes the
// module name when there is one. Since tTiffDataError is cleared before each load, it records only
// the first data error of that load.
void TiffErrorMessage(const char* Module, const char* Fmt, va_list Args) {
    char text[512];
    std::vsnprintf(text, sizeof text, Fmt, Args);
    tLastMessage = Module && *Module ? std::string(Module) + ": " + text : std::string(text);
    if (tTiffDataError.empty() && IsTiffDataError(tLastMessage)) tTiffDataError = tLastMessage;
}

// Set once by LoadFreeImage; the outcome (success or the error text) is returned to every later
// call.
std::once_flag gInitOnce;
bool gLoaded = false;
std::string gLoadError;

// The module, opened with the first picture that needs FreeImage.
freeimage::TEngine& Engine() {
    // A function-local static, so the module is opened on the first call and the same engine is
    // returned afterwards. If OpenModule throws, the static stays uninitialised and the next call
    // tries again.
    static freeimage::TEngine& engine = OpenModule<freeimage::TEngine>(freeimage::kModuleName, "libfreeimage3");
    return engine;
}

unsigned ReadProc(void* Buffer, unsigned Size, unsigned Count, void* Handle) {
    auto* h = static_cast<TFreeImageStreamHandle*>(Handle);
    // Once a callback has stored an error, all further I/O returns nothing, so FreeImage sees the
    // end of the data instead of reading on past the failure.
    if (Size == 0 || Count == 0 || h->Error) return 0;
    try {
        int64_t got = h->Stream->Read(Buffer, int64_t(Size) * int64_t(Count));
        // Whole items only: a partial item must not count as read. Readers ask for bytes mostly.
        return unsigned(Size == 1 ? got : got / int64_t(Size));
    } catch (...) {
        // The exception is kept instead of being thrown through FreeImage's C code; the caller
        // raises it with RethrowError after FreeImage returns.
        h->Error = std::current_exception();
        return 0;
    }
}

unsigned WriteProc(void* Buffer, unsigned Size, unsigned Count, void* Handle) {
    auto* h = static_cast<TFreeImageStreamHandle*>(Handle);
    if (Size == 0 || Count == 0 || h->Error) return 0;
    try {
        int64_t put = h->Stream->Write(Buffer, int64_t(Size) * int64_t(Count));
        // Counts whole items written: 10 bytes written with Size 4 reports 2.
        return unsigned(put / int64_t(Size));
    } catch (...) {
        h->Error = std::current_exception();
        return 0;
    }
}

int SeekProc(void* Handle, long Offset, int Origin) {
    auto* h = static_cast<TFreeImageStreamHandle*>(Handle);
    if (h->Error) return -1;
    try {
        int64_t target;
        switch (Origin) {
            // FreeImage's SEEK_SET offsets are relative to Base, the picture's first byte in the
            // stream, while SEEK_CUR and SEEK_END work from absolute positions. For example, with
            // Base 4100, SEEK_SET 0 goes to byte 4100.
            case SEEK_SET: target = h->Base + Offset; break;
            case SEEK_CUR: target = h->Stream->Position() + Offset; break;
            case SEEK_END: target = h->Stream->Size() + Offset; break;
            default: return -1;
        }
        // No seek may land before the picture's start, so FreeImage cannot reach data in front of
        // Base.
        if (target < h->Base) return -1;
        h->Stream->SetPosition(target);
        return 0;
    } catch (...) {
        h->Error = std::current_exception();
        return -1;
    }
}

long TellProc(void* Handle) {
    auto* h = static_cast<TFreeImageStreamHandle*>(Handle);
    try {
        // Positions are reported relative to Base, matching SEEK_SET. An error stored earlier is
        // kept instead of this one.
        return long(h->Stream->Position() - h->Base);
    } catch (...) {
        if (!h->Error) h->Error = std::current_exception();
        return -1;
    }
}

void Progress(const TDibGraphic& Graphic, int Percent) {
    if (Graphic.OnReadWriteProgress) Graphic.OnReadWriteProgress(&Graphic, uint8_t(Percent));
}

[[noreturn]] void RaiseConvertError() { throw EVadareduError(_("Unable to convert to internal bitmap format")); }

// Names a format in messages. All six PNM variants share one name, and any other format,
// fifUnknown included, becomes "picture".
const char* FormatName(TFormat Fif) {
    switch (Fif) {
        case freeimage::fifBmp: return "BMP";
        case freeimage::fifIco: return "icon";
        case freeimage::fifJpeg: return "JPEG";
        case freeimage::fifPng: return "PNG";
        case freeimage::fifPbm:
        case freeimage::fifPbmRaw:
        case freeimage::fifPgm:
        case freeimage::fifPgmRaw:
        case freeimage::fifPpm:
        case freeimage::fifPpmRaw: return "PNM";
        case freeimage::fifTiff: return "TIFF";
        case freeimage::fifGif: return "GIF";
        default: return _("picture");
    }
}

// Says in words why FreeImage gave no picture: foreign content, or damaged data with the
// library's own reason when it gave one.
[[noreturn]] void RaiseLoadError(TStream& Stream, int64_t Start, TFormat Fif) {
    // The last message is taken before the probe, because the probe can leave messages of its own.
    std::string detail = TakeFreeImageMessage();
    TFormat found = freeimage::fifUnknown;
    // Identifies the data again from Start. A probe that throws is ignored and leaves found at
    // fifUnknown.
    try {
        Stream.SetPosition(Start);
        TFreeImageStreamHandle probe{&Stream, Start, nullptr};
        found = Engine().FileType(FreeImageStreamIO(), &probe);
        Stream.SetPosition(Start);
    } catch (const std::exception&) {
    }
    using namespace freeimage;
    // A request for PPM, PGM or PBM is met by any of the six PNM kinds, so PPM requested on raw
    // PGM data counts as the same. The raw kinds, when requested, must match exactly.
    const bool pnm = Fif == fifPpm || Fif == fifPgm || Fif == fifPbm;
    const bool same = found == Fif || (pnm && (found == fifPpm || found == fifPpmRaw || found == fifPgm ||
                                               found == fifPgmRaw || found == fifPbm || found == fifPbmRaw));
    // Three outcomes: content of another known format is named; content of the same format is
    // reported as damaged, with the library's reason; unrecognised content is reported as not this
    // format.
    if (!same && found != fifUnknown)
        throw EVadareduError(Format(_("not a %s file (its content is %s)"), FormatName(Fif), FormatName(found)));
    std::string text = same ? Format(_("the %s data is damaged or incomplete"), FormatName(Fif))
                            : Format(_("not a %s file"), FormatName(Fif));
    text += LibraryDetail(detail);
    throw EVadareduError(text);
}

// libjpeg reports a cut or corrupt stream as a warning and fills the rest with grey; for us that
// is a damaged file.
bool IsJpegDamageWarning(const std::string& Message) {
    return Message.find("Premature end of JPEG file") != std::string::npos ||
           Message.find("Corrupt JPEG data") != std::string::npos;
}

bool HasFallback(TFormat Fif) {
    using namespace freeimage;
    return Fif == fifBmp || Fif == fifJpeg || Fif == fifPng || Fif == fifTiff || Fif == fifGif;
}

bool TryFallback(TStream& Stream, int64_t Start, TFormat Fif, TDibGraphic& Target) {
    if (!HasFallback(Fif)) return false;
    // Rewinds, since the failed FreeImage load left the stream wherever it stopped.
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
void CheckDeclaredSize(TStream& Stream, int64_t Start, TFormat Fif, int Flags) {
    // Formats without header-only loading skip this check, and the full load then allocates
    // whatever the header declares.
    if (!Engine().SupportsNoPixels(Fif)) return;
    TFreeImageStreamHandle probe{&Stream, Start, nullptr};
    // A header-only load through its own handle. The position is restored before any error is
    // raised, so the full load starts at Start either way.
    TFreeImageBitmap header = Engine().Load(Fif, FreeImageStreamIO(), &probe, Flags | freeimage::kLoadNoPixels);
    Stream.SetPosition(Start);
    probe.RethrowError();
    if (!header) return;  // the full load reports it
    // FreeImage's bitmap, and a converted copy of it for most pictures.
    CheckDecodedSize(header->Width(), header->Height(), header->Pitch(),
                     Fif == freeimage::fifJpeg ? uint64_t(std::max<int64_t>(Stream.Size() - Start, 0)) : 0);
}

using TMultiBitmap = std::unique_ptr<freeimage::TMultiBitmap>;

}  // namespace

// std::call_once runs the start-up once across all threads, and every later call returns the
// stored outcome. An exception from opening the module is caught and becomes the error text, so
// the start-up is not tried again.
bool LoadFreeImage(std::string& ErrorText) {
    std::call_once(gInitOnce, [] {
        try {
            const bool plugins = Engine().Initialise(FreeImageMessage);
            // FreeImage uses the system libtiff; its warnings would go to standard error.
            TiffCodec().SetErrorHandler(TiffErrorMessage);
            gLoaded = plugins;
            if (!gLoaded) gLoadError = _("FreeImage has no file format plugins");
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

// Returns and clears this thread's last message. It is called before a FreeImage call to drop
// stale text and after it to get the reason.
std::string TakeFreeImageMessage() {
    std::string m;
    m.swap(tLastMessage);
    return m;
}

// One shared table of callbacks; the state of each call lives in the handle passed along with it.
const freeimage::TIo& FreeImageStreamIO() {
    static const freeimage::TIo io{ReadProc, WriteProc, SeekProc, TellProc};
    return io;
}

// ---------------------------------------------------------------------------------------------
// Conversions

TFreeImageBitmap DibToFreeImage(const TDibHandle& Dib, bool InvertBilevel) {
    // Dib is a packed DIB: a 40-byte BITMAPINFOHEADER, then the palette, then the rows. Fewer than
    // 40 bytes cannot hold the header.
    if (Dib.size() < 40) throw EVadareduError(_("Graphic is empty"));
    TBitmapInfoHeader h;
    std::memcpy(static_cast<void*>(&h), Dib.data(), 40);
    EnsureFreeImage();
    TFreeImageBitmap bitmap = Engine().Allocate(h.biWidth, h.biHeight, h.biBitCount);
    if (!bitmap) throw EOutOfResources();
    // Copies the source header over the allocated one, which carries resolution and colour counts
    // across.
    std::memcpy(bitmap->InfoHeader(), &h, 40);
    size_t colours = 0;
    if (h.biBitCount < 16) {
        // The number of palette entries is biClrUsed, or 2^bits when biClrUsed is 0, capped at
        // 2^bits. For example, 8 bits with biClrUsed 300 copies 256 entries.
        colours = std::min<size_t>(h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount), 1u << h.biBitCount);
        uint8_t* pal = bitmap->Palette();
        std::memcpy(pal, Dib.data() + 40, 4 * colours);
        // InvertBilevel swaps the two entries of a 1-bit palette, and the loop below inverts every
        // pixel byte, so the picture looks the same while the meaning of each bit flips.
        if (InvertBilevel && h.biBitCount == 1) std::swap_ranges(pal, pal + 4, pal + 4);
    }
    // The byte count comes from FreeImage's pitch, whose rows are padded to 4 bytes. The packed
    // DIB must hold all of these bytes after its palette before anything is copied.
    const size_t bytes = size_t(bitmap->Pitch()) * bitmap->Height();
    if (40 + 4 * colours + bytes > Dib.size())
        throw EVadareduError(_("Invalid packed DIB: the pixel data is incomplete"));
    const uint8_t* src = Dib.data() + 40 + 4 * colours;
    uint8_t* dst = bitmap->Bits();
    if (InvertBilevel && h.biBitCount == 1) {
        for (size_t i = 0; i < bytes; ++i) dst[i] = uint8_t(~src[i]);
    } else {
        std::memcpy(dst, src, bytes);
    }
    return bitmap;
}

void FreeImageToDibGraphic(TFreeImageBitmap Bitmap, TFormat Fif, const TFreeImageCallback& BeforeConversion,
                           const TFreeImageCallback& AfterConversion, TDibGraphic& Target) {
    // A header-only bitmap, which has no pixels, fails here.
    if (!Bitmap || !Bitmap->HasPixels()) RaiseConvertError();
    if (BeforeConversion) BeforeConversion(Target, Bitmap.get());

    // Compositing, sample type and depth: the module's work, pixel by pixel.
    const TRgb own = Target.BackgroundColor();
    // The colour is given in blue, green, red order with a zero fourth byte, the layout of a
    // palette entry.
    const uint8_t background[4] = {own.Blue, own.Green, own.Red, 0};
    // BMP transparency is never composited.
    const bool composite = Fif != freeimage::fifBmp && Bitmap->IsTransparent();
    if (!Engine().ToPictureLayout(Bitmap, composite, background, Target.OverwriteFileBackground()))
        RaiseConvertError();

    Progress(Target, 80);
    {
        // FreeImage keeps its rows as a picture does (bottom-up, rows padded to 4 bytes): the
        // picture takes FreeImage's block itself instead of a copy, which on a big picture saves
        // the time of touching all that memory again.
        TBitmapInfoHeader header;
        std::memcpy(static_cast<void*>(&header), Bitmap->InfoHeader(), sizeof header);
        header.biSize = sizeof header;
        const uint8_t* table = Bitmap->Palette();
        header.biClrUsed = table ? Bitmap->ColorsUsed() : 0;
        const size_t pitch = Bitmap->Pitch();
        const size_t bytes = pitch * Bitmap->Height();
        // Depths of 8 bits or fewer need a palette.
        if (header.biBitCount <= 8 && !table) RaiseConvertError();
        // When FreeImage's pitch equals the picture's own row size, the picture adopts FreeImage's
        // pixel block. The wrapper is released from the unique_ptr, and the lambda deletes it, and
        // the FIBITMAP with it, when the lambda is called. Otherwise the pixels are copied.
        if (pitch == size_t(RowSize(header.biWidth, header.biBitCount))) {
            freeimage::TBitmap* owner = Bitmap.release();
            Target.AdoptDibParts(header, table, owner->Bits(), bytes,
                                 [](void* Owner) { delete static_cast<freeimage::TBitmap*>(Owner); }, owner);
        } else {
            Target.AssignFromDibParts(header, table, Bitmap->Bits(), bytes);
        }
    }
    // AfterConversion gets no FreeImage bitmap, since that bitmap may now belong to Target.
    if (AfterConversion) AfterConversion(Target, nullptr);
}

std::unique_ptr<TDibGraphic> ConvertForSave(const TDibGraphic& Graphic, TImageFormat Format) {
    return CreateConvertedGraphic(Graphic, Format, GraphicClassOf<TDibGraphic>());
}

TFreeImageBitmap DibGraphicToFreeImage(const TDibGraphic& Graphic, TImageFormat ConversionTarget, uint32_t Accepted,
                                       bool InvertBilevel) {
    if (Graphic.IsEmpty()) throw EVadareduError(_("Graphic is empty"));
    // Formats whose bit is set in Accepted go across as they are; any other format is first
    // converted to ConversionTarget.
    if (Accepted & FormatBit(Graphic.ImageFormat())) return DibToFreeImage(Graphic.AsDibHandle(), InvertBilevel);
    std::unique_ptr<TDibGraphic> converted = ConvertForSave(Graphic, ConversionTarget);
    return DibToFreeImage(converted->AsDibHandle(), InvertBilevel);
}

// ---------------------------------------------------------------------------------------------
// Metadata

bool FreeImageGetTextTag(const freeimage::TBitmap& Bitmap, const char* Key, std::string& Value) {
    return Bitmap.GetTag(freeimage::fimdExifMain, Key, /*AsText=*/true, Value);
}

// ---------------------------------------------------------------------------------------------
// Load, save, append, count

void FreeImageLoadFromStream(TStream& Stream, TFormat Fif, int32_t Page,
                             const TFreeImageCallback& BeforeConversion,
                             const TFreeImageCallback& AfterConversion, TDibGraphic& Target, int Flags,
                             bool KeepDamaged) {
    EnsureFreeImage();
    Progress(Target, 0);
    TakeFreeImageMessage();
    const int64_t start = Stream.Position();
    TFreeImageStreamHandle handle{&Stream, start, nullptr};

    // Page 1 or below loads a single picture; higher pages open the file as a multipage bitmap.
    if (Page <= 1) {
        // Runs first, so an oversized header fails before FreeImage allocates anything.
        CheckDeclaredSize(Stream, start, Fif, Flags);
        TakeFreeImageMessage();  // what the header probe said is no verdict on the pixels
        // Cleared so that only errors from this load count as damage.
        tTiffDataError.clear();
        TFreeImageBitmap bitmap = Engine().Load(Fif, FreeImageStreamIO(), &handle, Flags);
        if (!bitmap) {
            // An I/O exception from the callbacks takes precedence over both the fallback decoder
            // and the load message.
            handle.RethrowError();
            if (TryFallback(Stream, start, Fif, Target)) {
                Progress(Target, 100);
                return;
            }
            RaiseLoadError(Stream, start, Fif);
        }
        handle.RethrowError();
        if (Fif == freeimage::fifJpeg || Fif == freeimage::fifTiff) {
            // libjpeg warns and libtiff errs on a cut or corrupt stream while FreeImage still hands
            // over a picture, filled with grey or black where the data was missing.
            const std::string message = Fif == freeimage::fifTiff ? tTiffDataError : TakeFreeImageMessage();
            tTiffDataError.clear();
            // KeepDamaged takes the filled-in picture anyway. Any recorded TIFF data error counts
            // as damage, while a JPEG warning counts only when it reports a premature end or
            // corrupt data.
            if (!KeepDamaged && ((Fif == freeimage::fifJpeg && IsJpegDamageWarning(message)) ||
                                 (Fif == freeimage::fifTiff && !message.empty())))
                throw EVadareduError(Format(_("the %s data is damaged or incomplete"), FormatName(Fif)) +
                                     LibraryDetail(message));
        }
        FreeImageToDibGraphic(std::move(bitmap), Fif, BeforeConversion, AfterConversion, Target);
    } else {
        TMultiBitmap multi = Engine().OpenMulti(Fif, FreeImageStreamIO(), &handle, Flags);
        if (!multi) {
            handle.RethrowError();
            RaiseLoadError(Stream, start, Fif);
        }
        // Pages are numbered from 1, so asking for page 3 of a 2-page file fails.
        if (Page > multi->PageCount()) RaiseConvertError();
        TFreeImageBitmap copy = multi->CopyPage(Page - 1);
        // The multipage bitmap is closed right after copying, before any stored error is raised;
        // the copy does not depend on it.
        multi.reset();
        handle.RethrowError();
        if (!copy) RaiseConvertError();
        FreeImageToDibGraphic(std::move(copy), Fif, BeforeConversion, AfterConversion, Target);
    }
    Progress(Target, 100);
}

// Reads only the header: the size, the format the full load would end with, and the resolution.
// Returns false for formats without header-only loading, so the caller must read the picture
// itself.
bool FreeImageReadHeader(TStream& Stream, TFormat Fif, int32_t Page, TDibGraphic::THeader& Header, int Flags) {
    EnsureFreeImage();
    if (!Engine().SupportsNoPixels(Fif)) return false;
    const int64_t start = Stream.Position();
    TFreeImageStreamHandle handle{&Stream, start, nullptr};
    TakeFreeImageMessage();
    TFreeImageBitmap bitmap;
    if (Page <= 1) {
        CheckDeclaredSize(Stream, start, Fif, Flags);
        bitmap = Engine().Load(Fif, FreeImageStreamIO(), &handle, Flags | freeimage::kLoadNoPixels);
    } else {
        TMultiBitmap multi = Engine().OpenMulti(Fif, FreeImageStreamIO(), &handle, Flags | freeimage::kLoadNoPixels);
        // A missing page leaves bitmap null, which ends in RaiseLoadError.
        if (multi && Page <= multi->PageCount()) bitmap = multi->CopyPage(Page - 1);
    }
    Stream.SetPosition(start);
    handle.RethrowError();
    if (!bitmap) RaiseLoadError(Stream, start, Fif);
    freeimage::TBitmap& b = *bitmap;
    const unsigned width = b.Width(), height = b.Height();
    CheckPictureSize(width, height);
    // Twice the pitch times the height, as in CheckDecodedSize.
    CheckMemoryAvailable(width, height, 2 * uint64_t(b.Pitch()) * height);
    Header.Width = int32_t(width);
    Header.Height = int32_t(height);
    // The format FreeImageToDibGraphic ends with: composited and wide pictures become true colour,
    // single-channel sample types 256 greys, palettes of greys the grey formats.
    using namespace freeimage;
    const TImageType type = b.Type();
    const unsigned bpp = b.Bpp();
    if (type == fitUInt16 || type == fitInt16 || type == fitUInt32 || type == fitInt32 || type == fitFloat ||
        type == fitDouble) {
        Header.Format = ifGray256;
    } else if (type != fitBitmap || bpp > 8 || (Fif != fifBmp && b.IsTransparent())) {
        Header.Format = ifTrueColor;
    } else if (bpp == 1) {
        Header.Format = ifBlackWhite;
    } else {
        bool grey = true;
        const uint8_t* pal = b.Palette();
        // The palette is grey when every used entry has equal blue, green and red: an entry of
        // (80, 80, 80) is grey, while (80, 80, 81) makes the palette colour. Without a palette,
        // grey stays true.
        for (unsigned i = 0, n = b.ColorsUsed(); pal && i < n; ++i, pal += 4)
            if (pal[2] != pal[1] || pal[1] != pal[0]) grey = false;
        Header.Format = bpp == 4 ? (grey ? ifGray16 : ifColor16) : (grey ? ifGray256 : ifColor256);
    }
    TBitmapInfoHeader info;
    std::memcpy(static_cast<void*>(&info), b.InfoHeader(), sizeof info);
    Header.XDotsPerInch = DpiFromPelsPerMetre(info.biXPelsPerMeter);
    Header.YDotsPerInch = DpiFromPelsPerMetre(info.biYPelsPerMeter);
    return true;
}

void FreeImageSaveToStream(const TDibGraphic& Graphic, TStream& Stream, TFormat Fif,
                           const TFreeImageTagWriter& TagWriter, TImageFormat ConversionTarget, uint32_t Accepted,
                           int Flags, bool InvertBilevel) {
    EnsureFreeImage();
    Progress(Graphic, 0);
    TFreeImageBitmap bitmap = DibGraphicToFreeImage(Graphic, ConversionTarget, Accepted, InvertBilevel);
    Progress(Graphic, 5);
    Progress(Graphic, 10);
    if (TagWriter) TagWriter(Graphic, bitmap);

    TakeFreeImageMessage();
    // The handle's Base is 0, so FreeImage's offsets are absolute. When the stream is not at
    // position 0, the file is built in memory first and then written at the current position.
    const bool direct = Stream.Position() == 0;
    TMemoryStream buffer;
    TStream& target = direct ? Stream : static_cast<TStream&>(buffer);
    TFreeImageStreamHandle handle{&target, 0, nullptr};
    const bool ok = Engine().Save(Fif, *bitmap, FreeImageStreamIO(), &handle, Flags);
    // I/O exceptions from the callbacks are raised before FreeImage's own failure is reported.
    handle.RethrowError();
    if (!ok) {
        std::string text = Format(_("Unable to save with class %s"), Graphic.ClassName().c_str());
        std::string detail = TakeFreeImageMessage();
        text += LibraryDetail(detail);
        throw EVadareduError(text);
    }
    if (!direct) Stream.WriteBuffer(buffer.Data().data(), int64_t(buffer.Data().size()));
    Progress(Graphic, 100);
}

void FreeImageAppendToStream(const TDibGraphic& Graphic, TStream& Stream, TFormat Fif,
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
        // Opened with flags 0; the caller's Flags apply only to the save.
        TMultiBitmap multi = Engine().OpenMulti(Fif, FreeImageStreamIO(), &in, 0);
        in.RethrowError();
        if (!multi) throw EVadareduError(_("Unable to open file for append. File may be in use."));
        TFreeImageBitmap page = DibGraphicToFreeImage(Graphic, Graphic.ImageFormat(), kAllImageFormats, false);
        if (TagWriter) TagWriter(Graphic, page);
        Progress(Graphic, 5);
        multi->AppendPage(*page);
        TFreeImageStreamHandle out{&result, 0, nullptr};
        const bool ok = multi->Save(Fif, FreeImageStreamIO(), &out, Flags);
        // Saving may still read pages from the source, so both handles are checked.
        in.RethrowError();
        out.RethrowError();
        if (!ok) throw EVadareduError(Format(_("Unable to save with class %s"), Graphic.ClassName().c_str()));
    }
    Progress(Graphic, 90);
    // The old content is truncated and replaced only after the new file is complete in memory.
    Stream.SetPosition(0);
    Stream.SetSize(0);
    Stream.WriteBuffer(result.Data().data(), int64_t(result.Data().size()));
    Progress(Graphic, 100);
}

void FreeImageAppendToFile(const TDibGraphic& Graphic, const std::string& FileName, TFormat Fif,
                           const TFreeImageTagWriter& TagWriter, int Flags) {
    TSafeFileWriter writer(FileName, /*CopyExisting=*/true);
    FreeImageAppendToStream(Graphic, writer.Stream(), Fif, TagWriter, Flags);
    // Reached only when the append returned without an exception.
    writer.Commit();
}

int32_t FreeImageGetImageCount(TStream& Stream, TFormat Fif) {
    EnsureFreeImage();
    const int64_t start = Stream.Position();
    TFreeImageStreamHandle handle{&Stream, start, nullptr};
    int32_t count = 0;
    {
        // A file that cannot be opened as a multipage bitmap counts as 0 pages, and the stream is
        // rewound either way.
        TMultiBitmap multi = Engine().OpenMulti(Fif, FreeImageStreamIO(), &handle, 0);
        if (multi) count = multi->PageCount();
    }
    Stream.SetPosition(start);
    handle.RethrowError();
    return count;
}

}  // namespace tessarin
