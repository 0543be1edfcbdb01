#include "formats/ppm_graphic.h"

#include <cstdio>
#include <string>

#include "formats/freeimage_bridge.h"

namespace tessarin {

namespace {

// Output collected in a 4096-byte buffer, with the line wrapping of the ASCII variants.
class TPnmWriter {
public:
    explicit TPnmWriter(TStream& Stream) : FStream(Stream) { FBuffer.reserve(kSize); }

    void Text(const std::string& s) {
        for (char c : s) Byte(uint8_t(c));
    }
    void Byte(uint8_t b) {
        FBuffer.push_back(char(b));
        if (FBuffer.size() == kSize) Flush();
    }
    // A decimal value; a value that would make the line longer than 70 characters starts a new one.
    void Value(unsigned v) {
        char digits[12];
        int n = std::snprintf(digits, sizeof digits, "%u", v);
        if (FLine > 0 && FLine + 1 + n > 70) {
            Byte(10);
            FLine = 0;
        }
        if (FLine > 0) {
            Byte(' ');
            ++FLine;
        }
        Text(std::string(digits, size_t(n)));
        FLine += n;
    }
    void Flush() {
        FStream.WriteBuffer(FBuffer.data(), int64_t(FBuffer.size()));
        FBuffer.clear();
    }

private:
    static constexpr size_t kSize = 4096;
    TStream& FStream;
    std::string FBuffer;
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

void TPpmGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    FreeImageLoadFromStream(Stream, FIF_PPM, ImageToLoad, nullptr, nullptr, *this, 0);
}

void TPpmGraphic::SaveToStream(TStream& Stream) {
    if (IsEmpty()) throw EVadareduError("Graphic is empty");
    const bool ascii = FMode == pmAscii;
    const TImageFormat format = ImageFormat();
    const bool bilevel = format == ifBlackWhite;
    const bool grey = format == ifGray16 || format == ifGray256;
    const char* magic = bilevel ? (ascii ? "P1" : "P4") : grey ? (ascii ? "P2" : "P5") : (ascii ? "P3" : "P6");

    TPnmWriter out(Stream);
    out.Text(std::string(magic) + "\n");
    out.Text("# Created By Vadaredu Image Library\n");
    out.Text(Format("%d %d\n", Width(), Height()));
    if (!bilevel) out.Text(format == ifGray16 ? "15\n" : "255\n");

    const int32_t w = Width(), h = Height();
    int last = -1;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = ScanLine(y);
        if (bilevel && !ascii) {
            // 8 pixels per byte, most significant bit first; 1 is black (index 0).
            for (int32_t x = 0; x < w; x += 8) {
                uint8_t b = 0;
                for (int32_t i = 0; i < 8 && x + i < w; ++i)
                    if (!(GetPixelFunc()(row, x + i) & 1)) b |= uint8_t(0x80 >> i);
                out.Byte(b);
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                if (bilevel || grey) {
                    unsigned v = GetPixelFunc()(row, x);
                    if (bilevel) v = (v & 1) ^ 1;
                    if (ascii) out.Value(v);
                    else out.Byte(uint8_t(v));
                } else {
                    TRgb c = RGB(x, y);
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
