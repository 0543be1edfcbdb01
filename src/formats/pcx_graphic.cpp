/*
 * Reads and writes PCX files with their own run-length coder, without FreeImage. Loading parses
 * the header and bounds the promised size by the bytes left in the stream. It decodes all rows
 * into one buffer and builds the palette from the header, the 769-byte trailer or a grey ramp
 * before NewImage. Then it rearranges the PCX planes into scan lines. Saving always writes version
 * 5 with three 8-bit planes, encoding each plane of each row separately and flushing in blocks of
 * kFlushSize.
 */
#include "formats/pcx_graphic.h"
#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

#include <algorithm>
#include <cstring>

#include "formats/decode_limits.h"
#include "image/read_damage.h"

namespace tessarin {

namespace {

constexpr uint8_t kManufacturer = 10;

// PutLe16 keeps only the low 16 bits of v.
uint16_t GetLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

struct TPcxHeader {
    uint8_t Manufacturer = 0;
    uint8_t Version = 0;
    uint8_t Encoding = 0;
    uint8_t BitsPerPixel = 0;
    uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    uint16_t HRes = 0, VRes = 0;
    // Points into the buffer given to ParseHeader, so it is valid only while that buffer lives.
    const uint8_t* ColorMap = nullptr;  // 16 entries of red, green, blue
    uint8_t Planes = 0;
    uint16_t BytesPerLine = 0;
    uint16_t PaletteInfo = 0;
};

// The last field read sits at bytes 68-69, so b must hold at least 70 bytes.
TPcxHeader ParseHeader(const uint8_t* b) {
    TPcxHeader h;
    h.Manufacturer = b[0];
    h.Version = b[1];
    h.Encoding = b[2];
    h.BitsPerPixel = b[3];
    h.XMin = GetLe16(b + 4);
    h.YMin = GetLe16(b + 6);
    h.XMax = GetLe16(b + 8);
    h.YMax = GetLe16(b + 10);
    h.HRes = GetLe16(b + 12);
    h.VRes = GetLe16(b + 14);
    h.ColorMap = b + 16;
    h.Planes = b[65];
    h.BytesPerLine = GetLe16(b + 66);
    h.PaletteInfo = GetLe16(b + 68);
    return h;
}

[[noreturn]] void InvalidHeader() { throw EVadareduError(_("Invalid PCX file header")); }
[[noreturn]] void InvalidHeader(const std::string& Why) {
    throw EVadareduError(Format(_("Invalid PCX file header (%s)"), Why.c_str()));
}

// Entry i must be i * Step in all three channels. Step 1 checks 0..255 over 256 entries; step 17
// checks 0, 17, ..., 255 over 16.
bool IsGreyRamp(const TMaxLogPalette& Palette, int Step) {
    for (int i = 0; i < Palette.palNumEntries; ++i) {
        const TPaletteEntry& e = Palette.palPalEntry[size_t(i)];
        int v = i * Step;
        if (e.peRed != v || e.peGreen != v || e.peBlue != v) return false;
    }
    return true;
}

// Flushes the encoded bytes to the stream in large blocks rather than one huge buffer.
constexpr size_t kFlushSize = 1 << 20;

}  // namespace

// A lone byte below 192 is written as itself. Any run, or a lone byte of 192 or more, becomes a
// count byte of 192 + run followed by the value, with runs capped at 63. For example, 5, 5, 5, 200
// gives C3 05 C1 C8. Runs never cross Count, and the worst case is two output bytes per input
// byte.
void PcxEncodeLine(const uint8_t* Data, size_t Count, std::vector<uint8_t>& Out) {
    size_t i = 0;
    while (i < Count) {
        uint8_t value = Data[i];
        size_t run = 1;
        while (i + run < Count && run < 63 && Data[i + run] == value) ++run;
        if (run == 1 && value < 192) {
            Out.push_back(value);
        } else {
            Out.push_back(uint8_t(192 + run));
            Out.push_back(value);
        }
        i += run;
    }
}

// Decoding stops when either the input or Dest is used up. Each run is clipped to the room left,
// and a count byte of 192 writes nothing. Consumed tells the caller where the data after the
// pixels begins; the return value is the number of bytes written.
size_t PcxDecode(const uint8_t* Data, size_t Count, uint8_t* Dest, size_t DestSize, size_t* Consumed) {
    size_t in = 0, out = 0;
    while (in < Count && out < DestSize) {
        uint8_t b = Data[in++];
        if (b < 192) {
            Dest[out++] = b;
            continue;
        }
        if (in >= Count) break;  // a count byte without its value: the data ends here
        uint8_t value = Data[in++];
        size_t run = std::min<size_t>(size_t(b - 192), DestSize - out);
        std::memset(Dest + out, value, run);
        out += run;
    }
    if (Consumed) *Consumed = in;
    return out;
}

// Seeking back by the bytes actually read restores the position even after a short read.
bool TPcxGraphic::CanRead(TStream& Stream) {
    uint8_t b[kPcxHeaderSize];
    int64_t got = Stream.Read(b, kPcxHeaderSize);
    Stream.Seek(-got, TSeekOrigin::soCurrent);
    if (got < kPcxHeaderSize) return false;
    return b[0] == kManufacturer && (b[1] == 0 || (b[1] >= 2 && b[1] <= 5)) && b[2] == 1 &&
           (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8);
}

void TPcxGraphic::SingleLoadFromStream(TStream& Stream, int32_t) {
    int64_t start = Stream.Position();
    uint8_t hb[kPcxHeaderSize];
    if (Stream.Read(hb, kPcxHeaderSize) < kPcxHeaderSize) InvalidHeader();
    TPcxHeader h = ParseHeader(hb);
    if (h.Manufacturer != kManufacturer) InvalidHeader();

    TImageFormat format;
    if (h.BitsPerPixel == 1 && h.Planes == 1) format = ifBlackWhite;
    else if (h.BitsPerPixel == 1 && h.Planes == 4) format = ifColor16;
    else if (h.BitsPerPixel == 4 && h.Planes == 1) format = ifColor16;
    else if (h.BitsPerPixel == 8 && h.Planes == 1) format = ifColor256;
    else if (h.BitsPerPixel == 8 && (h.Planes == 3 || h.Planes == 4)) format = ifTrueColor;  // 4: RGB and alpha
    else InvalidHeader();

    // Edges are inclusive; a right or bottom edge before the left or top one names no picture.
    int32_t width = int32_t(h.XMax) - int32_t(h.XMin) + 1;
    int32_t height = int32_t(h.YMax) - int32_t(h.YMin) + 1;
    if (width < 1 || height < 1) InvalidHeader();
    CheckPictureSize(width, height);
    // For example, 100 pixels at 1 bit need 13 bytes, so a BytesPerLine of 12 fails.
    if (uint64_t(h.BytesPerLine) * 8 < uint64_t(width) * h.BitsPerPixel)
        InvalidHeader(Format(_("%u bytes per line cannot hold a row of %d pixels"), unsigned(h.BytesPerLine), width));
    // One row holds all its planes one after the other, each BytesPerLine long.
    const size_t lineSize = size_t(h.Planes) * h.BytesPerLine;
    const size_t decodedSize = lineSize * size_t(height);

    // Everything that can fail happens before NewImage, so a broken file leaves the picture as it was.
    int64_t remaining = std::max<int64_t>(0, Stream.Size() - Stream.Position());
    // Two bytes of run-length data give at most 63 decoded bytes: a header that promises more than
    // the file can hold fails before any memory is taken.
    if (uint64_t(decodedSize) > uint64_t(remaining) / 2 * 63 + 1)
        throw EVadareduError(Format(_("the header promises %d x %d pixels (%s bytes), more than the %s bytes of "
                                      "data in the file can hold"),
                                    width, height, GroupedNumber(decodedSize).c_str(),
                                    GroupedNumber(uint64_t(remaining)).c_str()));
    // With 1000 bytes left, the check above allows at most 500·63 + 1 = 31501 decoded bytes. No
    // more than twice decodedSize is read, the encoder's worst case; the palette trailer is read
    // later by seeking.
    std::vector<uint8_t> compressed(size_t(std::min<int64_t>(remaining, int64_t(decodedSize) * 2)));
    Stream.ReadBuffer(compressed.data(), int64_t(compressed.size()));
    std::vector<uint8_t> decoded(decodedSize);
    size_t consumed = 0;
    const size_t produced = PcxDecode(compressed.data(), compressed.size(), decoded.data(), decoded.size(), &consumed);
    // What follows the pixels: a 256-colour file's palette trailer starts there.
    const int64_t rest = remaining - int64_t(consumed);
    // This is the first byte after the pixels, or -1 when decoding used every byte read.
    const int restMarker = consumed < compressed.size() ? compressed[consumed] : -1;
    // Frees the compressed copy before the palette and pixel work.
    compressed = {};
    // A cut file: the whole rows decoded before the end are kept when the caller takes them.
    const int32_t rowsRead = produced < decodedSize ? int32_t(produced / lineSize) : height;
    if (rowsRead < height)
        DataEndsEarly(rowsRead, height,
                      Format(_("the pixel data ends after %lld of %d rows"), static_cast<long long>(rowsRead), height));

    TMaxLogPalette palette{};
    palette.palVersion = 0x300;
    if (format == ifColor256) {
        palette.palNumEntries = 256;
        // A marker byte plus 768 palette bytes means the trailer starts 769 bytes before the end.
        int64_t markerPos = Stream.Size() - 769;
        // A trailer marker right after the pixels with fewer than 768 bytes behind it: the file was
        // cut inside its palette, and an all-black palette would hide that.
        if ((h.Version == 2 || h.Version == 5) && rest > 0 && rest < 769 && (restMarker == 12 || restMarker == 10))
            throw EVadareduError(Format(_("the 256-colour palette at the end of the file is cut: %lld of its 768 "
                                          "bytes are there"),
                                        static_cast<long long>(rest - 1)));
        if (rowsRead < height) {
            // The trailer went with the end of the file: grey shows what the rows hold, black nothing.
            for (int i = 0; i < 256; ++i)
                palette.palPalEntry[size_t(i)] = TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        } else if ((h.Version == 2 || h.Version == 5) && markerPos >= start + kPcxHeaderSize) {
            // Only versions 2 and 5 with the trailer behind the header get here. Other versions,
            // or a trailer without marker 12 or 10, leave all entries zero.
            uint8_t trailer[769];
            Stream.SetPosition(markerPos);
            if (Stream.Read(trailer, 769) == 769 && (trailer[0] == 12 || trailer[0] == 10)) {
                // Marker 10: six-bit values.
                int shift = trailer[0] == 10 ? 2 : 0;
                for (int i = 0; i < 256; ++i) {
                    TPaletteEntry& e = palette.palPalEntry[size_t(i)];
                    // Marker 10 shifts six-bit values left by 2, so 63 becomes 252.
                    e.peRed = uint8_t(trailer[1 + 3 * i] << shift);
                    e.peGreen = uint8_t(trailer[2 + 3 * i] << shift);
                    e.peBlue = uint8_t(trailer[3 + 3 * i] << shift);
                }
            }
        }
        // This also catches the grey ramp set for a cut file.
        if (IsGreyRamp(palette, 1)) format = ifGray256;
    } else if (format != ifTrueColor) {
        // For example, 1 bit × 1 plane gives 2 entries, while 1×4 and 4×1 give 16.
        int entries = 1 << (h.BitsPerPixel * h.Planes);
        palette.palNumEntries = uint16_t(entries);
        // Entry 0 stays black and entry 1 becomes white; the header's colour map is not used.
        if (entries == 2 && h.PaletteInfo == 1) {
            palette.palPalEntry[1] = TPaletteEntry{255, 255, 255, 0};
        } else {
            for (int i = 0; i < entries; ++i)
                palette.palPalEntry[size_t(i)] =
                    TPaletteEntry{h.ColorMap[3 * i], h.ColorMap[3 * i + 1], h.ColorMap[3 * i + 2], 0};
        }
        if (entries == 16 && IsGreyRamp(palette, 17)) format = ifGray16;
    }

    NewImage(width, height, format, format == ifTrueColor ? nullptr : &palette, h.HRes, h.VRes);
    // Bytes that no row copy reaches keep all ones; this happens where the scan line is longer
    // than BytesPerLine.
    if (format == ifBlackWhite) std::memset(Bits(), 0xFF, ImageSize());

    const size_t bpl = h.BytesPerLine;
    int last = -1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = decoded.data() + size_t(y) * lineSize;
        uint8_t* dst = ScanLine(y);
        if (h.Planes == 4 && h.BitsPerPixel == 1) {
            // Plane k holds bit k of each pixel's colour index.
            const size_t outBytes = size_t(width + 1) / 2;
            for (size_t group = 0, o = 0; o < outBytes; ++group) {
                uint8_t p[4];
                // Plane bytes beyond BytesPerLine read as zero. Each group of four plane bytes
                // covers 8 pixels, giving 4 output bytes of two pixels each.
                for (int k = 0; k < 4; ++k) p[k] = group < bpl ? src[size_t(k) * bpl + group] : 0;
                for (int j = 0; j < 4 && o < outBytes; ++j, ++o) {
                    uint8_t v = 0;
                    for (int k = 0; k < 4; ++k) {
                        // Bit 7 of plane k goes to the high nibble (the first pixel) and bit 6 to
                        // the low nibble, and the shift by 2 brings up the next pair. For example,
                        // bits in planes 0 and 2 make index 5.
                        v |= uint8_t(((p[k] >> 7) & 1) << (4 + k));
                        v |= uint8_t(((p[k] >> 6) & 1) << k);
                        p[k] = uint8_t(p[k] << 2);
                    }
                    dst[o] = v;
                }
            }
        } else if (h.Planes == 3) {
            // The planes are red, green and blue in turn, while scan lines hold blue, green, red.
            for (int32_t x = 0; x < width; ++x) {
                size_t i = size_t(x);
                dst[3 * i] = src[2 * bpl + i];
                dst[3 * i + 1] = src[bpl + i];
                dst[3 * i + 2] = src[i];
            }
        } else if (format == ifTrueColor) {
            // The fourth plane is alpha: composite onto the background colour, as other readers do.
            const TRgb bg = BackgroundColor();
            // With alpha 128, red 255 and a black background, the result is 32640 / 255 = 128.
            auto mix = [](unsigned c, unsigned a, unsigned b) { return uint8_t((c * a + b * (255 - a)) / 255); };
            for (int32_t x = 0; x < width; ++x) {
                size_t i = size_t(x);
                const unsigned a = src[3 * bpl + i];
                dst[3 * i] = mix(src[2 * bpl + i], a, bg.Blue);
                dst[3 * i + 1] = mix(src[bpl + i], a, bg.Green);
                dst[3 * i + 2] = mix(src[i], a, bg.Red);
            }
        } else {
            // Single-plane rows are copied as they are, cut to the shorter of BytesPerLine and the
            // scan line.
            std::memcpy(dst, src, std::min(bpl, size_t(ScanLineSize())));
        }
        last = ReportProgress(this, y, 0, last, height - 1, OnReadWriteProgress);
    }
    // Rows from rowsRead on were filled from the zero-initialised tail of decoded.
    WhitenRows(*this, rowsRead);
    ReportProgress(this, 1, 0, last, 1, OnReadWriteProgress);
}

void TPcxGraphic::SaveToStream(TStream& Stream) {
    if (IsEmpty() || Width() < 1 || Height() < 1) throw EVadareduError(_("Cannot save an empty picture"));
    // BytesPerLine stores the width and YMax stores height - 1, both in 16 bits.
    if (Width() > 65535 || Height() > 65536)
        throw EVadareduError(Format(_("A PCX file cannot hold a picture of %d x %d pixels"), Width(), Height()));
    const int32_t width = Width(), height = Height();

    uint8_t hb[kPcxHeaderSize] = {};
    hb[0] = kManufacturer;
    // The file is version 5, RLE, 8 bits and 3 planes. The left and top edges and the colour map
    // stay zero.
    hb[1] = 5;
    hb[2] = 1;
    hb[3] = 8;
    PutLe16(hb + 8, uint32_t(width - 1));
    PutLe16(hb + 10, uint32_t(height - 1));
    // Only the low 16 bits of each resolution are stored.
    PutLe16(hb + 12, XDotsPerInch());
    PutLe16(hb + 14, YDotsPerInch());
    hb[65] = 3;
    // BytesPerLine equals the width: one byte per sample in each plane, without padding.
    PutLe16(hb + 66, uint32_t(width));

    std::vector<uint8_t> out;
    // Sized for an unflushed buffer plus one row's worst case of two bytes per sample over three
    // planes.
    out.reserve(kFlushSize + 6 * size_t(width) + 16);
    out.insert(out.end(), hb, hb + kPcxHeaderSize);
    // Red, green and blue are consecutive width-long slices of one buffer.
    std::vector<uint8_t> planes(3 * size_t(width));
    uint8_t* red = planes.data();
    uint8_t* green = red + width;
    uint8_t* blue = green + width;
    int last = -1;
    for (int32_t y = 0; y < height; ++y) {
        if (ImageFormat() == ifTrueColor) {
            const uint8_t* row = ScanLine(y);
            for (int32_t x = 0; x < width; ++x) {
                blue[x] = row[3 * x];
                green[x] = row[3 * x + 1];
                red[x] = row[3 * x + 2];
            }
        } else {
            // A palette picture is expanded through its palette, as the conversion to true colour does.
            for (int32_t x = 0; x < width; ++x) {
                TRgb c = RGB(x, y);
                red[x] = c.Red;
                green[x] = c.Green;
                blue[x] = c.Blue;
            }
        }
        // Each plane is encoded by its own call, so no run spans two planes.
        PcxEncodeLine(red, size_t(width), out);
        PcxEncodeLine(green, size_t(width), out);
        PcxEncodeLine(blue, size_t(width), out);
        if (out.size() >= kFlushSize) {
            Stream.WriteBuffer(out.data(), int64_t(out.size()));
            out.clear();
        }
        last = ReportProgress(this, y, 0, last, height - 1, OnReadWriteProgress);
    }
    // Writes whatever is left; no palette trailer follows, since the file is 24-bit.
    Stream.WriteBuffer(out.data(), int64_t(out.size()));
}

}  // namespace tessarin
