/*
 * Holds a raster picture as one bottom-up pixel block, with a BMP-style header, a colour table and
 * a logical palette, and reads or writes single pixels through functions picked by bit depth.
 * NewImageOn is where a picture is built: it clears, fills the header and both palette copies,
 * allocates or adopts the block, picks the accessors and makes the colour converter and canvas,
 * both of which refer back into this object. Clear undoes that state, stopping the palette builder
 * first. Assignment either copies pixels (CopyImage, Assign) or moves the block over (TakePixels,
 * AssignMove). Loading and multi-page saving run through virtual single-page methods that format
 * classes override.
 */
#include "image/dib_graphic.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

#include "image/canvas.h"
#include "image/errors.h"
#include "image/files.h"
#include "image/host_hooks.h"
#include "image/messages.h"
#include "image/palette_builder.h"
#include "image/read_damage.h"
#include "image/rounding.h"
#include "image/string_format.h"

namespace tessarin {

int32_t DpiToPixelsPerMetre(uint16_t Dpi) { return int32_t(RoundHalfEven(double(Dpi) * kInchesPerMetre)); }

uint16_t PixelsPerMetreToDpi(int32_t PixelsPerMetre) {
    return uint16_t(RoundHalfEven(double(PixelsPerMetre) / kInchesPerMetre));
}

// The stream opens at the file's start, so CanRead sees the file from its first byte.
bool TGraphicClassInfo::CanReadFile(const std::string& FileName) const {
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    return CanRead(stream);
}

namespace {

// Bits run from the high bit of each byte. Example: X = 10 reads byte 1, bit 7 − 2 = 5.
uint32_t GetPixel1(const uint8_t* Row, int32_t X) { return (Row[X >> 3] >> (7 - (X & 7))) & 1u; }
void SetPixel1(uint8_t* Row, int32_t X, uint32_t Value) {
    uint8_t mask = uint8_t(0x80u >> (X & 7));
    // Any non-zero Value sets the bit, so an index of 2 is stored as 1.
    if (Value) Row[X >> 3] |= mask;
    else Row[X >> 3] &= uint8_t(~mask);
}
// An even X takes the high nibble and an odd X the low one. Example: X = 3 is the low nibble of
// byte 1.
uint32_t GetPixel4(const uint8_t* Row, int32_t X) {
    uint8_t b = Row[X >> 1];
    return (X & 1) ? (b & 0x0Fu) : (b >> 4);
}
void SetPixel4(uint8_t* Row, int32_t X, uint32_t Value) {
    uint8_t& b = Row[X >> 1];
    if (X & 1) b = uint8_t((b & 0xF0) | (Value & 0x0F));
    else b = uint8_t((b & 0x0F) | ((Value & 0x0F) << 4));
}
uint32_t GetPixel8(const uint8_t* Row, int32_t X) { return Row[X]; }
void SetPixel8(uint8_t* Row, int32_t X, uint32_t Value) { Row[X] = uint8_t(Value); }
// 24 bits: the value is a TRgb as a 32-bit number (Blue in the low byte).
uint32_t GetPixel24(const uint8_t* Row, int32_t X) {
    const uint8_t* p = Row + size_t(X) * 3;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}
void SetPixel24(uint8_t* Row, int32_t X, uint32_t Value) {
    uint8_t* p = Row + size_t(X) * 3;
    p[0] = uint8_t(Value);
    p[1] = uint8_t(Value >> 8);
    p[2] = uint8_t(Value >> 16);
}

}  // namespace

// A Release callback takes priority and receives Owner, not p. Otherwise a mapped block is
// unmapped with its recorded size, and anything else goes to free.
void TPixelBlockDeleter::operator()(uint8_t* p) const {
    if (Release) Release(Owner);
    else if (MappedSize) ::munmap(p, MappedSize);
    else std::free(p);
}

namespace {

// Large blocks are mapped directly and asked for huge pages: the kernel hands them out zeroed,
// with far fewer page faults than 4 KiB pages would need.
constexpr size_t kMapThreshold = size_t(4) << 20;

// Blocks of at least 4 MiB try mmap first and fall back to calloc if the mapping fails. A refused
// huge-page hint is ignored. A size of 0 still asks calloc for 1 byte, so a 0×0 picture has a
// block and does not count as empty.
std::unique_ptr<uint8_t, TPixelBlockDeleter> AllocatePixels(size_t Size) {
    if (Size >= kMapThreshold) {
        void* p = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            ::madvise(p, Size, MADV_HUGEPAGE);
            return {static_cast<uint8_t*>(p), TPixelBlockDeleter{Size}};
        }
    }
    auto* block = static_cast<uint8_t*>(std::calloc(Size ? Size : 1, 1));
    if (!block) throw EOutOfResources();
    return {block, TPixelBlockDeleter{}};
}

}  // namespace

TDibGraphic::TDibGraphic() = default;

// Pages go first, then this picture's own state through Clear, which waits for the palette
// builder.
TDibGraphic::~TDibGraphic() {
    ClearFrames();
    Clear();
}

// Always throws: the size only changes by building a new picture.
void TDibGraphic::SetWidth(int32_t) { throw EVadareduError("Dimensions must be change with the NewImage method"); }
void TDibGraphic::SetHeight(int32_t) { throw EVadareduError("Dimensions must be change with the NewImage method"); }

TCanvas& TDibGraphic::Canvas() {
    // Made on demand when absent. NewImageOn and TakePixels also make one, and Clear drops it.
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
    return *FCanvas;
}

void TDibGraphic::NewImage(int32_t Width, int32_t Height, TImageFormat ImageFormat, const TMaxLogPalette* pPalette,
                           uint16_t InXDotsPerInch, uint16_t InYDotsPerInch) {
    NewImageOn(Width, Height, ImageFormat, pPalette, InXDotsPerInch, InYDotsPerInch, nullptr);
}

void TDibGraphic::NewImageOn(int32_t Width, int32_t Height, TImageFormat ImageFormat, const TMaxLogPalette* pPalette,
                             uint16_t InXDotsPerInch, uint16_t InYDotsPerInch, TPixelBlock Block) {
    // Clearing first, and again in the catch, means any failure leaves the picture empty rather
    // than half built. Negative dimensions are refused only after this Clear.
    Clear();
    try {
        // A palette format given no palette gets its default one.
        if (!pPalette && ImageFormat != ifTrueColor) pPalette = &DefaultPalette(ImageFormat);
        int bitCount = ImageFormatBitCount(ImageFormat);
        if (Width < 0 || Height < 0) throw EVadareduError(_("Invalid image dimensions"));
        FImageFormat = ImageFormat;
        FScanLineSize = RowSize(Width, bitCount);

        TBitmapInfoHeader& h = FBitmapInfo.BmpHeader;
        h = TBitmapInfoHeader{};
        h.biSize = 40;
        h.biWidth = Width;
        h.biHeight = Height;
        h.biPlanes = 1;
        h.biBitCount = uint16_t(bitCount);
        h.biCompression = 0;
        uint64_t imageSize = uint64_t(FScanLineSize) * uint64_t(Height);
        h.biSizeImage = uint32_t(imageSize);
        h.biClrImportant = 0;
        std::fill(std::begin(FBitmapInfo.Palette), std::end(FBitmapInfo.Palette), TRgb{});
        if (ImageFormat == ifTrueColor) {
            h.biClrUsed = 0;
        } else {
            h.biClrUsed = pPalette->palNumEntries;
            for (int i = 0; i < pPalette->palNumEntries && i < 256; ++i) {
                const TPaletteEntry& e = pPalette->palPalEntry[size_t(i)];
                FBitmapInfo.Palette[i] = MakeRgb(e.peRed, e.peGreen, e.peBlue);
            }
        }
        // A resolution of 0 means none given and becomes the screen resolution.
        SetXDotsPerInch(InXDotsPerInch > 0 ? InXDotsPerInch : ScreenDotsPerInch());
        SetYDotsPerInch(InYDotsPerInch > 0 ? InYDotsPerInch : ScreenDotsPerInch());

        // The new pixels are zero bytes.
        if (imageSize > uint64_t(SIZE_MAX) / 2) throw EOutOfResources();
        // A given Block is taken as it is, so it must hold at least imageSize bytes. A new block
        // comes back zeroed.
        FBits = Block ? std::move(Block) : AllocatePixels(size_t(imageSize));

        switch (bitCount) {
            case 1: FGetPixelFunc = GetPixel1; FSetPixelProc = SetPixel1; break;
            case 4: FGetPixelFunc = GetPixel4; FSetPixelProc = SetPixel4; break;
            case 8: FGetPixelFunc = GetPixel8; FSetPixelProc = SetPixel8; break;
            // Every bit count other than 1, 4 and 8 gets the 24-bit accessors.
            default: FGetPixelFunc = GetPixel24; FSetPixelProc = SetPixel24; break;
        }

        // The palette record may be our own FPalette (reassigning a picture's own palette).
        TMaxLogPalette palette{};
        if (ImageFormat != ifTrueColor) {
            palette.palNumEntries = std::min<uint16_t>(pPalette->palNumEntries, 256);
            std::copy_n(pPalette->palPalEntry.begin(), palette.palNumEntries, palette.palPalEntry.begin());
        }
        FPalette = palette;
        if (ImageFormat != ifTrueColor) {
            FPalette.palVersion = 0x300;
            // The converter keeps a pointer to FPalette, so it is made after FPalette holds the
            // new entries.
            FRgbToPaletteConverter = std::make_unique<TRgbToPaletteConverter>(&FPalette);
        }
        FCanvas = std::make_unique<TCanvas>(*this);
    } catch (...) {
        Clear();
        throw;
    }
}

// Anything that refers into the picture (canvas, converter) is dropped before the block. Resetting
// FBitmapInfo makes Width and Height 0. FPalette, FImageFormat, the pages and the reader settings
// are left as they are.
void TDibGraphic::Clear() {
    FQuantizeThread.reset();  // waits for a running builder before the pixels go
    FCanvas.reset();
    FRgbToPaletteConverter.reset();
    FPaletteHandle.reset();
    FBits.reset();
    FGetPixelFunc = nullptr;
    FSetPixelProc = nullptr;
    FScanLineSize = 0;
    FBitmapInfo = TBitmapInfo{};
}

TRgb TDibGraphic::RGB(int32_t X, int32_t Y) const {
    uint32_t v = FGetPixelFunc(ScanLine(Y), X);
    // A 24-bit value holds blue in the low byte, then green, then red; the reserved byte is 0.
    if (FImageFormat == ifTrueColor) return TRgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
    // Only the low 8 bits of the index are used, so the lookup stays within the 256 entries.
    const TPaletteEntry& e = FPalette.palPalEntry[v & 0xFF];
    return MakeRgb(e.peRed, e.peGreen, e.peBlue);
}

void TDibGraphic::SetRGB(int32_t X, int32_t Y, TRgb Color) {
    if (FImageFormat == ifTrueColor) {
        // The top byte is masked off, so only blue, green and red reach SetPixel24.
        FSetPixelProc(ScanLine(Y), X, Color.AsUInt32() & 0xFFFFFFu);
        return;
    }
    // A palette picture stores whatever index the converter returns for the colour.
    SetPaletteIndex(X, Y, FRgbToPaletteConverter->GetIndex(Color));
}

int TDibGraphic::PaletteIndex(int32_t X, int32_t Y) const {
    if (FImageFormat == ifTrueColor) throw EVadareduError(_("The image does not have a palette"));
    return int(FGetPixelFunc(ScanLine(Y), X));
}

void TDibGraphic::SetPaletteIndex(int32_t X, int32_t Y, int Index) {
    if (FImageFormat == ifTrueColor) throw EVadareduError(_("The image does not have a palette"));
    // The set function narrows Index to the depth: at 1 bit any non-zero value becomes 1, and at 4
    // bits only the low nibble is kept.
    FSetPixelProc(ScanLine(Y), X, uint32_t(Index));
}

void TDibGraphic::Fill(TRgb Color) {
    if (IsEmpty()) return;
    int32_t w = Width(), h = Height();
    // Only the top row goes through SetRGB. Each other row is a byte copy of it, padding included,
    // so a 1000×1000 picture makes 1000 colour lookups, not a million.
    for (int32_t x = 0; x < w; ++x) SetRGB(x, 0, Color);
    const uint8_t* row0 = ScanLine(0);
    for (int32_t y = 1; y < h; ++y) std::memcpy(ScanLine(y), row0, size_t(FScanLineSize));
}

const TMaxLogPalette* TDibGraphic::PaletteHandle() {
    // Made from FPalette on first call and kept until SetPaletteHandle or Clear. A true-colour or
    // empty picture gets null.
    if (!FPaletteHandle && !IsEmpty() && FImageFormat != ifTrueColor)
        FPaletteHandle = std::make_unique<TMaxLogPalette>(FPalette);
    return FPaletteHandle.get();
}

void TDibGraphic::SetPaletteHandle(const TMaxLogPalette* Palette) {
    FPaletteHandle.reset();
    if (Palette) FPaletteHandle = std::make_unique<TMaxLogPalette>(*Palette);
}

TRgb TDibGraphic::TransparentColorValue() const {
    switch (FTransparentPixel) {
        case tpTopLeft: return RGB(0, 0);
        case tpTopRight: return RGB(Width() - 1, 0);
        case tpBottomLeft: return RGB(0, Height() - 1);
        case tpBottomRight: return RGB(Width() - 1, Height() - 1);
        case tpUseTransparentColor: return FTransparentColor;
    }
    // Reached only for a value outside the five enumerators.
    throw std::runtime_error("Invalid TransparentPixel");
}

void TDibGraphic::Draw(TCanvas& ACanvas, const TRect& Rect) const {
    if (!IsEmpty() && FImageFormat == ifTrueColor && IsPaletteDisplay()) {
        // Drawing is what starts and collects the display palette of a true-colour picture.
        auto& self = const_cast<TDibGraphic&>(*this);
        CreateOptimizedPalette(self, FQuantizeThread);
        CollectOptimizedPalette(self, FQuantizeThread);
    }
    if (!IsEmpty()) {
        TStretchMode old = ACanvas.StretchMode;
        ACanvas.StretchMode = TStretchMode::smColorOnColor;
        if (FTransparent) ACanvas.TransparentStretchDraw(Rect, *this, TransparentColorValue());
        else ACanvas.StretchDraw(Rect, *this);
        ACanvas.StretchMode = old;
    }
    // AfterDraw runs even when there was nothing to draw.
    if (AfterDraw) AfterDraw(this);
}

void TDibGraphic::CopyImage(const TDibGraphic& Source) {
    if (&Source == this) return;
    // An empty source empties this picture and drops its pages.
    if (Source.Width() < 1 || Source.Height() < 1) {
        Clear();
        ClearFrames();
        return;
    }
    // The width, height and format match the source's, so the block sizes match for the copy
    // below.
    NewImage(Source.Width(), Source.Height(), Source.ImageFormat(),
             Source.ImageFormat() == ifTrueColor ? nullptr : &Source.Palette(), Source.XDotsPerInch(),
             Source.YDotsPerInch());
    // A source resolution of 0 stays 0.
    FBitmapInfo.BmpHeader.biXPelsPerMeter = DpiToPixelsPerMetre(Source.XDotsPerInch());
    FBitmapInfo.BmpHeader.biYPelsPerMeter = DpiToPixelsPerMetre(Source.YDotsPerInch());
    std::memcpy(Bits(), Source.Bits(), Source.ImageSize());
    FBackgroundColor = Source.FBackgroundColor;
    FOverwriteFileBackground = Source.FOverwriteFileBackground;
    FTransparentPixel = Source.FTransparentPixel;
    FTransparentColor = Source.FTransparentColor;
}

void TDibGraphic::Assign(const TDibGraphic* Source) {
    // A null source empties this picture and its pages.
    if (!Source) {
        Clear();
        ClearFrames();
        return;
    }
    if (Source == this) return;
    CopyImage(*Source);
    ClearFrames();
    // Pages are numbered from 1. Each copy is made by the page's own class, so a derived page
    // stays that class. No pages are copied while AssignShownPage runs.
    for (int32_t n = 1; FAssignPages && n <= Source->FrameCount(); ++n) {
        const TDibGraphic& frame = Source->Frames(n);
        std::unique_ptr<TDibGraphic> copy = frame.ClassType()->Create();
        copy->CopyImage(frame);
        AddFrame(std::move(copy));
    }
}

// The flag is put back even when Assign throws, so later Assign calls copy pages again.
void TDibGraphic::AssignShownPage(const TDibGraphic& Source) {
    FAssignPages = false;
    try {
        Assign(&Source);
    } catch (...) {
        FAssignPages = true;
        throw;
    }
    FAssignPages = true;
}

void TDibGraphic::AssignMove(TDibGraphic& Source) {
    if (&Source == this) return;
    // An empty source has no block to take over, so this is a plain Assign, and Source is then
    // emptied to match the moved case.
    if (Source.IsEmpty() || Source.Width() < 1 || Source.Height() < 1) {
        Assign(&Source);
        Source.Clear();
        Source.ClearFrames();
        return;
    }
    if (Source.ClassType() != ClassType()) {
        // Another class's picture (a PNG read to be written as BMP): what this class's Assign
        // derives from a picture of that class and format (a TIFF page's compression) comes from
        // a one-pixel stand-in, the pixels themselves are taken over below instead of copied.
        std::unique_ptr<TDibGraphic> standIn = Source.ClassType()->Create();
        standIn->NewImage(1, 1, Source.ImageFormat(), Source.ImageFormat() == ifTrueColor ? nullptr : &Source.Palette(),
                          Source.XDotsPerInch(), Source.YDotsPerInch());
        Assign(standIn.get());
    }
    // Assign passes the resolution through dots per inch; keep the same rounding.
    Source.FBitmapInfo.BmpHeader.biXPelsPerMeter = DpiToPixelsPerMetre(Source.XDotsPerInch());
    Source.FBitmapInfo.BmpHeader.biYPelsPerMeter = DpiToPixelsPerMetre(Source.YDotsPerInch());
    TakePixels(Source);
    FBackgroundColor = Source.FBackgroundColor;
    FOverwriteFileBackground = Source.FOverwriteFileBackground;
    FTransparentPixel = Source.FTransparentPixel;
    FTransparentColor = Source.FTransparentColor;
    // A moved-from vector's contents are unspecified, so the clear below makes sure Source holds
    // no pages.
    FFrames = std::move(Source.FFrames);
    Source.FFrames.clear();
    Source.Clear();
}

void TDibGraphic::TakePixels(TDibGraphic& Source) {
    if (&Source == this) return;
    // Clear leaves the settings, pages and other non-picture state as they are; only the picture
    // fields are then overwritten.
    Clear();
    FImageFormat = Source.FImageFormat;
    FScanLineSize = Source.FScanLineSize;
    FBitmapInfo = Source.FBitmapInfo;
    FPalette = Source.FPalette;
    FGetPixelFunc = Source.FGetPixelFunc;
    FSetPixelProc = Source.FSetPixelProc;
    FBits = std::move(Source.FBits);
    if (FBits) {
        // The converter is rebuilt rather than moved, because Source's converter points at
        // Source's FPalette.
        if (FImageFormat != ifTrueColor) FRgbToPaletteConverter = std::make_unique<TRgbToPaletteConverter>(&FPalette);
        FCanvas = std::make_unique<TCanvas>(*this);
    }
    // Resets Source's header too, so Source reads as 0×0 as well as having no block.
    Source.Clear();
}

void TDibGraphic::RaiseCannotAssign(const std::string& DestClassName) {
    throw EVadareduError(Format("Cannot assign a %s to a %s", "TDibGraphic", DestClassName.c_str()));
}

TDibGraphic& TDibGraphic::Frames(int32_t FrameNo) const {
    // Pages are numbered from 1 up to FrameCount.
    if (FrameNo < 1 || FrameNo > FrameCount()) throw EVadareduError(Format(_("Frame %d does not exist"), FrameNo));
    return *FFrames[size_t(FrameNo - 1)];
}

void TDibGraphic::SetCurrentFrame(int32_t FrameNo) {
    // FCurrentFrame starts at −1, so the first SetCurrentFrame(1) always copies. It is updated
    // only after the copy, so a bad number throws and leaves it unchanged.
    if (FrameNo == FCurrentFrame) return;
    CopyImage(Frames(FrameNo));
    Changed();
    ProcessMessages();
    FCurrentFrame = FrameNo;
}

void TDibGraphic::LoadFromStream(TStream& Stream) {
    int64_t start = Stream.Position();
    // Nothing left after the current position empties the picture.
    if (Stream.Size() - start <= 0) {
        Clear();
        return;
    }
    int32_t count = 1;
    if (FMultiLoad) {
        // Counting reads from the stream, so the position is put back to start for the loads.
        count = GetImageCount(Stream);
        // A single page switches multi-page loading off, and the flag stays off for later loads.
        if (count == 1) FMultiLoad = false;
        Stream.SetPosition(start);
    }
    if (FMultiLoad) {
        for (int32_t n = 1; n <= count; ++n) {
            std::unique_ptr<TDibGraphic> frame = ClassType()->Create();
            frame->SetOverwriteFileBackground(FOverwriteFileBackground);
            frame->SetBackgroundColor(FBackgroundColor);
            // Every page reads from the same start position; the page number picks the page.
            Stream.SetPosition(start);
            SetReadingPage(n);
            frame->SingleLoadFromStream(Stream, n);
            AddFrame(std::move(frame));
        }
        // Shows page 1 by copying it into this picture.
        SetCurrentFrame(1);
    } else {
        SetReadingPage(FImageToLoad);
        SingleLoadFromStream(Stream, FImageToLoad);
    }
}

void TDibGraphic::LoadFromFile(const std::string& FileName) {
    // An empty file empties the picture, as an empty stream does.
    if (FileSizeOf(FileName) == 0) {
        Clear();
        return;
    }
    int32_t count = 1;
    if (FMultiLoad) {
        count = GetImageCount(FileName);
        if (count == 1) FMultiLoad = false;
    }
    if (FMultiLoad) {
        for (int32_t n = 1; n <= count; ++n) {
            std::unique_ptr<TDibGraphic> frame = ClassType()->Create();
            frame->SetOverwriteFileBackground(FOverwriteFileBackground);
            frame->SetBackgroundColor(FBackgroundColor);
            SetReadingPage(n);
            frame->SingleLoadFromFile(FileName, n);
            AddFrame(std::move(frame));
        }
        SetCurrentFrame(1);
    } else {
        SetReadingPage(FImageToLoad);
        SingleLoadFromFile(FileName, FImageToLoad);
    }
}

// The base class cannot read headers without decoding, so it reports false.
bool TDibGraphic::SingleReadHeader(TStream&, int32_t, THeader&) { return false; }

// The base class loads nothing; format classes override it.
void TDibGraphic::SingleLoadFromStream(TStream&, int32_t) {}

void TDibGraphic::SingleLoadFromFile(const std::string& FileName, int32_t ImageToLoad) {
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    SingleLoadFromStream(stream, ImageToLoad);
}

void TDibGraphic::SaveToStream(TStream&) {
    // The base class has no format, so the message names an empty extension.
    throw EVadareduError(Format(_("Saving to format %s is not supported"), ClassType()->PrimaryFileExt().c_str()));
}

void TDibGraphic::SaveToFile(const std::string& FileName) {
    TSafeFileWriter writer(FileName);
    // Commit runs only when SaveToStream returns; an exception skips it.
    SaveToStream(writer.Stream());
    writer.Commit();
}

void TDibGraphic::AppendToStream(TStream&) {
    throw EVadareduError(Format(_("The %s format does not support multiple images"), ClassName().c_str()));
}

void TDibGraphic::AppendToFile(const std::string& FileName) {
    // Appending works on a copy so that a failure leaves the pages already there untouched.
    TSafeFileWriter writer(FileName, /*CopyExisting=*/true);
    AppendToStream(writer.Stream());
    writer.Commit();
}

void TDibGraphic::MultiSaveToStream(TStream& Stream, int32_t ImageCount, const TGetGraphicMethod& OnGetGraphic) {
    for (int32_t n = 1; n <= ImageCount; ++n) {
        // Pages are asked for as 1..ImageCount. This picture ends up holding the last page.
        TGraphicPage page = OnGetGraphic(n);
        Assign(page.Graphic);
        // Freed only after Assign has copied it, since Graphic may point into Owned.
        page.Owned.reset();
        // The first page starts the file and each later page is appended, so a format without
        // AppendToStream fails from page 2.
        if (n == 1) SaveToStream(Stream);
        else AppendToStream(Stream);
    }
}

void TDibGraphic::MultiSaveToFile(const std::string& FileName, int32_t ImageCount,
                                  const TGetGraphicMethod& OnGetGraphic) {
    TSafeFileWriter writer(FileName);
    MultiSaveToStream(writer.Stream(), ImageCount, OnGetGraphic);
    writer.Commit();
}

// The base class treats every stream as one page.
int32_t TDibGraphic::GetImageCount(TStream&) { return 1; }

int32_t TDibGraphic::GetImageCount(const std::string& FileName) {
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    return GetImageCount(stream);
}

}  // namespace tessarin
