// The module libtessarin-freeimage.so: FreeImage behind the interfaces of formats/freeimage_engine.h.
#include "formats/freeimage_engine.h"
#include "image/module_abi.h"

#include <FreeImage.h>

namespace tessarin::freeimage {

namespace {

// The numbers of the interface are FreeImage's own.
constexpr bool Same(int Ours, int Theirs) { return Ours == Theirs; }
// The interface passes formats, types, metadata models and flags as plain ints that are cast
// straight to FreeImage's enums below. These asserts stop the build when any pair of numbers
// differs.
static_assert(Same(fifUnknown, FIF_UNKNOWN) && Same(fifBmp, FIF_BMP) && Same(fifIco, FIF_ICO) &&
              Same(fifJpeg, FIF_JPEG) && Same(fifPbm, FIF_PBM) && Same(fifPbmRaw, FIF_PBMRAW) &&
              Same(fifPgm, FIF_PGM) && Same(fifPgmRaw, FIF_PGMRAW) && Same(fifPng, FIF_PNG) && Same(fifPpm, FIF_PPM) &&
              Same(fifPpmRaw, FIF_PPMRAW) && Same(fifTiff, FIF_TIFF) && Same(fifGif, FIF_GIF));
static_assert(Same(fitUnknown, FIT_UNKNOWN) && Same(fitBitmap, FIT_BITMAP) && Same(fitUInt16, FIT_UINT16) &&
              Same(fitInt16, FIT_INT16) && Same(fitUInt32, FIT_UINT32) && Same(fitInt32, FIT_INT32) &&
              Same(fitFloat, FIT_FLOAT) && Same(fitDouble, FIT_DOUBLE) && Same(fitComplex, FIT_COMPLEX) &&
              Same(fitRgb16, FIT_RGB16) && Same(fitRgba16, FIT_RGBA16) && Same(fitRgbF, FIT_RGBF) &&
              Same(fitRgbaF, FIT_RGBAF));
static_assert(Same(fimdComments, FIMD_COMMENTS) && Same(fimdExifMain, FIMD_EXIF_MAIN));
static_assert(Same(kLoadNoPixels, FIF_LOAD_NOPIXELS) && Same(kJpegProgressive, JPEG_PROGRESSIVE) &&
              Same(kJpegOptimize, JPEG_OPTIMIZE) && Same(kPngBestSpeed, PNG_Z_BEST_SPEED) &&
              Same(kPngDefaultCompression, PNG_Z_DEFAULT_COMPRESSION) &&
              Same(kPngBestCompression, PNG_Z_BEST_COMPRESSION) && Same(kPngInterlaced, PNG_INTERLACED) &&
              Same(kTiffPackbits, TIFF_PACKBITS) && Same(kTiffDeflate, TIFF_DEFLATE) && Same(kTiffNone, TIFF_NONE) &&
              Same(kTiffCcittFax3, TIFF_CCITTFAX3) && Same(kTiffCcittFax4, TIFF_CCITTFAX4) &&
              Same(kTiffLzw, TIFF_LZW) && Same(kTiffJpeg, TIFF_JPEG));
// InfoHeader and Palette hand out raw bytes, which the other side reads as a 40-byte header and
// 4-byte entries, so these layouts must match.
static_assert(sizeof(RGBQUAD) == 4 && sizeof(BITMAPINFOHEADER) == 40);

// Copies the four callbacks by position; FreeImage calls each one with the Handle that is passed
// alongside the IO.
FreeImageIO ToFreeImage(const TIo& Io) { return FreeImageIO{Io.Read, Io.Write, Io.Seek, Io.Tell}; }

// Owns exactly one FIBITMAP and frees it in the destructor; copying is deleted so that no two
// wrappers free the same bitmap.
class TFreeImageBitmap final : public TBitmap {
public:
    explicit TFreeImageBitmap(FIBITMAP* Dib) : FDib(Dib) {}
    ~TFreeImageBitmap() override { FreeImage_Unload(FDib); }
    TFreeImageBitmap(const TFreeImageBitmap&) = delete;
    TFreeImageBitmap& operator=(const TFreeImageBitmap&) = delete;

    // Null for a null FreeImage bitmap.
    static std::unique_ptr<TBitmap> Take(FIBITMAP* Dib) {
        // Each FreeImage call that makes a bitmap goes through here, so the result is owned at
        // once and a failure becomes a null pointer that callers test.
        return Dib ? std::make_unique<TFreeImageBitmap>(Dib) : nullptr;
    }
    // Valid only for a TBitmap this module made, because static_cast does no check.
    static FIBITMAP* Of(TBitmap& Bitmap) { return static_cast<TFreeImageBitmap&>(Bitmap).FDib; }

    bool HasPixels() const override { return FreeImage_HasPixels(FDib); }
    TImageType Type() const override { return TImageType(FreeImage_GetImageType(FDib)); }
    unsigned Width() const override { return FreeImage_GetWidth(FDib); }
    unsigned Height() const override { return FreeImage_GetHeight(FDib); }
    unsigned Pitch() const override { return FreeImage_GetPitch(FDib); }
    unsigned Bpp() const override { return FreeImage_GetBPP(FDib); }
    unsigned ColorsUsed() const override { return FreeImage_GetColorsUsed(FDib); }
    bool IsTransparent() const override { return FreeImage_IsTransparent(FDib); }
    uint8_t* InfoHeader() override { return reinterpret_cast<uint8_t*>(FreeImage_GetInfoHeader(FDib)); }
    uint8_t* Palette() override { return reinterpret_cast<uint8_t*>(FreeImage_GetPalette(FDib)); }
    uint8_t* Bits() override { return FreeImage_GetBits(FDib); }
    std::unique_ptr<TBitmap> Clone() const override { return Take(FreeImage_Clone(FDib)); }

    void SetTransparencyTable(const uint8_t* Table, int Count) override {
        // The const_cast is there because FreeImage's signature takes a non-const table.
        FreeImage_SetTransparencyTable(FDib, const_cast<BYTE*>(Table), Count);
    }

    // Returns a new 32-bit copy and leaves this bitmap unchanged. Pixels that match the colour
    // exactly get alpha 0 and every other pixel gets 255; with Red 255, Green 0, Blue 255 only
    // that exact colour turns clear. Returns null when the conversion fails.
    std::unique_ptr<TBitmap> WithTransparentColour(uint8_t Red, uint8_t Green, uint8_t Blue) const override {
        FIBITMAP* rgba = FreeImage_ConvertTo32Bits(FDib);
        if (!rgba) return nullptr;
        for (unsigned y = 0, h = FreeImage_GetHeight(rgba); y < h; ++y) {
            BYTE* p = FreeImage_GetScanLine(rgba, int(y));
            // p steps 4 bytes per pixel, and the FI_RGBA_* constants index the channels in
            // FreeImage's byte order.
            for (unsigned x = 0, w = FreeImage_GetWidth(rgba); x < w; ++x, p += 4) {
                const bool match = p[FI_RGBA_RED] == Red && p[FI_RGBA_GREEN] == Green && p[FI_RGBA_BLUE] == Blue;
                p[FI_RGBA_ALPHA] = match ? 0 : 255;
            }
        }
        return Take(rgba);
    }

    // With AsText the tag is rendered by FreeImage's own formatting; otherwise the raw value is
    // taken as text with trailing NULs cut, so a tag of length 6 holding five letters and a NUL
    // gives 5 characters. Returns false when the tag is absent or has no value.
    bool GetTag(TMetadataModel Model, const char* Key, bool AsText, std::string& Value) const override {
        FITAG* tag = nullptr;
        if (!FreeImage_GetMetadata(FREE_IMAGE_MDMODEL(Model), FDib, Key, &tag) || !tag) return false;
        if (AsText) {
            const char* text = FreeImage_TagToString(FREE_IMAGE_MDMODEL(Model), tag, nullptr);
            Value = text ? text : "";
            return true;
        }
        const char* text = static_cast<const char*>(FreeImage_GetTagValue(tag));
        if (!text) return false;
        size_t length = FreeImage_GetTagLength(tag);
        while (length > 0 && text[length - 1] == 0) --length;
        Value.assign(text, length);
        return true;
    }

    // Builds a standalone ASCII tag whose count and length both include the terminating NUL, for
    // example 6 for a five-letter Value. It attaches the tag to the bitmap under Key and then
    // deletes the local tag.
    bool SetTextTag(TMetadataModel Model, const char* Key, const std::string& Value) override {
        FITAG* tag = FreeImage_CreateTag();
        if (!tag) return false;
        const DWORD length = DWORD(Value.size() + 1);
        FreeImage_SetTagKey(tag, Key);
        FreeImage_SetTagType(tag, FIDT_ASCII);
        FreeImage_SetTagCount(tag, length);
        FreeImage_SetTagLength(tag, length);
        FreeImage_SetTagValue(tag, Value.c_str());
        FreeImage_SetMetadata(FREE_IMAGE_MDMODEL(Model), FDib, Key, tag);
        FreeImage_DeleteTag(tag);
        return true;
    }

private:
    FIBITMAP* FDib;
};

// Owns an open multipage bitmap and closes it with flags 0; copying is deleted for the same reason
// as in TFreeImageBitmap.
class TFreeImageMulti final : public TMultiBitmap {
public:
    explicit TFreeImageMulti(FIMULTIBITMAP* Multi) : FMulti(Multi) {}
    ~TFreeImageMulti() override { FreeImage_CloseMultiBitmap(FMulti, 0); }
    TFreeImageMulti(const TFreeImageMulti&) = delete;
    TFreeImageMulti& operator=(const TFreeImageMulti&) = delete;

    int PageCount() override { return FreeImage_GetPageCount(FMulti); }

    // A page stays locked only long enough to clone it, and it is unlocked with FALSE so it is not
    // marked as changed. The returned copy is independent of the multipage, so it outlives the
    // multipage.
    std::unique_ptr<TBitmap> CopyPage(int Index) override {
        FIBITMAP* locked = FreeImage_LockPage(FMulti, Index);
        if (!locked) return nullptr;
        FIBITMAP* copy = FreeImage_Clone(locked);
        FreeImage_UnlockPage(FMulti, locked, FALSE);
        return TFreeImageBitmap::Take(copy);
    }

    // The page must come from this module, because Of does no check.
    void AppendPage(TBitmap& Page) override { FreeImage_AppendPage(FMulti, TFreeImageBitmap::Of(Page)); }

    bool Save(TFormat Format, const TIo& Io, void* Handle, int Flags) override {
        FreeImageIO io = ToFreeImage(Io);
        return FreeImage_SaveMultiBitmapToHandle(FREE_IMAGE_FORMAT(Format), FMulti, &io, Handle, Flags);
    }

private:
    FIMULTIBITMAP* FMulti;
};

// The program's message sink, stored by Initialise and read by PassMessage.
void (*gOnMessage)(const char*) = nullptr;

// Adapts FreeImage's output-message callback, which also passes a format, to the program's
// one-argument sink; the format is dropped.
void PassMessage(FREE_IMAGE_FORMAT, const char* Message) {
    if (gOnMessage) gOnMessage(Message);
}

class TFreeImageEngine final : public TEngine {
public:
    bool Initialise(void (*OnMessage)(const char*)) override {
        FreeImage_Initialise(FALSE);
        gOnMessage = OnMessage;
        FreeImage_SetOutputMessage(PassMessage);
        // Success means at least one format plugin is registered.
        return FreeImage_GetFIFCount() > 0;
    }

    bool SupportsNoPixels(TFormat Format) override { return FreeImage_FIFSupportsNoPixels(FREE_IMAGE_FORMAT(Format)); }

    TFormat FileType(const TIo& Io, void* Handle) override {
        FreeImageIO io = ToFreeImage(Io);
        // Returns fifUnknown when no plugin recognises the data; the asserts above make the
        // numbers match.
        return TFormat(FreeImage_GetFileTypeFromHandle(&io, Handle, 0));
    }

    // Null when FreeImage gives no bitmap. With kLoadNoPixels in Flags the bitmap carries the
    // header only.
    std::unique_ptr<TBitmap> Load(TFormat Format, const TIo& Io, void* Handle, int Flags) override {
        FreeImageIO io = ToFreeImage(Io);
        return TFreeImageBitmap::Take(FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT(Format), &io, Handle, Flags));
    }

    std::unique_ptr<TMultiBitmap> OpenMulti(TFormat Format, const TIo& Io, void* Handle, int Flags) override {
        FreeImageIO io = ToFreeImage(Io);
        FIMULTIBITMAP* multi = FreeImage_OpenMultiBitmapFromHandle(FREE_IMAGE_FORMAT(Format), &io, Handle, Flags);
        return multi ? std::make_unique<TFreeImageMulti>(multi) : nullptr;
    }

    bool Save(TFormat Format, TBitmap& Bitmap, const TIo& Io, void* Handle, int Flags) override {
        FreeImageIO io = ToFreeImage(Io);
        // The bitmap must come from this module; the result is FreeImage's own success flag.
        return FreeImage_SaveToHandle(FREE_IMAGE_FORMAT(Format), TFreeImageBitmap::Of(Bitmap), &io, Handle, Flags);
    }

    std::unique_ptr<TBitmap> Allocate(int Width, int Height, int Bpp) override {
        return TFreeImageBitmap::Take(FreeImage_Allocate(Width, Height, Bpp));
    }

    // Brings a loaded bitmap to a layout a picture can take: flattened onto a background when
    // Composite is set, the standard bitmap type, and 1, 4, 8 or 24 bits. Each step that makes a
    // new bitmap replaces Bitmap, which frees the previous one. A false return may leave Bitmap
    // already replaced by an intermediate step. Own is a colour in blue, green, red, reserved
    // order.
    bool ToPictureLayout(std::unique_ptr<TBitmap>& Bitmap, bool Composite, const uint8_t Own[4],
                         bool OwnFirst) override {
        FIBITMAP* dib = TFreeImageBitmap::Of(*Bitmap);
        if (Composite) {
            RGBQUAD background;
            // The file's own background colour wins unless OwnFirst is set or the file has none.
            if (OwnFirst || !FreeImage_GetBackgroundColor(dib, &background))
                background = RGBQUAD{Own[0], Own[1], Own[2], Own[3]};
            std::unique_ptr<TBitmap> composite =
                TFreeImageBitmap::Take(FreeImage_Composite(dib, FALSE, &background, nullptr));
            if (!composite) {
                // Compositing takes 8 and 32 bits only: bring other depths and sample types to 32 first.
                std::unique_ptr<TBitmap> rgba = TFreeImageBitmap::Take(FreeImage_ConvertTo32Bits(dib));
                if (rgba)
                    composite = TFreeImageBitmap::Take(
                        FreeImage_Composite(TFreeImageBitmap::Of(*rgba), FALSE, &background, nullptr));
            }
            if (!composite) return false;
            Bitmap = std::move(composite);
            // dib must follow Bitmap, because the previous FIBITMAP was freed together with its
            // wrapper.
            dib = TFreeImageBitmap::Of(*Bitmap);
        }

        switch (FreeImage_GetImageType(dib)) {
            case FIT_BITMAP: break;
            // Unknown, complex and floating-point RGB(A) types are refused rather than converted.
            case FIT_UNKNOWN:
            case FIT_COMPLEX:
            case FIT_RGBF:
            case FIT_RGBAF: return false;
            // The other sample types (16- and 32-bit integers, float, double, 16-bit RGB and RGBA)
            // are turned into a standard bitmap, with TRUE asking for linear scaling.
            default: {
                std::unique_ptr<TBitmap> standard =
                    TFreeImageBitmap::Take(FreeImage_ConvertToType(dib, FIT_BITMAP, TRUE));
                if (!standard) return false;
                Bitmap = std::move(standard);
                dib = TFreeImageBitmap::Of(*Bitmap);
            }
        }

        switch (FreeImage_GetBPP(dib)) {
            case 1:
            case 4:
            case 8:
            case 24: break;
            default: {
                // 16 and 32 bits end as 24 bits; alpha is dropped.
                std::unique_ptr<TBitmap> rgb = TFreeImageBitmap::Take(FreeImage_ConvertTo24Bits(dib));
                if (!rgb) return false;
                Bitmap = std::move(rgb);
            }
        }
        return true;
    }
};

}  // namespace

}  // namespace tessarin::freeimage

// The module's entry point. The engine is a function-local static, so it is built on the first
// call and the same instance is passed to ModuleInterface on every call.
void* TessarinModule(int ProgramAbi, int* ModuleAbi) {
    static tessarin::freeimage::TFreeImageEngine engine;
    return tessarin::ModuleInterface<tessarin::freeimage::TEngine>(ProgramAbi, ModuleAbi, engine);
}
