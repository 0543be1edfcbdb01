// TDibGraphic: the raster picture everything works on. One bottom-up pixel block with rows
// padded to 4 bytes, a pixel format, a palette, a resolution and an optional list of pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "image/geometry.h"
#include "image/palette.h"
#include "image/pixel_types.h"
#include "image/progress.h"
#include "image/stream.h"

namespace tessarin {

#pragma pack(push, 1)
struct TBitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(TBitmapInfoHeader) == 40);

struct TBitmapInfo {
    TBitmapInfoHeader BmpHeader;
    TRgb Palette[256];  // colour table in RGBQUAD order
};

enum TTransparentPixel { tpTopLeft, tpTopRight, tpBottomLeft, tpBottomRight, tpUseTransparentColor };

// dots per inch <-> pixels per metre, rounding half to even.
constexpr double kInchesPerMetre = 39.370078740157480317;
int32_t DpiToPixelsPerMetre(uint16_t Dpi);
uint16_t PixelsPerMetreToDpi(int32_t PixelsPerMetre);

class TDibGraphic;
class TCanvas;
class TQuantizeThread;

// Class information of a picture class: the virtual constructor and the class operations.
class TGraphicClassInfo {
public:
    virtual ~TGraphicClassInfo() = default;
    virtual std::unique_ptr<TDibGraphic> Create() const = 0;
    virtual bool CanRead(TStream& Stream) const = 0;
    virtual bool CanSave() const = 0;
    virtual std::string PrimaryFileExt() const = 0;
    virtual const char* ClassName() const = 0;
    // Opens the file for reading and asks CanRead(Stream).
    bool CanReadFile(const std::string& FileName) const;
    // True when this class is Base or derives from it.
    virtual bool InheritsFrom(const TGraphicClassInfo* Base) const = 0;
};
using TDibGraphicClass = const TGraphicClassInfo*;

template <class T>
TDibGraphicClass GraphicClassOf();

template <class T>
class TGraphicClassOf final : public TGraphicClassInfo {
public:
    std::unique_ptr<TDibGraphic> Create() const override { return std::make_unique<T>(); }
    bool CanRead(TStream& Stream) const override { return T::CanRead(Stream); }
    bool CanSave() const override { return T::CanSave(); }
    std::string PrimaryFileExt() const override { return T::PrimaryFileExt(); }
    const char* ClassName() const override { return T::kClassName; }
    bool InheritsFrom(const TGraphicClassInfo* Base) const override {
        if (Base == this) return true;
        if constexpr (std::is_same_v<typename T::Inherited, T>) return false;
        else return GraphicClassOf<typename T::Inherited>()->InheritsFrom(Base);
    }
};

template <class T>
TDibGraphicClass GraphicClassOf() {
    static const TGraphicClassOf<T> info;
    return &info;
}

// Put in the public part of every picture class: its name, parent and class information.
#define TESSARIN_GRAPHIC_CLASS(Class, Parent)                                       \
    using Inherited = Parent;                                                       \
    static constexpr const char* kClassName = #Class;                               \
    ::tessarin::TDibGraphicClass ClassType() const override {                       \
        return ::tessarin::GraphicClassOf<Class>();                                 \
    }

// One page of a multi-page save: the picture and, when the saver must free it, its owner.
struct TGraphicPage {
    const TDibGraphic* Graphic = nullptr;
    std::unique_ptr<TDibGraphic> Owned;
};
using TGetGraphicMethod = std::function<TGraphicPage(int ImageNo)>;

// A packed DIB: 40-byte header, colour table, bottom-up rows.
using TDibHandle = std::vector<uint8_t>;

using TGetPixelFunc = uint32_t (*)(const uint8_t* Row, int32_t X);
using TSetPixelProc = void (*)(uint8_t* Row, int32_t X, uint32_t Value);

// Frees a pixel block: our own are mapped (MappedSize) or from calloc; a block lent by a codec
// library goes back to it through Release(Owner).
struct TPixelBlockDeleter {
    size_t MappedSize = 0;
    void (*Release)(void* Owner) = nullptr;
    void* Owner = nullptr;
    void operator()(uint8_t* p) const;
};

class TDibGraphic {
public:
    using Inherited = TDibGraphic;
    static constexpr const char* kClassName = "TDibGraphic";

    TDibGraphic();
    virtual ~TDibGraphic();
    TDibGraphic(const TDibGraphic&) = delete;
    TDibGraphic& operator=(const TDibGraphic&) = delete;

    virtual TDibGraphicClass ClassType() const { return GraphicClassOf<TDibGraphic>(); }
    std::string ClassName() const { return ClassType()->ClassName(); }

    // Class operations; file format classes hide them with their own.
    static bool CanRead(TStream&) { return false; }
    static bool CanSave() { return true; }
    static std::string PrimaryFileExt() { return ""; }

    // Construction and size.
    void NewImage(int32_t Width, int32_t Height, TImageFormat ImageFormat, const TMaxLogPalette* pPalette,
                  uint16_t InXDotsPerInch, uint16_t InYDotsPerInch);
    void Clear();
    bool IsEmpty() const { return !FBits; }
    bool Empty() const { return IsEmpty(); }
    int32_t Width() const { return FBitmapInfo.BmpHeader.biWidth; }
    int32_t Height() const { return FBitmapInfo.BmpHeader.biHeight; }
    [[noreturn]] void SetWidth(int32_t);
    [[noreturn]] void SetHeight(int32_t);
    TImageFormat ImageFormat() const { return FImageFormat; }
    int32_t ScanLineSize() const { return FScanLineSize; }
    uint8_t* Bits() { return FBits.get(); }
    const uint8_t* Bits() const { return FBits.get(); }
    size_t ImageSize() const { return size_t(FScanLineSize) * size_t(Height()); }
    const TBitmapInfo& BitmapInfo() const { return FBitmapInfo; }
    void SetBitmapInfo(const TBitmapInfo& Info) { FBitmapInfo = Info; }
    // Drawing surface over the picture's own pixels; exists while the picture holds pixels.
    TCanvas& Canvas();

    // Pixel access without range checks.
    uint8_t* ScanLine(int32_t Y) { return FBits.get() + size_t(Height() - 1 - Y) * size_t(FScanLineSize); }
    const uint8_t* ScanLine(int32_t Y) const {
        return FBits.get() + size_t(Height() - 1 - Y) * size_t(FScanLineSize);
    }
    TRgb RGB(int32_t X, int32_t Y) const;
    void SetRGB(int32_t X, int32_t Y, TRgb Color);
    int PaletteIndex(int32_t X, int32_t Y) const;
    void SetPaletteIndex(int32_t X, int32_t Y, int Index);
    void Fill(TRgb Color);
    TGetPixelFunc GetPixelFunc() const { return FGetPixelFunc; }
    TSetPixelProc SetPixelProc() const { return FSetPixelProc; }

    // Palette.
    const TMaxLogPalette& Palette() const { return FPalette; }
    TMaxLogPalette* PalettePtr() { return &FPalette; }
    // The held platform palette; a palette format makes one from Palette on first use.
    const TMaxLogPalette* PaletteHandle();
    void SetPaletteHandle(const TMaxLogPalette* Palette);
    TRgbToPaletteConverter* RgbToPaletteConverter() { return FRgbToPaletteConverter.get(); }

    // Resolution, stored as pixels per metre.
    uint16_t XDotsPerInch() const { return PixelsPerMetreToDpi(FBitmapInfo.BmpHeader.biXPelsPerMeter); }
    uint16_t YDotsPerInch() const { return PixelsPerMetreToDpi(FBitmapInfo.BmpHeader.biYPelsPerMeter); }
    void SetXDotsPerInch(uint16_t Dpi) { FBitmapInfo.BmpHeader.biXPelsPerMeter = DpiToPixelsPerMetre(Dpi); }
    void SetYDotsPerInch(uint16_t Dpi) { FBitmapInfo.BmpHeader.biYPelsPerMeter = DpiToPixelsPerMetre(Dpi); }

    // Drawing the picture stretched into Rect of a canvas.
    void Draw(TCanvas& ACanvas, const TRect& Rect) const;
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value) { FTransparent = Value; }
    TTransparentPixel TransparentPixel() const { return FTransparentPixel; }
    void SetTransparentPixel(TTransparentPixel Value) { FTransparentPixel = Value; }
    TRgb TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(TRgb Value) { FTransparentColor = Value; }
    // The colour that counts as transparent for the current TransparentPixel.
    TRgb TransparentColorValue() const;

    // Assignment.
    virtual void Assign(const TDibGraphic* Source);
    virtual void AssignTo(TDibGraphic& Dest) const { Dest.Assign(this); }
    // Assign(&Source) without Source's pages: the picture it shows, with its class's state. An
    // edit of one page of a multi-page picture copies that page only.
    void AssignShownPage(const TDibGraphic& Source);
    // The same result as Assign(&Source), but Source's pixel block and frames are taken over
    // instead of copied; Source is left empty.
    void AssignMove(TDibGraphic& Source);
    // Takes Source's picture (size, format, palette, resolution and pixel block) without copying,
    // as NewImage and a copy of the pixels would; the rest of this object's state stays. Source is
    // left empty. A decoder fills a picture of its own and hands it over only when it succeeded.
    void TakePixels(TDibGraphic& Source);
    [[noreturn]] static void RaiseCannotAssign(const std::string& DestClassName);

    // Exchange with packed DIBs and BMP streams.
    void AssignFromDIBHandle(const TDibHandle& InDibHandle);
    // The same for a DIB whose parts lie apart (a codec library's bitmap): Header, ColourTable
    // with the header's count of entries, PixelBytes of plain 1, 4, 8 or 24-bit rows at Pixels.
    void AssignFromDibParts(const TBitmapInfoHeader& Header, const uint8_t* ColourTable, const uint8_t* Pixels,
                            size_t PixelBytes);
    // The same, but the picture keeps the block at Pixels as its own instead of copying it, and
    // calls Release(Owner) when done with it; it owns the block from the call on, also when it
    // raises. For bottom-up rows of the DIB's row size, as codec libraries keep them.
    void AdoptDibParts(const TBitmapInfoHeader& Header, const uint8_t* ColourTable, uint8_t* Pixels,
                       size_t PixelBytes, void (*Release)(void* Owner), void* Owner);
    TDibHandle AsDibHandle() const;
    static void DibToBmpStream(TDibHandle& DibHandle, TStream& Stream);

    // Pages.
    int32_t ImageToLoad() const { return FImageToLoad; }
    void SetImageToLoad(int32_t Value) { FImageToLoad = Value; }
    bool MultiLoad() const { return FMultiLoad; }
    void SetMultiLoad(bool Value) { FMultiLoad = Value; }
    void ClearFrames() { FFrames.clear(); }
    void AddFrame(std::unique_ptr<TDibGraphic> Graphic) { FFrames.push_back(std::move(Graphic)); }
    TDibGraphic& Frames(int32_t FrameNo) const;
    int32_t FrameCount() const { return int32_t(FFrames.size()); }
    int32_t CurrentFrame() const { return FCurrentFrame; }
    void SetCurrentFrame(int32_t FrameNo);

    // What a file's header says about one of its pictures, read without decoding its pixels.
    struct THeader {
        int32_t Width = 0, Height = 0;
        TImageFormat Format = ifTrueColor;  // the format the picture has once loaded
        uint16_t XDotsPerInch = 0, YDotsPerInch = 0;
    };
    // Fills Header for page ImageToLoad of the file at the stream's position, with the checks
    // the load makes before it takes memory; false when the format cannot tell without decoding
    // (the base class). The stream position is restored.
    virtual bool SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header);

    // Files. The base class drives loading and multi-page saving; formats override the rest.
    virtual void LoadFromStream(TStream& Stream);
    virtual void LoadFromFile(const std::string& FileName);
    virtual void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad);
    virtual void SingleLoadFromFile(const std::string& FileName, int32_t ImageToLoad);
    virtual void SaveToStream(TStream& Stream);
    virtual void SaveToFile(const std::string& FileName);
    virtual void AppendToStream(TStream& Stream);
    virtual void AppendToFile(const std::string& FileName);
    virtual void MultiSaveToStream(TStream& Stream, int32_t ImageCount, const TGetGraphicMethod& OnGetGraphic);
    virtual void MultiSaveToFile(const std::string& FileName, int32_t ImageCount,
                                 const TGetGraphicMethod& OnGetGraphic);
    virtual int32_t GetImageCount(TStream& Stream);
    virtual int32_t GetImageCount(const std::string& FileName);
    int32_t GetImageCountFromFile(const std::string& FileName) { return GetImageCount(FileName); }

    // Settings of file readers.
    bool OverwriteFileBackground() const { return FOverwriteFileBackground; }
    void SetOverwriteFileBackground(bool Value) { FOverwriteFileBackground = Value; }
    TRgb BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TRgb Value) { FBackgroundColor = Value; }

    // The annotation string read from a file, or to be written into one, by the formats that
    // keep it in a text tag (TIFF, PNG). It travels with loading and saving only: assigning
    // the picture does not copy it.
    const std::string& Annotations() const { return FAnnotations; }
    void SetAnnotations(const std::string& Value) { FAnnotations = Value; }

    // Events.
    TVadareduProgressEvent OnReadWriteProgress;
    std::function<void(const TDibGraphic*)> AfterDraw;
    std::function<void(TDibGraphic*)> OnChange;
    void Changed() {
        if (OnChange) OnChange(this);
    }

protected:
    // Copies Source's pixels, palette, resolution and reader settings (not frames).
    void CopyImage(const TDibGraphic& Source);

private:

    using TPixelBlock = std::unique_ptr<uint8_t, TPixelBlockDeleter>;
    // NewImage on a given block of the right size, or on a new zeroed one when Block is empty.
    void NewImageOn(int32_t Width, int32_t Height, TImageFormat ImageFormat, const TMaxLogPalette* pPalette,
                    uint16_t InXDotsPerInch, uint16_t InYDotsPerInch, TPixelBlock Block);
    // The checks and the picture of AssignFromDibParts; Block is used when given, else a copy is made.
    void AssignDibParts(const TBitmapInfoHeader& Header, const uint8_t* ColourTable, const uint8_t* Pixels,
                        size_t PixelBytes, TPixelBlock Block);
    TPixelBlock FBits;
    std::unique_ptr<TMaxLogPalette> FPaletteHandle;
    TImageFormat FImageFormat = ifBlackWhite;
    TBitmapInfo FBitmapInfo{};
    TMaxLogPalette FPalette{};
    int32_t FScanLineSize = 0;
    std::unique_ptr<TCanvas> FCanvas;
    int32_t FImageToLoad = 1;
    bool FMultiLoad = false;
    std::vector<std::unique_ptr<TDibGraphic>> FFrames;
    bool FAssignPages = true;  // false while AssignShownPage runs
    int32_t FCurrentFrame = -1;
    TGetPixelFunc FGetPixelFunc = nullptr;
    TSetPixelProc FSetPixelProc = nullptr;
    std::unique_ptr<TRgbToPaletteConverter> FRgbToPaletteConverter;
    TTransparentPixel FTransparentPixel = tpBottomLeft;
    TRgb FTransparentColor = MakeRgb(255, 255, 255);
    bool FOverwriteFileBackground = false;
    TRgb FBackgroundColor = MakeRgb(255, 255, 255);
    bool FTransparent = false;
    std::string FAnnotations;
    // Builder of the display palette of a true-colour picture; only ever started on a palette display.
    mutable std::unique_ptr<TQuantizeThread> FQuantizeThread;
};

}  // namespace tessarin
