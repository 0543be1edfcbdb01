#include "formats/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/errors.h"
#include "image/messages.h"
#include "image/progress.h"
#include "image/stream.h"
#include "image/string_format.h"
#include "transforms/transform_rows.h"

namespace tessarin {

namespace {

// How the picture's pixels go into the file.
struct TLayout {
    uint8_t ColourType = 2;  // 0 grey, 2 RGB, 3 indexed, 6 RGBA
    uint8_t Depth = 8;       // bits per sample
    int Channels = 3;        // samples per pixel
    bool Filtered = true;    // adaptive filters; indexed and sub-byte rows stay unfiltered, as libpng does
};

// A palette that is the even ramp from black to white of its size: such pictures are written as
// grey, without a palette.
bool IsGreyRamp(const TDibGraphic& Picture, int Bits) {
    const unsigned n = 1u << Bits;
    if (Picture.Palette().palNumEntries < n) return false;
    for (unsigned i = 0; i < n; ++i) {
        const TPaletteEntry& e = Picture.Palette().palPalEntry[i];
        const unsigned v = i * 255 / (n - 1);
        if (e.peRed != v || e.peGreen != v || e.peBlue != v) return false;
    }
    return true;
}

void Put32(uint8_t* At, uint32_t V) {
    At[0] = uint8_t(V >> 24), At[1] = uint8_t(V >> 16), At[2] = uint8_t(V >> 8), At[3] = uint8_t(V);
}

void WriteChunk(TStream& Stream, const char* Type, const uint8_t* Data, size_t Length) {
    uint8_t head[8];
    Put32(head, uint32_t(Length));
    std::memcpy(head + 4, Type, 4);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (Length) crc = libdeflate_crc32(crc, Data, Length);
    uint8_t tail[4];
    Put32(tail, crc);
    Stream.WriteBuffer(head, 8);
    if (Length) Stream.WriteBuffer(Data, int64_t(Length));
    Stream.WriteBuffer(tail, 4);
}

// The seven passes of Adam7 (first column and row, steps); a picture without interlacing is
// one pass over every pixel.
struct TPass {
    int32_t X0, Y0, DX, DY;
};
constexpr TPass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr TPass kWhole = {0, 0, 1, 1};

// The unfiltered bytes of one row of a pass.
class TRowSource {
public:
    TRowSource(const TDibGraphic& Picture, const TLayout& Layout, const TPngEncodeOptions& Options)
        : FPicture(Picture), FLayout(Layout), FOptions(Options), FPixel(Picture.GetPixelFunc()) {}

    size_t RowBytes(int32_t Width) const { return (size_t(Width) * size_t(FLayout.Channels) * FLayout.Depth + 7) / 8; }

    void Row(const TPass& Pass, int32_t Width, int32_t R, uint8_t* Out) const {
        const uint8_t* line = FPicture.ScanLine(Pass.Y0 + R * Pass.DY);
        const TRgb key = FOptions.Key;
        if (FLayout.ColourType == 2 || FLayout.ColourType == 6) {
            // The picture's rows are blue, green, red.
            const bool alpha = FLayout.ColourType == 6;
            const uint8_t* in = line + size_t(Pass.X0) * 3;
            const size_t step = size_t(Pass.DX) * 3;
            for (int32_t x = 0; x < Width; ++x, in += step) {
                *Out++ = in[2], *Out++ = in[1], *Out++ = in[0];
                if (alpha) *Out++ = in[2] == key.Red && in[1] == key.Green && in[0] == key.Blue ? 0 : 255;
            }
            return;
        }
        if (Pass.DX == 1) {
            // Palette indexes and grey levels are kept in the file's bit order already.
            std::memcpy(Out, line, RowBytes(Width));
            const int rest = int((size_t(Width) * FLayout.Depth) % 8);
            if (rest) Out[RowBytes(Width) - 1] &= uint8_t(0xFF00 >> rest);
            return;
        }
        const int depth = FLayout.Depth;
        std::memset(Out, 0, RowBytes(Width));
        for (int32_t x = 0; x < Width; ++x) {
            const uint32_t v = FPixel(line, Pass.X0 + x * Pass.DX);
            const size_t bit = size_t(x) * size_t(depth);
            Out[bit / 8] |= uint8_t(v << (8 - depth - int(bit % 8)));
        }
    }

private:
    const TDibGraphic& FPicture;
    const TLayout& FLayout;
    const TPngEncodeOptions& FOptions;
    TGetPixelFunc FPixel;
};

inline uint8_t Paeth(uint8_t A, uint8_t B, uint8_t C) {
    const int p = int(A) + int(B) - int(C);
    const int pa = std::abs(p - int(A)), pb = std::abs(p - int(B)), pc = std::abs(p - int(C));
    return pa <= pb && pa <= pc ? A : pb <= pc ? B : C;
}

// The sum libpng's heuristic compares: the filtered bytes read as signed, their magnitudes added.
TESSARIN_VECTOR_LOOP
uint64_t SignedSum(const uint8_t* T, size_t Length) {
    uint64_t sum = 0;
    for (size_t i = 0; i < Length; ++i) sum += T[i] < 128 ? T[i] : 256 - T[i];
    return sum;
}

// Filters one row into Out (filter byte, then the row) with the filter libpng's heuristic picks:
// of the five, the one with the least signed sum. Prior is a row of zeros for the first row.
// Trial holds 4 rows.
TESSARIN_VECTOR_LOOP
void FilterRow(const uint8_t* Row, const uint8_t* Prior, size_t Length, size_t Bpp, uint8_t* Out, uint8_t* Trial) {
    uint8_t* sub = Trial;
    uint8_t* up = Trial + Length;
    uint8_t* average = Trial + 2 * Length;
    uint8_t* paeth = Trial + 3 * Length;
    const size_t head = std::min(Bpp, Length);
    for (size_t i = 0; i < head; ++i) {
        sub[i] = Row[i];
        up[i] = uint8_t(Row[i] - Prior[i]);
        average[i] = uint8_t(Row[i] - (Prior[i] >> 1));
        paeth[i] = uint8_t(Row[i] - Prior[i]);  // with no left neighbour, Paeth picks the one above
    }
    for (size_t i = head; i < Length; ++i) {
        sub[i] = uint8_t(Row[i] - Row[i - Bpp]);
        up[i] = uint8_t(Row[i] - Prior[i]);
        average[i] = uint8_t(Row[i] - uint8_t((unsigned(Row[i - Bpp]) + unsigned(Prior[i])) >> 1));
    }
    for (size_t i = head; i < Length; ++i) paeth[i] = uint8_t(Row[i] - Paeth(Row[i - Bpp], Prior[i], Prior[i - Bpp]));
    const uint8_t* candidates[5] = {Row, sub, up, average, paeth};
    uint64_t best = UINT64_MAX;
    int chosen = 0;
    for (int f = 0; f < 5; ++f) {
        const uint64_t sum = SignedSum(candidates[f], Length);
        if (sum < best) best = sum, chosen = f;
    }
    Out[0] = uint8_t(chosen);
    std::memcpy(Out + 1, candidates[chosen], Length);
}

}  // namespace

void EncodePng(const TDibGraphic& Picture, TStream& Stream, const TPngEncodeOptions& Options,
               const TVadareduProgressEvent& Progress) {
    if (Picture.IsEmpty()) throw EVadareduError(_("Cannot save an empty picture"));
    if (Options.CompressionLevel < 0 || Options.CompressionLevel > 9)
        throw EVadareduError("Internal error: unknown PNG compression level");
    const TImageFormat format = Picture.ImageFormat();
    const int bits = ImageFormatBitCount(format);
    const int32_t width = Picture.Width(), height = Picture.Height();
    int last = ReportProgress(&Picture, 0, 0, -1, 100, Progress);

    TLayout layout;
    if (format == ifTrueColor) {
        layout.ColourType = Options.Transparent ? 6 : 2;
        layout.Channels = Options.Transparent ? 4 : 3;
    } else {
        // Grey ramps without transparency are grey in the file; any other palette is kept.
        const bool grey = !Options.Transparent && IsGreyRamp(Picture, bits);
        layout.ColourType = grey ? 0 : 3;
        layout.Depth = uint8_t(bits);
        layout.Channels = 1;
        layout.Filtered = grey && bits == 8;
    }

    // Signature and header.
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Stream.WriteBuffer(kSignature, 8);
    uint8_t ihdr[13];
    Put32(ihdr, uint32_t(width));
    Put32(ihdr + 4, uint32_t(height));
    ihdr[8] = layout.Depth;
    ihdr[9] = layout.ColourType;
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = Options.Interlaced ? 1 : 0;
    WriteChunk(Stream, "IHDR", ihdr, sizeof ihdr);

    if (layout.ColourType == 3) {
        const unsigned entries = 1u << bits;
        std::vector<uint8_t> plte(size_t(entries) * 3);
        std::vector<uint8_t> trns;
        for (unsigned i = 0; i < entries; ++i) {
            const TPaletteEntry& e = Picture.Palette().palPalEntry[i];
            plte[3 * i] = e.peRed, plte[3 * i + 1] = e.peGreen, plte[3 * i + 2] = e.peBlue;
            // Entries after the last transparent one need no alpha of their own.
            if (Options.Transparent && e.peRed == Options.Key.Red && e.peGreen == Options.Key.Green &&
                e.peBlue == Options.Key.Blue) {
                trns.resize(i + 1, 255);
                trns[i] = 0;
            }
        }
        WriteChunk(Stream, "PLTE", plte.data(), plte.size());
        if (!trns.empty()) WriteChunk(Stream, "tRNS", trns.data(), trns.size());
    }
    if (Picture.XDotsPerInch() > 0 && Picture.YDotsPerInch() > 0) {
        uint8_t phys[9];
        Put32(phys, uint32_t(std::lround(Picture.XDotsPerInch() / 0.0254)));
        Put32(phys + 4, uint32_t(std::lround(Picture.YDotsPerInch() / 0.0254)));
        phys[8] = 1;  // per metre
        WriteChunk(Stream, "pHYs", phys, sizeof phys);
    }
    if (!Options.Annotations.empty()) {
        std::string text = Options.AnnotationsKey;
        text.push_back('\0');
        text += Options.Annotations;
        WriteChunk(Stream, "tEXt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    // Every row of every pass, filtered, in one block: the bands are filtered on all cores, and
    // libdeflate compresses the block in one go, in about a third of zlib's time at the same level
    // and a little smaller.
    const TRowSource source(Picture, layout, Options);
    struct TPassRows {
        TPass Pass;
        int32_t Width = 0, Height = 0;
        size_t Offset = 0;  // of its first row in the block
    };
    std::vector<TPassRows> passes;
    size_t total = 0;
    const size_t bpp = std::max<size_t>(1, size_t(layout.Channels) * layout.Depth / 8);
    for (const TPass& pass : Options.Interlaced ? std::vector<TPass>(kAdam7, kAdam7 + 7) : std::vector<TPass>{kWhole}) {
        TPassRows p;
        p.Pass = pass;
        p.Width = width > pass.X0 ? (width - pass.X0 + pass.DX - 1) / pass.DX : 0;
        p.Height = height > pass.Y0 ? (height - pass.Y0 + pass.DY - 1) / pass.DY : 0;
        if (p.Width == 0 || p.Height == 0) continue;  // an empty pass has no rows at all
        p.Offset = total;
        total += size_t(p.Height) * (1 + source.RowBytes(p.Width));
        passes.push_back(p);
    }
    std::unique_ptr<uint8_t[]> block(new uint8_t[total]);
    int64_t rowsDone = 0, rowsAll = 0;
    for (const TPassRows& p : passes) rowsAll += p.Height;
    for (const TPassRows& p : passes) {
        const size_t length = source.RowBytes(p.Width);
        const int32_t bandRows = int32_t(std::max<size_t>(1, (size_t(1) << 20) / (length + 1)));
        rows::ForRowBands(
            p.Height, bandRows,
            [&](int32_t First, int32_t End) {
                std::vector<uint8_t> rowA(length), rowB(length), trial(layout.Filtered ? 4 * length : 0);
                uint8_t* current = rowA.data();
                uint8_t* prior = rowB.data();
                if (First > 0 && layout.Filtered) source.Row(p.Pass, p.Width, First - 1, prior);
                for (int32_t r = First; r < End; ++r) {
                    uint8_t* out = block.get() + p.Offset + size_t(r) * (length + 1);
                    if (!layout.Filtered) {
                        out[0] = 0;
                        source.Row(p.Pass, p.Width, r, out + 1);
                        continue;
                    }
                    source.Row(p.Pass, p.Width, r, current);
                    if (r == 0) std::fill(prior, prior + length, 0);
                    FilterRow(current, prior, length, bpp, out, trial.data());
                    std::swap(current, prior);
                }
            },
            [&](int32_t Done) {
                // Filtering is half the work, compressing the other half.
                last = ReportProgress(&Picture, rowsDone + Done, 0, last, 2 * rowsAll, Progress);
            });
        rowsDone += p.Height;
    }

    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(Options.CompressionLevel), libdeflate_free_compressor);
    if (!compressor) throw EOutOfResources();
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), total);
    std::unique_ptr<uint8_t[]> packed(new uint8_t[bound]);
    const size_t packedSize = libdeflate_zlib_compress(compressor.get(), block.get(), total, packed.get(), bound);
    if (packedSize == 0) throw EVadareduError(Format(_("PNG write error: %s"), "deflate"));
    block.reset();
    // IDAT chunks of at most 1 MiB, as readers that take a chunk whole expect.
    constexpr size_t kChunk = size_t(1) << 20;
    for (size_t at = 0; at < packedSize; at += kChunk)
        WriteChunk(Stream, "IDAT", packed.get() + at, std::min(kChunk, packedSize - at));
    WriteChunk(Stream, "IEND", nullptr, 0);
    ReportProgress(&Picture, 100, 0, last, 100, Progress);
}

}  // namespace tessarin
