// FreeImage behind interfaces of ours. FreeImage and its codec libraries live in a module of their
// own (libtessarin-freeimage.so) that is opened with the first picture that needs them, so that no
// program start pays for them. The module hands out these interfaces; nothing of FreeImage's
// header crosses. Numbers are FreeImage's own (the module checks them against its header).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessarin::freeimage {

enum TFormat : int {
    fifUnknown = -1,
    fifBmp = 0,
    fifIco = 1,
    fifJpeg = 2,
    fifPbm = 7,
    fifPbmRaw = 8,
    fifPgm = 11,
    fifPgmRaw = 12,
    fifPng = 13,
    fifPpm = 14,
    fifPpmRaw = 15,
    fifTiff = 18,
    fifGif = 25,
};

// Sample types of a bitmap.
enum TImageType : int {
    fitUnknown = 0,
    fitBitmap = 1,
    fitUInt16 = 2,
    fitInt16 = 3,
    fitUInt32 = 4,
    fitInt32 = 5,
    fitFloat = 6,
    fitDouble = 7,
    fitComplex = 8,
    fitRgb16 = 9,
    fitRgba16 = 10,
    fitRgbF = 11,
    fitRgbaF = 12,
};

// Metadata models.
enum TMetadataModel : int { fimdComments = 0, fimdExifMain = 1 };

// Load and save flags.
inline constexpr int kLoadNoPixels = 0x8000;
inline constexpr int kJpegProgressive = 0x2000;
inline constexpr int kJpegOptimize = 0x20000;
inline constexpr int kPngBestSpeed = 0x0001;
inline constexpr int kPngDefaultCompression = 0x0006;
inline constexpr int kPngBestCompression = 0x0009;
inline constexpr int kPngInterlaced = 0x0200;
inline constexpr int kTiffPackbits = 0x0100;
inline constexpr int kTiffDeflate = 0x0200;
inline constexpr int kTiffNone = 0x0800;
inline constexpr int kTiffCcittFax3 = 0x1000;
inline constexpr int kTiffCcittFax4 = 0x2000;
inline constexpr int kTiffLzw = 0x4000;
inline constexpr int kTiffJpeg = 0x8000;

// Input and output callbacks, laid out and called as FreeImage's own; Handle is the caller's.
struct TIo {
    unsigned (*Read)(void* Buffer, unsigned Size, unsigned Count, void* Handle);
    unsigned (*Write)(void* Buffer, unsigned Size, unsigned Count, void* Handle);
    int (*Seek)(void* Handle, long Offset, int Origin);
    long (*Tell)(void* Handle);
};

// A FreeImage bitmap: rows bottom-up, padded to 4 bytes; palette entries blue, green, red, 0.
// Deleting it unloads the bitmap.
class TBitmap {
public:
    virtual ~TBitmap() = default;
    virtual bool HasPixels() const = 0;
    virtual TImageType Type() const = 0;
    virtual unsigned Width() const = 0;
    virtual unsigned Height() const = 0;
    virtual unsigned Pitch() const = 0;
    virtual unsigned Bpp() const = 0;
    virtual unsigned ColorsUsed() const = 0;
    virtual bool IsTransparent() const = 0;
    // The 40-byte info header, the palette (null when none) and the pixels.
    virtual uint8_t* InfoHeader() = 0;
    virtual uint8_t* Palette() = 0;
    virtual uint8_t* Bits() = 0;
    // A copy, null when it cannot be made.
    virtual std::unique_ptr<TBitmap> Clone() const = 0;
    // Palette entries 0 .. Count-1 get the alphas of Table.
    virtual void SetTransparencyTable(const uint8_t* Table, int Count) = 0;
    // A 32-bit copy in which exactly the pixels of this colour are transparent; null when it
    // cannot be made.
    virtual std::unique_ptr<TBitmap> WithTransparentColour(uint8_t Red, uint8_t Green, uint8_t Blue) const = 0;
    // Tag Key of Model: as FreeImage words it (AsText), else its value up to its last non-zero
    // byte. False when absent.
    virtual bool GetTag(TMetadataModel Model, const char* Key, bool AsText, std::string& Value) const = 0;
    // Sets an ASCII tag (count and length = text length + 1); false when no tag can be made.
    virtual bool SetTextTag(TMetadataModel Model, const char* Key, const std::string& Value) = 0;
};

// A multi-page file; deleting it closes the file.
class TMultiBitmap {
public:
    virtual ~TMultiBitmap() = default;
    virtual int PageCount() = 0;
    // A copy of page Index (from 0); null when it cannot be read.
    virtual std::unique_ptr<TBitmap> CopyPage(int Index) = 0;
    virtual void AppendPage(TBitmap& Page) = 0;
    virtual bool Save(TFormat Format, const TIo& Io, void* Handle, int Flags) = 0;
};

class TEngine {
public:
    // Starts FreeImage; its messages go to OnMessage. False when it has no format plugins.
    virtual bool Initialise(void (*OnMessage)(const char* Message)) = 0;
    virtual bool SupportsNoPixels(TFormat Format) = 0;
    virtual TFormat FileType(const TIo& Io, void* Handle) = 0;
    // Null when FreeImage cannot read the file.
    virtual std::unique_ptr<TBitmap> Load(TFormat Format, const TIo& Io, void* Handle, int Flags) = 0;
    virtual std::unique_ptr<TMultiBitmap> OpenMulti(TFormat Format, const TIo& Io, void* Handle, int Flags) = 0;
    virtual bool Save(TFormat Format, TBitmap& Bitmap, const TIo& Io, void* Handle, int Flags) = 0;
    virtual std::unique_ptr<TBitmap> Allocate(int Width, int Height, int Bpp) = 0;
    // Brings Bitmap to what a picture holds: composited onto a background when Composite (the
    // file's own unless OwnFirst or it names none, else Own: blue, green, red, 0), standard
    // samples, 1, 4, 8 or 24 bits. False when FreeImage cannot convert it.
    virtual bool ToPictureLayout(std::unique_ptr<TBitmap>& Bitmap, bool Composite, const uint8_t Own[4],
                                 bool OwnFirst) = 0;

protected:
    ~TEngine() = default;
};

// The module whose TessarinModule hands out the engine, which lives as long as the program.
inline constexpr const char* kModuleName = "libtessarin-freeimage.so";

}  // namespace tessarin::freeimage
