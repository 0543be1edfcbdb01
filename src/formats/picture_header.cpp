/*
 * Reads the size, loaded pixel format and resolution of PNG, JPEG and BMP pictures from their
 * header bytes alone. Each reader holds a TKeepPosition, so the stream returns to its starting
 * place on every return or throw, and walks the format's blocks until it has the size. Finish then
 * runs the decoded-size check before filling the header and turns dots per metre into dots per
 * inch. A false return leaves the header untouched.
 */
#include "formats/picture_header.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/decode_limits.h"
#include "image/dib_exchange.h"
#include "image/pixel_types.h"
#include "image/stream.h"

namespace tessarin {

namespace {

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Big16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Little32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// FreeImage's resolution when a file gives none: 2835 dots per metre, 72 dpi.
constexpr int32_t kDefaultPerMetre = 2835;

// The stream's position is put back whatever happens.
class TKeepPosition {
public:
    explicit TKeepPosition(TStream& Stream) : FStream(Stream), FStart(Stream.Position()) {}
    ~TKeepPosition() { FStream.SetPosition(FStart); }
    int64_t Start() const { return FStart; }

private:
    TStream& FStream;
    int64_t FStart;
};

// The format a palette of Bits bits gives once loaded: black and white, else grey when every
// entry is a grey.
TImageFormat PaletteFormat(int Bits, bool Grey) {
    if (Bits == 1) return ifBlackWhite;
    return Bits == 4 ? (Grey ? ifGray16 : ifColor16) : (Grey ? ifGray256 : ifColor256);
}

void Finish(TDibGraphic::THeader& Header, uint32_t Width, uint32_t Height, int Bpp, TImageFormat Format,
            int32_t PerMetreX, int32_t PerMetreY, uint64_t CodedBytes = 0) {
    // The width is capped at INT32_MAX / 64 before the int32_t cast, so the row size cannot
    // overflow even at 64 bits per pixel; CodedBytes stays 0 for PNG and BMP.
    CheckDecodedSize(Width, Height, uint64_t(RowSize(int32_t(std::min<uint32_t>(Width, INT32_MAX / 64)), Bpp)),
                     CodedBytes);
    Header.Width = int32_t(Width);
    Header.Height = int32_t(Height);
    Header.Format = Format;
    Header.XDotsPerInch = DpiFromPelsPerMetre(PerMetreX);
    Header.YDotsPerInch = DpiFromPelsPerMetre(PerMetreY);
}

}  // namespace

bool ReadPngHeader(TStream& Stream, TDibGraphic::THeader& Header) {
    TKeepPosition keep(Stream);
    uint8_t signature[8];
    if (Stream.Read(signature, 8) != 8) return false;
    uint8_t ihdr[13];
    bool haveHeader = false, grey = true;
    int32_t perMetreX = kDefaultPerMetre, perMetreY = kDefaultPerMetre;
    for (;;) {
        uint8_t head[8];
        if (Stream.Read(head, 8) != 8) return false;
        const uint32_t length = Big32(head);
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next chunk
        // starts length + 4 bytes after the type.
        const int64_t next = Stream.Position() + int64_t(length) + 4;
        const auto is = [&](const char* Type) { return std::memcmp(head + 4, Type, 4) == 0; };
        if (!haveHeader) {
            // The first chunk must be IHDR of exactly 13 bytes; anything else is left to the full
            // loader.
            if (!is("IHDR") || length != 13 || Stream.Read(ihdr, 13) != 13) return false;
            haveHeader = true;
        } else if (is("IDAT") || is("IEND")) {
            break;
        } else if (is("tRNS")) {
            return false;  // composited onto the background: FreeImage's own choice of format
        } else if (is("PLTE")) {
            // At most 768 bytes, 256 RGB triples, are read; the palette is grey only if every
            // triple has equal red, green and blue.
            std::vector<uint8_t> entries(std::min<uint32_t>(length, 768));
            if (Stream.Read(entries.data(), int64_t(entries.size())) != int64_t(entries.size())) return false;
            for (size_t i = 0; i + 2 < entries.size(); i += 3)
                if (entries[i] != entries[i + 1] || entries[i + 1] != entries[i + 2]) grey = false;
        } else if (is("pHYs") && length == 9) {
            uint8_t phys[9];
            if (Stream.Read(phys, 9) != 9) return false;
            // Only unit 1, per metre, is taken, and only with values that fit int32_t; otherwise
            // the 72 dpi default stays.
            if (phys[8] == 1 && Big32(phys) <= INT32_MAX && Big32(phys + 4) <= INT32_MAX)
                perMetreX = int32_t(Big32(phys)), perMetreY = int32_t(Big32(phys + 4));
        }
        Stream.SetPosition(next);
    }
    const uint32_t width = Big32(ihdr), height = Big32(ihdr + 4);
    const int depth = ihdr[8], colour = ihdr[9];
    int bpp = 0;
    TImageFormat format = ifTrueColor;
    // Colour type 2 at depth 16 gives 48 bits and true colour, and types 4 and 6 with alpha give
    // 32 or 64 bits; unlisted depths, such as grey at 2 bits, leave bpp 0 and return false.
    switch (colour) {
        case 0:  // grey: 16 bits become 256 greys
            if (depth == 16) bpp = 16, format = ifGray256;
            else if (depth == 1 || depth == 4 || depth == 8) bpp = depth, format = PaletteFormat(depth, true);
            break;
        case 2: bpp = depth == 8 ? 24 : depth == 16 ? 48 : 0; break;
        case 3:
            if (depth == 1 || depth == 4 || depth == 8) bpp = depth, format = PaletteFormat(depth, grey);
            break;
        case 4:
        case 6: bpp = depth == 8 ? 32 : depth == 16 ? 64 : 0; break;
        default: break;
    }
    if (bpp == 0) return false;
    Finish(Header, width, height, bpp, format, perMetreX, perMetreY);
    return true;
}

bool ReadJpegHeader(TStream& Stream, TDibGraphic::THeader& Header) {
    TKeepPosition keep(Stream);
    uint8_t soi[2];
    if (Stream.Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return false;
    int32_t perMetreX = kDefaultPerMetre, perMetreY = kDefaultPerMetre;
    for (;;) {
        uint8_t marker[4];
        if (Stream.Read(marker, 2) != 2 || marker[0] != 0xFF) return false;
        while (marker[1] == 0xFF)  // fill bytes
            if (Stream.Read(marker + 1, 1) != 1) return false;
        const uint8_t m = marker[1];
        if (m == 0xD9 || m == 0xDA) return false;  // no frame header before the data
        if (Stream.Read(marker + 2, 2) != 2) return false;
        const uint16_t length = Big16(marker + 2);
        if (length < 2) return false;
        // The length counts its own two bytes, which are already read.
        const int64_t next = Stream.Position() + length - 2;
        if (m == 0xE0 && length >= 16) {
            uint8_t jfif[14];
            if (Stream.Read(jfif, 14) != 14) return false;
            // libjpeg's density, as FreeImage turns it into dots per metre.
            if (std::memcmp(jfif, "JFIF\0", 5) == 0) {
                // Units sit at byte 7 after the five identifier and two version bytes. Units 1 are
                // per inch, so 300 gives 300 / 0.0254 + 0.5, which is 11811 per metre; units 2 are
                // per centimetre, so 118 gives 11800; units 0 keep the default.
                const unsigned units = jfif[7], x = Big16(jfif + 8), y = Big16(jfif + 10);
                if (units == 1) {
                    perMetreX = int32_t(x / 0.0254 + 0.5), perMetreY = int32_t(y / 0.0254 + 0.5);
                } else if (units == 2) {
                    perMetreX = int32_t(x * 100), perMetreY = int32_t(y * 100);
                }
            }
        } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // C0 to CF are frame headers except C4, C8 and CC; a frame holds precision, height,
            // width and then the component count.
            uint8_t frame[6];
            if (Stream.Read(frame, 6) != 6) return false;
            const uint32_t height = Big16(frame + 1), width = Big16(frame + 3);
            const int components = frame[5];
            // CMYK and other colour spaces: FreeImage's conversions decide.
            if ((components != 1 && components != 3) || width == 0 || height == 0) return false;
            // CodedBytes is everything from where reading began to the end of the stream, and
            // never less than 0.
            Finish(Header, width, height, components == 1 ? 8 : 24, components == 1 ? ifGray256 : ifTrueColor,
                   perMetreX, perMetreY, uint64_t(std::max<int64_t>(Stream.Size() - keep.Start(), 0)));
            return true;
        }
        Stream.SetPosition(next);
    }
}

bool ReadBmpHeader(TStream& Stream, TDibGraphic::THeader& Header) {
    TKeepPosition keep(Stream);
    uint8_t head[14 + 40];
    if (Stream.Read(head, sizeof head) != int64_t(sizeof head) || head[0] != 'B' || head[1] != 'M') return false;
    const uint8_t* info = head + 14;
    const uint32_t infoSize = Little32(info);
    const int32_t width = int32_t(Little32(info + 4)), height = int32_t(Little32(info + 8));
    const int bits = Little16(info + 14);
    const uint32_t compression = Little32(info + 16);
    // A negative height means rows stored top down, so its absolute value is used; INT32_MIN is
    // refused because it has no positive int32_t.
    if (infoSize < 40 || infoSize > 124 || compression != 0 || width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    uint32_t colours = Little32(info + 32);
    const int32_t perMetreX = int32_t(Little32(info + 24)), perMetreY = int32_t(Little32(info + 28));
    TImageFormat format = ifTrueColor;
    if (bits == 1 || bits == 4 || bits == 8) {
        // A count of 0 means the full 2^bits entries; for 8 bits that is 256 entries of 4 bytes,
        // 1024 bytes.
        if (colours == 0) colours = 1u << bits;
        if (colours > (1u << bits)) return false;
        std::vector<uint8_t> table(size_t(colours) * 4);
        // The colour table starts right after the info header, whose size may be anything from 40
        // to 124.
        Stream.SetPosition(keep.Start() + 14 + infoSize);
        if (Stream.Read(table.data(), int64_t(table.size())) != int64_t(table.size())) return false;
        bool grey = true;
        for (size_t i = 0; i < table.size(); i += 4)
            if (table[i] != table[i + 1] || table[i + 1] != table[i + 2]) grey = false;
        format = PaletteFormat(bits, grey);
    } else if (bits != 16 && bits != 24 && bits != 32) {
        return false;
    }
    Finish(Header, uint32_t(width), uint32_t(std::abs(height)), bits, format, perMetreX, perMetreY);
    return true;
}

}  // namespace tessarin
