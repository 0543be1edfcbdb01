#include "formats/ppm_graphic.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/decode_limits.h"
#include "formats/freeimage_bridge.h"
#include "image/errors.h"
#include "image/messages.h"
#include "image/progress.h"
#include "image/string_format.h"
#include "transforms/transform_rows.h"

namespace tessarin {

namespace {

// Output collected in a buffer that goes to the stream whenever it is full, with the line
// wrapping of the ASCII variants. Decimal values come from a table of digit strings: a formatter
// call per sample took three quarters of the time of writing a colour map.
class TPnmWriter {
public:
    // Room for at least Row bytes, so that a row of the binary variants goes in whole.
    TPnmWriter(TStream& Stream, size_t Row) : FStream(Stream), FSize(std::max(kSize, Row)), FBuffer(new char[FSize]) {}

    void Text(std::string_view s) {
        for (char c : s) Byte(uint8_t(c));
    }
    void Byte(uint8_t b) {
        if (FUsed == FSize) Flush();
        FBuffer[FUsed++] = char(b);
    }
    // Room for Count bytes (at most a row) written straight into the buffer.
    char* Reserve(size_t Count) {
        if (FUsed + Count > FSize) Flush();
        char* at = FBuffer.get() + FUsed;
        FUsed += Count;
        return at;
    }
    // A decimal value of 0 .. 255; a value that would make the line longer than 70 characters
    // starts a new one, values on a line are separated by one space.
    void Value(unsigned v) {
        const TDigits& d = Digits().Of[v];
        // Room for a separator and the table's 4 bytes, of which Length count.
        if (FUsed + 1 + sizeof d.Text > FSize) Flush();
        char* at = FBuffer.get() + FUsed;
        if (FLine > 0) {
            if (FLine + 1 + d.Length > 70) {
                *at++ = 10;
                FLine = 0;
            } else {
                *at++ = ' ';
                ++FLine;
            }
        }
        std::memcpy(at, d.Text, 4);  // the table pads every string to 4 bytes
        at += d.Length;
        FLine += d.Length;
        FUsed = size_t(at - FBuffer.get());
    }
    void Flush() {
        if (FUsed) FStream.WriteBuffer(FBuffer.get(), int64_t(FUsed));
        FUsed = 0;
    }

private:
    static constexpr size_t kSize = size_t(1) << 20;

    struct TDigits {
        char Text[4];
        int Length;
    };
    struct TDigitTable {
        TDigits Of[256];
        TDigitTable() {
            for (unsigned v = 0; v < 256; ++v) {
                TDigits& d = Of[v];
                std::memset(d.Text, 0, sizeof d.Text);
                d.Length = v >= 100 ? 3 : v >= 10 ? 2 : 1;
                for (int i = d.Length - 1, n = int(v); i >= 0; --i, n /= 10) d.Text[i] = char('0' + n % 10);
            }
        }
    };
    static const TDigitTable& Digits() {
        static const TDigitTable table;
        return table;
    }

    TStream& FStream;
    size_t FSize;
    std::unique_ptr<char[]> FBuffer;
    size_t FUsed = 0;
    int FLine = 0;
};

}  // namespace

bool TPpmGraphic::CanRead(TStream& Stream) {
    int64_t pos = Stream.Position();
    char b[2] = {};
    int64_t got = Stream.Read(b, 2);
    Stream.SetPosition(pos);
    return got == 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
}

namespace {

struct TPnmHeader {
    char Kind = 0;  // '1' .. '6'
    int64_t Width = 0, Height = 0, MaxValue = 1;
    int64_t DataOffset = 0;  // from the file's first byte
};

bool IsPnmSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the header of a portable anymap at the stream's position (which is restored) and checks
// every number in it; FreeImage takes "-40" for 40 and a maximum value of -1 without a word.
TPnmHeader ReadPnmHeader(TStream& Stream) {
    const int64_t start = Stream.Position();
    std::vector<uint8_t> head(size_t(std::min<int64_t>(std::max<int64_t>(Stream.Size() - start, 0), 65536)));
    head.resize(size_t(Stream.Read(head.data(), int64_t(head.size()))));
    Stream.SetPosition(start);
    if (head.size() < 2 || head[0] != 'P' || head[1] < '1' || head[1] > '6') throw EVadareduError(_("not a PNM file"));
    TPnmHeader h;
    h.Kind = char(head[1]);
    size_t at = 2;
    auto token = [&](const char* what) -> int64_t {
        for (;;) {
            while (at < head.size() && IsPnmSpace(head[at])) ++at;
            if (at < head.size() && head[at] == '#') {
                while (at < head.size() && head[at] != '\n' && head[at] != '\r') ++at;
                continue;
            }
            break;
        }
        const size_t begin = at;
        while (at < head.size() && !IsPnmSpace(head[at]) && head[at] != '#') ++at;
        if (begin == at) throw EVadareduError(Format(_("the file ends inside its header, before the %s"), what));
        std::string text(head.begin() + long(begin), head.begin() + long(at));
        int64_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                throw EVadareduError(Format(_("the header gives an invalid %s \"%s\""), what, text.c_str()));
            value = std::min<int64_t>(value * 10 + (c - '0'), int64_t(1) << 40);
        }
        return value;
    };
    h.Width = token(_("width"));
    h.Height = token(_("height"));
    if (h.Kind != '1' && h.Kind != '4') {
        h.MaxValue = token(_("maximum value"));
        if (h.MaxValue < 1 || h.MaxValue > 65535)
            throw EVadareduError(Format(_("the header gives an invalid maximum value %lld (allowed: 1 to 65535)"),
                                        static_cast<long long>(h.MaxValue)));
    }
    CheckPictureSize(h.Width, h.Height);
    // Exactly one white-space character ends the header.
    if (at >= head.size()) at = head.size();
    else ++at;
    h.DataOffset = int64_t(at);
    return h;
}

// A plain PBM may run its bits together ("0110"); FreeImage wants them apart, so the bits are
// packed into a raw PBM first.
TMemoryStream PlainPbmToRaw(TStream& Stream, const TPnmHeader& Header, int64_t Start) {
    const int64_t size = Stream.Size() - Start - Header.DataOffset;
    std::vector<uint8_t> text(size_t(std::max<int64_t>(size, 0)));
    Stream.SetPosition(Start + Header.DataOffset);
    Stream.ReadBuffer(text.data(), int64_t(text.size()));
    const std::string head = "P4\n" + std::to_string(Header.Width) + " " + std::to_string(Header.Height) + "\n";
    const size_t rowBytes = size_t((Header.Width + 7) / 8);
    std::vector<uint8_t> out(head.begin(), head.end());
    out.resize(head.size() + rowBytes * size_t(Header.Height), 0);
    const uint64_t total = uint64_t(Header.Width) * uint64_t(Header.Height);
    uint64_t n = 0;
    for (size_t i = 0; i < text.size() && n < total; ++i) {
        const uint8_t c = text[i];
        if (IsPnmSpace(c)) continue;
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c != '0' && c != '1')
            throw EVadareduError(Format(_("the pixel data holds an invalid character at byte %lld"),
                                        static_cast<long long>(Start + Header.DataOffset + int64_t(i))));
        if (c == '1') {
            const uint64_t y = n / uint64_t(Header.Width), x = n % uint64_t(Header.Width);
            out[head.size() + size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
        ++n;
    }
    if (n < total)
        throw EVadareduError(Format(_("the header promises %lld x %lld pixels, the file holds %s"),
                                    static_cast<long long>(Header.Width), static_cast<long long>(Header.Height),
                                    GroupedNumber(n).c_str()));
    return TMemoryStream(std::move(out));
}

// One row of a binary colour map (red, green, blue) as the picture keeps it (blue, green, red).
void StoreColourRow(const uint8_t* In, uint8_t* Out, int32_t Width) {
    int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // A word at a time: swapping its bytes reverses the pixel; its fourth byte, the next
        // pixel's first, is written again in that pixel's turn. The last pixel goes bytewise.
        for (; x + 1 < Width; ++x, In += 3, Out += 3) {
            uint32_t v;
            std::memcpy(&v, In, 4);
            v = __builtin_bswap32(v) >> 8;
            std::memcpy(Out, &v, 4);
        }
    }
    for (; x < Width; ++x, In += 3, Out += 3) {
        Out[0] = In[2];
        Out[1] = In[1];
        Out[2] = In[0];
    }
}

// Binary grey and colour maps of one byte per sample hold their pixels as they are: read in blocks
// of rows, straight into the picture, instead of through FreeImage's reader, which asks the stream
// for every single byte. A big file is read on all cores, each reading its own blocks. The
// picture is the one FreeImage makes of the same file (72 dpi, rows as blue, green, red, the grey
// ramp as palette); it is handed over only when it is complete.
void LoadRawBytes(TStream& Stream, const TPnmHeader& Header, int64_t Start, TDibGraphic& Target) {
    const bool colour = Header.Kind == '6';
    const int32_t w = int32_t(Header.Width), h = int32_t(Header.Height);
    const size_t rowBytes = size_t(w) * (colour ? 3 : 1);
    if (Target.OnReadWriteProgress) Target.OnReadWriteProgress(&Target, 0);
    TDibGraphic decoded;
    decoded.NewImage(w, h, colour ? ifTrueColor : ifGray256, nullptr, 72, 72);
    const int64_t dataStart = Start + Header.DataOffset;
    const int64_t total = int64_t(h) * int64_t(rowBytes);
    const int32_t blockRows = int32_t(std::max<size_t>(1, (size_t(1) << 20) / rowBytes));
    auto store = [&](const uint8_t* In, int32_t First, int32_t End) {
        for (int32_t y = First; y < End; ++y, In += rowBytes) {
            if (colour) StoreColourRow(In, decoded.ScanLine(y), w);
            else std::memcpy(decoded.ScanLine(y), In, rowBytes);
        }
    };
    const auto fileEnds = [] { return EVadareduError(_("the file ends inside the pixel data")); };
    int last = -1;
    const TFileStream* file = dynamic_cast<const TFileStream*>(&Stream);
    if (file && total >= (int64_t(8) << 20)) {
        rows::ForRowBands(
            h, blockRows,
            [&](int32_t First, int32_t End) {
                const int64_t want = int64_t(End - First) * int64_t(rowBytes);
                std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(want)]);
                if (file->ReadAt(block.get(), want, dataStart + int64_t(First) * int64_t(rowBytes)) != want)
                    throw fileEnds();
                store(block.get(), First, End);
            },
            [&](int32_t Done) { last = ReportProgress(&Target, Done, 0, last, h, Target.OnReadWriteProgress); });
        Stream.SetPosition(dataStart + total);
    } else {
        Stream.SetPosition(dataStart);
        std::vector<uint8_t> block(size_t(blockRows) * rowBytes);
        for (int32_t y = 0; y < h;) {
            const int32_t rows = std::min(blockRows, h - y);
            const int64_t want = int64_t(rows) * int64_t(rowBytes);
            if (Stream.Read(block.data(), want) != want) throw fileEnds();
            store(block.data(), y, y + rows);
            y += rows;
            last = ReportProgress(&Target, y, 0, last, h, Target.OnReadWriteProgress);
        }
    }
    Target.TakePixels(decoded);
}

// The header, checked against the bytes the file holds.
TPnmHeader CheckedPnmHeader(TStream& Stream) {
    const int64_t start = Stream.Position();
    const TPnmHeader h = ReadPnmHeader(Stream);
    const uint64_t pixels = uint64_t(h.Width) * uint64_t(h.Height);
    const uint64_t sampleBytes = h.MaxValue > 255 ? 2 : 1;
    uint64_t needed = 0;
    switch (h.Kind) {
        case '1': needed = pixels; break;          // one digit per pixel at least
        case '2': needed = 2 * pixels - 1; break;  // digits and separators
        case '3': needed = 6 * pixels - 1; break;
        case '4': needed = uint64_t((h.Width + 7) / 8) * uint64_t(h.Height); break;
        case '5': needed = pixels * sampleBytes; break;
        default: needed = 3 * pixels * sampleBytes; break;
    }
    CheckPixelDataSize(h.Width, h.Height, needed, Stream.Size() - start - h.DataOffset);
    return h;
}

}  // namespace

bool TPpmGraphic::SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) {
    if (ImageToLoad > 1) return false;
    const TPnmHeader h = CheckedPnmHeader(Stream);
    Header.Width = int32_t(h.Width);
    Header.Height = int32_t(h.Height);
    Header.Format = h.Kind == '1' || h.Kind == '4'   ? ifBlackWhite
                    : h.Kind == '2' || h.Kind == '5' ? ifGray256
                                                     : ifTrueColor;
    return true;
}

void TPpmGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    const int64_t start = Stream.Position();
    const TPnmHeader h = CheckedPnmHeader(Stream);
    if ((h.Kind == '5' || h.Kind == '6') && h.MaxValue == 255 && ImageToLoad <= 1) {
        LoadRawBytes(Stream, h, start, *this);
        return;
    }
    if (h.Kind == '1') {
        TMemoryStream raw = PlainPbmToRaw(Stream, h, start);
        raw.SetPosition(0);
        FreeImageLoadFromStream(raw, freeimage::fifPpm, ImageToLoad, nullptr, nullptr, *this, 0);
        return;
    }
    Stream.SetPosition(start);
    FreeImageLoadFromStream(Stream, freeimage::fifPpm, ImageToLoad, nullptr, nullptr, *this, 0);
}

void TPpmGraphic::SaveToStream(TStream& Stream) {
    if (IsEmpty()) throw EVadareduError(_("Graphic is empty"));
    const bool ascii = FMode == pmAscii;
    const TImageFormat format = ImageFormat();
    const bool bilevel = format == ifBlackWhite;
    const bool grey = format == ifGray16 || format == ifGray256;
    const char* magic = bilevel ? (ascii ? "P1" : "P4") : grey ? (ascii ? "P2" : "P5") : (ascii ? "P3" : "P6");

    TPnmWriter out(Stream, size_t(Width()) * 3);
    out.Text(std::string(magic) + "\n");
    out.Text("# Created By Vadaredu Image Library\n");
    out.Text(Format("%d %d\n", Width(), Height()));
    if (!bilevel) out.Text(format == ifGray16 ? "15\n" : "255\n");

    const int32_t w = Width(), h = Height();
    const TGetPixelFunc pixel = GetPixelFunc();
    int last = -1;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = ScanLine(y);
        if (bilevel && !ascii) {
            // 8 pixels per byte, most significant bit first, as the picture keeps them; 1 is
            // black (index 0), so the bits are inverted, and those past the width stay 0.
            const size_t bytes = size_t(w + 7) / 8;
            uint8_t* to = reinterpret_cast<uint8_t*>(out.Reserve(bytes));
            for (size_t i = 0; i < bytes; ++i) to[i] = uint8_t(~row[i]);
            if (w % 8) to[bytes - 1] &= uint8_t(0xFF00 >> (w % 8));
        } else if (format == ifGray256 && !ascii) {
            std::memcpy(out.Reserve(size_t(w)), row, size_t(w));
        } else if (format == ifTrueColor && !ascii) {
            // Rows as blue, green, red; the file wants red, green, blue.
            uint8_t* to = reinterpret_cast<uint8_t*>(out.Reserve(size_t(w) * 3));
            for (int32_t x = 0; x < w; ++x, to += 3, row += 3) to[0] = row[2], to[1] = row[1], to[2] = row[0];
        } else if (format == ifTrueColor) {
            for (int32_t x = 0; x < w; ++x, row += 3) {
                out.Value(row[2]);
                out.Value(row[1]);
                out.Value(row[0]);
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                if (bilevel || grey) {
                    unsigned v = pixel(row, x);
                    if (bilevel) v = (v & 1) ^ 1;
                    if (ascii) out.Value(v);
                    else out.Byte(uint8_t(v));
                } else {
                    const TRgb c = RGB(x, y);
                    if (ascii) {
                        out.Value(c.Red);
                        out.Value(c.Green);
                        out.Value(c.Blue);
                    } else {
                        out.Byte(c.Red);
                        out.Byte(c.Green);
                        out.Byte(c.Blue);
                    }
                }
            }
        }
        last = ReportProgress(this, y + 1, 0, last, h, OnReadWriteProgress);
    }
    if (ascii) out.Byte(10);
    out.Flush();
}

}  // namespace tessarin
