// Packed DIBs: import (AssignFromDIBHandle), export (AsDibHandle) and BMP file framing.
#include "image/dib_exchange.h"
#include "image/errors.h"
#include "image/messages.h"
#include "image/rounding.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tessarin {

namespace {

// The lock guards the installed decoder, both when SetBmpStreamDecoder replaces it and when
// CurrentDecoder copies it out.
std::mutex& DecoderLock() {
    static std::mutex lock;
    return lock;
}

// A function-local static is built on first use, so the decoder slot exists however early it is
// first reached.
TBmpStreamDecoder& Decoder() {
    static TBmpStreamDecoder decoder;
    return decoder;
}

// Returns a copy taken under the lock, so a decode runs without holding the lock and a
// SetBmpStreamDecoder during it does not change the function being run.
TBmpStreamDecoder CurrentDecoder() {
    std::lock_guard<std::mutex> guard(DecoderLock());
    return Decoder();
}

// Copies the first 40 bytes out, then requires biSize between 40 and the buffer length, because
// the colour table starts at biSize. A biSize of 124 in a 200-byte buffer passes; 30 or 300 does
// not.
TBitmapInfoHeader ReadHeader(const TDibHandle& Dib) {
    if (Dib.size() < sizeof(TBitmapInfoHeader)) throw EVadareduError(_("Invalid packed DIB: the header is incomplete"));
    TBitmapInfoHeader h;
    std::memcpy(&h, Dib.data(), sizeof h);
    if (h.biSize < sizeof(TBitmapInfoHeader) || h.biSize > Dib.size())
        throw EVadareduError(_("Invalid packed DIB: the header is incomplete"));
    return h;
}

// Entries of the colour table: the header's count, or 2^bits up to 8 bits when it is 0.
uint32_t ColourTableEntries(const TBitmapInfoHeader& h) {
    // Example: 4 bits with biClrUsed 0 gives 16 entries, and 1 bit gives 2. Above 8 bits a zero
    // count stays 0, and a non-zero count is returned as given at any depth.
    if (h.biClrUsed == 0 && h.biBitCount <= 8) return 1u << h.biBitCount;
    return h.biClrUsed;
}

}  // namespace

// Zero or negative means no resolution and gives 0. Example: 11811 / 39.37 ≈ 300.0 gives 300, and
// 2835 gives 72.009, rounded to 72. A result above 65535 does not fit the return type and also
// gives 0.
uint16_t DpiFromPelsPerMetre(int32_t PelsPerMetre) {
    if (PelsPerMetre <= 0) return 0;
    int64_t dpi = RoundHalfEven(double(PelsPerMetre) / kInchesPerMetre);
    return dpi > 65535 ? 0 : uint16_t(dpi);
}

// Moves the new function in under the lock. An empty function uninstalls the decoder:
// HaveBmpStreamDecoder then returns false, and the decoder path of AssignFromDIBHandle throws.
void SetBmpStreamDecoder(TBmpStreamDecoder NewDecoder) {
    std::lock_guard<std::mutex> guard(DecoderLock());
    Decoder() = std::move(NewDecoder);
}

bool HaveBmpStreamDecoder() { return bool(CurrentDecoder()); }

namespace {

// Only the six listed depths pass. Width must be positive. Height may be negative for top-down
// rows but not zero. INT32_MIN is refused because its negation, used as the row count, does not
// fit in 32 bits.
void CheckDibHeader(const TBitmapInfoHeader& h) {
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw EVadareduError(_("Unsupported bit count"));
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        throw EVadareduError(_("Invalid packed DIB: bad dimensions"));
}

// Above 8 bits there is no colour table here, whatever biClrUsed says. At 8 bits or less, more
// than 256 entries is refused because the palette holds 256.
uint32_t CheckedColourCount(const TBitmapInfoHeader& h) {
    const uint32_t colours = h.biBitCount <= 8 ? ColourTableEntries(h) : 0;
    if (colours > 256) throw EVadareduError(_("Invalid packed DIB: colour table too large"));
    return colours;
}

}  // namespace

void TDibGraphic::AssignFromDIBHandle(const TDibHandle& InDibHandle) {
    // Everything is checked before the picture is touched, so bad input keeps the old picture.
    const TBitmapInfoHeader h = ReadHeader(InDibHandle);
    CheckDibHeader(h);
    const uint32_t colours = CheckedColourCount(h);
    const size_t tableOffset = h.biSize;
    // colours is at most 256 here, so the sum cannot wrap. Passing this check also means
    // pixelOffset below lies within the buffer.
    if (tableOffset + size_t(colours) * 4 > InDibHandle.size())
        throw EVadareduError(_("Invalid packed DIB: the colour table is incomplete"));
    const int bits = h.biBitCount;
    if (h.biCompression != 0 || bits == 16 || bits == 32) {
        // Bit fields, 16 and 32 bits and run-length coding go through the BMP reader.
        TBmpStreamDecoder decoder = CurrentDecoder();
        if (!decoder) throw EVadareduError(_("Unsupported compression"));
        // DibToBmpStream writes the recomputed biSizeImage back into the handle it is given, and
        // the input is const, so it works on a copy.
        TDibHandle copy = InDibHandle;
        TMemoryStream bmp;
        DibToBmpStream(copy, bmp);
        bmp.SetPosition(0);
        // Decoding into a separate picture leaves this one untouched when the decoder throws or
        // yields nothing.
        TDibGraphic decoded;
        decoder(bmp, decoded);
        if (decoded.IsEmpty()) throw EVadareduError(_("Unsupported compression"));
        // Resolution is the DIB's, whatever the reader made of it.
        uint16_t xdpi = DpiFromPelsPerMetre(h.biXPelsPerMeter), ydpi = DpiFromPelsPerMetre(h.biYPelsPerMeter);
        // NewImage turns a 0 dpi into the screen resolution. The byte copy below fits exactly
        // because width, height and format are all the decoded picture's.
        NewImage(decoded.Width(), decoded.Height(), decoded.ImageFormat(),
                 decoded.ImageFormat() == ifTrueColor ? nullptr : &decoded.Palette(), xdpi, ydpi);
        std::memcpy(Bits(), decoded.Bits(), decoded.ImageSize());
        return;
    }
    // Example: an 8-bit DIB with a 40-byte header and 256 colours has its rows at 40 + 1024 =
    // 1064. Everything after that is passed as PixelBytes and checked against the rows.
    const size_t pixelOffset = tableOffset + size_t(colours) * 4;
    AssignFromDibParts(h, InDibHandle.data() + tableOffset, InDibHandle.data() + pixelOffset,
                       InDibHandle.size() - pixelOffset);
}

void TDibGraphic::AssignFromDibParts(const TBitmapInfoHeader& Header, const uint8_t* ColourTable, const uint8_t* Pixels,
                                     size_t PixelBytes) {
    AssignDibParts(Header, ColourTable, Pixels, PixelBytes, nullptr);
}

void TDibGraphic::AdoptDibParts(const TBitmapInfoHeader& Header, const uint8_t* ColourTable, uint8_t* Pixels,
                                size_t PixelBytes, void (*Release)(void* Owner), void* Owner) {
    // The block is wrapped first, so Release(Owner) runs on every path, including the throws in
    // AssignDibParts. For top-down rows it runs when this function returns, after the rows have
    // been copied.
    TPixelBlock block(Pixels, TPixelBlockDeleter{0, Release, Owner});
    // Top-down rows are turned over into a block of our own.
    if (Header.biHeight < 0) AssignDibParts(Header, ColourTable, Pixels, PixelBytes, nullptr);
    else AssignDibParts(Header, ColourTable, Pixels, PixelBytes, std::move(block));
}

void TDibGraphic::AssignDibParts(const TBitmapInfoHeader& h, const uint8_t* ColourTable, const uint8_t* Pixels,
                                 size_t PixelBytes, TPixelBlock Block) {
    CheckDibHeader(h);
    const int bits = h.biBitCount;
    if (h.biCompression != 0 || bits == 16 || bits == 32) throw EVadareduError(_("Unsupported compression"));
    const uint32_t colours = CheckedColourCount(h);

    // Each DIB table entry is blue, green, red, reserved, while the palette takes red, green,
    // blue, so q[2] is red. A table whose every entry has three equal channels makes a 4 or 8-bit
    // picture grey.
    TMaxLogPalette palette{};
    palette.palVersion = 0x300;
    palette.palNumEntries = uint16_t(colours);
    bool allGrey = true;
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* q = ColourTable + size_t(i) * 4;
        palette.palPalEntry[i] = TPaletteEntry{q[2], q[1], q[0], 0};
        if (q[0] != q[1] || q[1] != q[2]) allGrey = false;
    }

    TImageFormat format;
    switch (bits) {
        case 1: format = ifBlackWhite; break;
        case 4: format = allGrey ? ifGray16 : ifColor16; break;
        case 8: format = allGrey ? ifGray256 : ifColor256; break;
        default: format = ifTrueColor; break;
    }

    const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const size_t rowSize = size_t(RowSize(h.biWidth, bits));
    // Multiplied in 64 bits, so a huge width times height cannot wrap to a small number that
    // passes the check.
    if (uint64_t(rowSize) * uint64_t(height) > PixelBytes)
        throw EVadareduError(_("Invalid packed DIB: the pixel data is incomplete"));

    bool invert = false;
    // A 1-bit table whose first entry is white gets the default black-and-white palette, and every
    // pixel byte is complemented, padding bits included, so each index flips to the other entry.
    // With an adopted block the complement is made in the lent memory itself.
    if (format == ifBlackWhite && colours >= 1 && palette.palPalEntry[0] == TPaletteEntry{255, 255, 255, 0}) {
        palette = DefaultPalette(ifBlackWhite);
        invert = true;
    }

    // Read before the move, because Block is empty afterwards.
    const bool adopted = bool(Block);
    NewImageOn(h.biWidth, height, format, format == ifTrueColor ? nullptr : &palette,
               DpiFromPelsPerMetre(h.biXPelsPerMeter), DpiFromPelsPerMetre(h.biYPelsPerMeter), std::move(Block));
    const uint8_t* src = Pixels;
    if (adopted) {
        // The rows are in place already.
    } else if (h.biHeight > 0) {
        // Bottom-up rows match the picture's own layout, so one copy covers them all. Only rowSize
        // × height bytes are taken, even when PixelBytes is larger.
        std::memcpy(Bits(), src, rowSize * size_t(height));
    } else {
        // Top-down rows: the first stored row is the top one.
        for (int32_t y = 0; y < height; ++y) std::memcpy(ScanLine(y), src + size_t(y) * rowSize, rowSize);
    }
    if (invert) {
        uint8_t* p = Bits();
        for (size_t i = 0, n = ImageSize(); i < n; ++i) p[i] = uint8_t(~p[i]);
    }
}

// The header's other fields, resolution included, come from the stored picture. biHeight is the
// positive height, so the result is bottom-up, like the block copied in after the colour table.
TDibHandle TDibGraphic::AsDibHandle() const {
    if (IsEmpty()) throw EVadareduError(_("Graphic is empty"));
    TBitmapInfoHeader h = FBitmapInfo.BmpHeader;
    h.biSize = sizeof(TBitmapInfoHeader);
    h.biSizeImage = uint32_t(ImageSize());
    const size_t colours = FImageFormat == ifTrueColor ? 0 : FPalette.palNumEntries;
    h.biClrUsed = uint32_t(colours);
    TDibHandle dib(sizeof h + colours * 4 + ImageSize());
    std::memcpy(dib.data(), &h, sizeof h);
    std::memcpy(dib.data() + sizeof h, FBitmapInfo.Palette, colours * 4);
    std::memcpy(dib.data() + sizeof h + colours * 4, Bits(), ImageSize());
    return dib;
}

// Frames a packed DIB as a BMP file: a 14-byte file header, then the DIB bytes. For an
// uncompressed DIB, biSizeImage is recomputed from the row size and height and written back into
// DibHandle, which is why the handle is not const. A compressed DIB must already carry
// biSizeImage.
void TDibGraphic::DibToBmpStream(TDibHandle& DibHandle, TStream& Stream) {
    TBitmapInfoHeader h = ReadHeader(DibHandle);
    uint32_t colours = ColourTableEntries(h);
    if (h.biCompression == 0) {
        uint64_t size = uint64_t(RowSize(h.biWidth, h.biBitCount)) * uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
        if (size > UINT32_MAX) throw EVadareduError(_("Invalid packed DIB: bad dimensions"));
        h.biSizeImage = uint32_t(size);
        std::memcpy(DibHandle.data(), &h, sizeof h);
    } else if (h.biSizeImage == 0) {
        throw EVadareduError("Unsupported HDIB in DibToBmpStream: biSizeImage not set with non RGB bitmap");
    }
    // Example: an 8-bit DIB with a 40-byte header and 256 colours has its pixels at 14 + 40 + 1024
    // = 1078 bytes into the file.
    uint64_t pixelOffset = 14 + uint64_t(h.biSize) + 4 * uint64_t(colours);
    // Compression 3 with a plain 40-byte header has three 4-byte channel masks between the header
    // and the colour table.
    if (h.biCompression == 3 && h.biSize == sizeof(TBitmapInfoHeader)) pixelOffset += 12;
    uint64_t fileSize = pixelOffset + h.biSizeImage;
    // All sums are 64-bit, so neither the size check nor the 32-bit size field can wrap. Bytes of
    // the handle beyond fileSize − 14 are not written.
    if (fileSize - 14 > DibHandle.size() || fileSize > UINT32_MAX)
        throw EVadareduError(_("Invalid packed DIB: the pixel data is incomplete"));

    uint8_t header[14] = {'B', 'M'};
    // Stores v little-endian at byte offset at. Offset 2 takes the file size, offset 10 the pixel
    // offset, and the reserved bytes 6 to 9 stay zero.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    put32(2, uint32_t(fileSize));
    put32(10, uint32_t(pixelOffset));
    Stream.WriteBuffer(header, sizeof header);
    Stream.WriteBuffer(DibHandle.data(), int64_t(fileSize - 14));
}

}  // namespace tessarin
