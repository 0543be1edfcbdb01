#include "formats/png_graphic.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "formats/decode_limits.h"
#include "formats/freeimage_bridge.h"
#include "formats/picture_header.h"
#include "formats/png_encoder.h"
#include "image/dib_exchange.h"
#include "image/errors.h"
#include "image/memory_limits.h"
#include "image/messages.h"
#include "image/progress.h"
#include "image/read_damage.h"
#include "image/string_format.h"

#include <spng.h>

namespace tessarin {

namespace {

// The annotation string lives in a tEXt chunk; FreeImage hands those over as comments.
constexpr const char* kAnnotationsKey = "Annotations";

std::string ReadAnnotations(const freeimage::TBitmap& Bitmap) {
    std::string text;
    return Bitmap.GetTag(freeimage::fimdComments, kAnnotationsKey, /*AsText=*/false, text) ? text : "";
}

}  // namespace

// Every chunk up to IEND must fit in the file. libpng takes a chunk's declared length at its word:
// a 366-byte file declaring a 1.6 GB text chunk had it clear 1.6 GB of memory for 10 s before
// finding the data missing. And the pixel data must be able to fill the picture that IHDR
// declares, since FreeImage takes that memory first (a 74-byte file took 2.6 GB).
void CheckPngChunks(TStream& Stream, int64_t Length, std::string* Cut) {
    const int64_t start = Stream.Position();
    const int64_t size = Length < 0 ? Stream.Size() : std::min(Stream.Size(), start + Length);
    int64_t at = start + 8;
    uint8_t head[8];
    auto get32 = [](const uint8_t* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    uint8_t ihdr[13] = {};
    bool hasHeader = false;
    uint64_t coded = 0;
    bool ended = false;
    while (at + 8 <= size) {
        Stream.SetPosition(at);
        if (Stream.Read(head, 8) != 8) break;
        const uint32_t length = get32(head);
        const int64_t left = size - at - 12;
        if (int64_t(length) > left) {
            std::string kind;
            for (int i = 4; i < 8; ++i) kind += (head[i] >= 0x20 && head[i] < 0x7F) ? char(head[i]) : '?';
            const std::string text =
                Format(_("PNG chunk \"%s\" at byte %s declares %s bytes, the file holds %s more"), kind.c_str(),
                       GroupedNumber(uint64_t(at - start)).c_str(), GroupedNumber(length).c_str(),
                       GroupedNumber(uint64_t(std::max<int64_t>(left, 0))).c_str());
            if (!Cut) {
                Stream.SetPosition(start);
                throw EVadareduError(text);
            }
            *Cut = text;
            break;
        }
        if (std::memcmp(head + 4, "IHDR", 4) == 0 && length == 13 && !hasHeader)
            hasHeader = Stream.Read(ihdr, 13) == 13;
        if (std::memcmp(head + 4, "IDAT", 4) == 0) coded += length;
        if (std::memcmp(head + 4, "IEND", 4) == 0) {
            ended = true;
            break;
        }
        at += 12 + int64_t(length);
    }
    if (Cut && Cut->empty() && !ended) *Cut = _("the PNG file ends before its IEND chunk");
    Stream.SetPosition(start);
    if (!hasHeader) return;  // libpng says what is missing
    const uint32_t width = get32(ihdr), height = get32(ihdr + 4);
    const unsigned depth = ihdr[8], colour = ihdr[9];
    const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    if (width == 0 || height == 0 || depth == 0 || depth > 16) return;
    CheckPictureSize(width, height);
    if (Cut && !Cut->empty()) return;  // what is there is read row by row, nothing taken ahead
    // Each row is a filter byte and its samples (interlaced pictures take a little more).
    const uint64_t needed = uint64_t(height) * (1 + (uint64_t(width) * channels * depth + 7) / 8);
    CheckCodedDataSize(width, height, needed, coded, 1032, "Deflate");
}

namespace {

// The file's bytes made whole for libspng, which reads ahead: the chunk the file ends in keeps the
// bytes it has (with a checksum, not checked) and an IEND chunk follows.
std::vector<uint8_t> MendedCutPng(TStream& Stream) {
    const int64_t start = Stream.Position();
    std::vector<uint8_t> data(size_t(std::max<int64_t>(Stream.Size() - start, 0)));
    Stream.ReadBuffer(data.data(), int64_t(data.size()));
    Stream.SetPosition(start);
    auto get32 = [&data](size_t at) {
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    size_t at = 8;
    while (at + 8 <= data.size()) {
        const uint64_t length = get32(at);
        if (length + 12 > data.size() - at) {
            const uint32_t kept = uint32_t(data.size() - at - 8);
            for (int i = 0; i < 4; ++i) data[at + size_t(i)] = uint8_t(kept >> (24 - 8 * i));
            data.insert(data.end(), 4, 0);
            at = data.size();
            break;
        }
        if (std::memcmp(&data[at + 4], "IEND", 4) == 0) return data;
        at += 12 + size_t(length);
    }
    data.resize(std::min(at, data.size()));
    static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    data.insert(data.end(), kEnd, kEnd + 12);
    return data;
}

// FreeImage gives nothing of a PNG whose data ends early; libspng decodes it row by row, so the
// rows before the end are kept. Grey pictures of up to 8 bits stay grey, the others become
// true colour (transparency is dropped).
void LoadCutPng(TStream& Stream, TDibGraphic& Target, const std::string& Detail) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) throw EOutOfResources();
    // The cut chunk has no checksum left to compare.
    spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    const std::vector<uint8_t> data = MendedCutPng(Stream);
    spng_set_png_buffer(ctx.get(), data.data(), data.size());
    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != SPNG_OK)
        throw EVadareduError(Detail + LibraryDetail(spng_strerror(e)));
    // Passes of an interlaced picture spread over all rows: there are no whole rows to keep.
    if (ihdr.interlace_method != 0) throw EVadareduError(Detail);
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth <= 8;
    const int fmt = grey ? SPNG_FMT_G8 : SPNG_FMT_RGB8;
    const int32_t width = int32_t(ihdr.width), height = int32_t(ihdr.height);
    CheckMemoryAvailable(width, height, uint64_t(width) * uint64_t(height) * (grey ? 1 : 3));
    if (int e = spng_decode_image(ctx.get(), nullptr, 0, fmt, SPNG_DECODE_PROGRESSIVE); e != SPNG_OK)
        throw EVadareduError(Detail + LibraryDetail(spng_strerror(e)));

    TDibGraphic picture;
    TMaxLogPalette palette{};
    palette.palVersion = 0x300;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) palette.palPalEntry[size_t(i)] = TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    picture.NewImage(width, height, grey ? ifGray256 : ifTrueColor, grey ? &palette : nullptr, 0, 0);
    std::vector<uint8_t> row(size_t(width) * (grey ? 1 : 3));
    int32_t rows = 0;
    for (; rows < height; ++rows) {
        const int e = spng_decode_row(ctx.get(), row.data(), row.size());
        if (e != SPNG_OK && e != SPNG_EOI) break;
        uint8_t* dst = picture.ScanLine(rows);
        if (grey) {
            std::memcpy(dst, row.data(), row.size());
        } else {
            for (size_t x = 0; x < size_t(width); ++x) {
                dst[3 * x] = row[3 * x + 2];
                dst[3 * x + 1] = row[3 * x + 1];
                dst[3 * x + 2] = row[3 * x];
            }
        }
        if (e == SPNG_EOI) {
            ++rows;
            break;
        }
    }
    WhitenRows(picture, rows);
    if (rows < height) DataEndsEarly(rows, height, Detail);
    Target.TakePixels(picture);
}

struct TPngSource {
    TStream* Stream;
    std::exception_ptr Failure;  // a stream's error, raised again once libspng has returned
};

int ReadFromStream(spng_ctx*, void* User, void* Data, size_t Length) {
    auto* source = static_cast<TPngSource*>(User);
    try {
        return source->Stream->Read(Data, int64_t(Length)) == int64_t(Length) ? 0 : SPNG_IO_EOF;
    } catch (...) {
        source->Failure = std::current_exception();
        return SPNG_IO_ERROR;
    }
}

// The kernel zeroes a fresh page when it is first written: for a big picture a quarter of the
// reading time, spent on the one thread that inflates the rows. A helper has the pages of
// [Low, High) mapped ahead of the rows, from High down as they are decoded; the decoder then only
// fills them. Mapping a page leaves what it holds, so the two never get in each other's way.
class TPagesAhead {
public:
    TPagesAhead(uint8_t* Low, uint8_t* High) {
        const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
        const uintptr_t low = (reinterpret_cast<uintptr_t>(Low) + page - 1) & ~(page - 1);
        const uintptr_t high = reinterpret_cast<uintptr_t>(High) & ~(page - 1);
        if (high <= low) return;
        try {
            FThread = std::thread([this, low, high, page] {
                const uintptr_t chunk = std::max<uintptr_t>(page, uintptr_t(8) << 20) & ~(page - 1);
                for (uintptr_t end = high; end > low && !FStop.load(std::memory_order_relaxed);) {
                    const uintptr_t begin = end - low > chunk ? end - chunk : low;
                    // An older kernel knows no such advice: the decoder maps the pages itself.
                    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0) return;
                    end = begin;
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the decoder maps the pages itself.
        }
    }
    ~TPagesAhead() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
    }
    TPagesAhead(const TPagesAhead&) = delete;
    TPagesAhead& operator=(const TPagesAhead&) = delete;

private:
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// Pictures from this size on have their pages mapped ahead of the decoder.
constexpr size_t kPagesAheadFrom = size_t(4) << 20;

// 8-bit grey and RGB pictures without transparency, interlacing or a gamma to correct, by far
// the most common, are decoded by libspng a row at a time straight into the picture's rows:
// FreeImage's reader held a second copy of the picture, twice the memory of a big one, and its
// time in fresh pages. The picture is the one FreeImage makes of the file. False, with the stream
// where it was, for any other PNG and for one libspng cannot decode, which FreeImage then reads
// (and names the fault of).
bool LoadPngRows(TStream& Stream, TDibGraphic& Target) {
    const int64_t start = Stream.Position();
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) throw EOutOfResources();
    TPngSource source{&Stream, nullptr};
    auto giveUp = [&] {
        if (source.Failure) std::rethrow_exception(source.Failure);
        Stream.SetPosition(start);
        return false;
    };
    if (spng_set_png_stream(ctx.get(), ReadFromStream, &source) != SPNG_OK) return giveUp();
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != SPNG_OK) return giveUp();
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    if (ihdr.bit_depth != 8 || (!grey && ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR) || ihdr.interlace_method != 0)
        return giveUp();
    spng_trns trns{};
    if (spng_get_trns(ctx.get(), &trns) != SPNG_ECHUNKAVAIL) return giveUp();
    // FreeImage corrects a file's gamma to the screen's 2.2; the usual 1 / 2.2 changes nothing.
    uint32_t gamma = 0;
    const int gammaStatus = spng_get_gama_int(ctx.get(), &gamma);
    if (gammaStatus != SPNG_ECHUNKAVAIL && (gammaStatus != SPNG_OK || gamma < 45454 || gamma > 45456)) return giveUp();
    spng_phys phys{};
    uint32_t perMetreX = 2835, perMetreY = 2835;  // FreeImage's 72 dpi when the file says nothing
    if (spng_get_phys(ctx.get(), &phys) == SPNG_OK && phys.unit_specifier == 1)
        perMetreX = phys.ppu_x, perMetreY = phys.ppu_y;

    const int32_t width = int32_t(ihdr.width), height = int32_t(ihdr.height);
    const size_t rowBytes = size_t(width) * (grey ? 1 : 3);
    CheckMemoryAvailable(width, height, uint64_t(rowBytes) * uint64_t(height));
    if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE) != SPNG_OK) return giveUp();
    if (Target.OnReadWriteProgress) Target.OnReadWriteProgress(&Target, 0);
    TDibGraphic picture;
    TMaxLogPalette palette{};
    palette.palVersion = 0x300;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) palette.palPalEntry[size_t(i)] = TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    picture.NewImage(width, height, grey ? ifGray256 : ifTrueColor, grey ? &palette : nullptr,
                     DpiFromPelsPerMetre(int32_t(std::min<uint32_t>(perMetreX, INT32_MAX))),
                     DpiFromPelsPerMetre(int32_t(std::min<uint32_t>(perMetreY, INT32_MAX))));
    std::optional<TPagesAhead> ahead;
    if (picture.ImageSize() >= kPagesAheadFrom)
        ahead.emplace(picture.ScanLine(height - 1), picture.ScanLine(0) + picture.ScanLineSize());
    int last = -1;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = picture.ScanLine(y);
        const int status = spng_decode_row(ctx.get(), row, rowBytes);
        if (status != SPNG_OK && !(status == SPNG_EOI && y == height - 1)) return giveUp();
        if (!grey)  // the picture keeps blue, green, red
            for (size_t x = 0; x < rowBytes; x += 3) std::swap(row[x], row[x + 2]);
        last = ReportProgress(&Target, y + 1, 0, last, height, Target.OnReadWriteProgress);
    }
    // Text chunks after the pixel data count too, as in FreeImage; of several of one key the last.
    std::string annotations;
    uint32_t texts = 0;
    if (spng_get_text(ctx.get(), nullptr, &texts) == SPNG_OK && texts > 0) {
        std::vector<spng_text> text(texts);
        if (spng_get_text(ctx.get(), text.data(), &texts) == SPNG_OK)
            for (const spng_text& t : text)
                if (std::strcmp(t.keyword, kAnnotationsKey) == 0) annotations.assign(t.text, t.length);
    }
    Target.TakePixels(picture);
    Target.SetAnnotations(annotations);
    return true;
}

}  // namespace

bool TPngGraphic::CanRead(TStream& Stream) {
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    int64_t pos = Stream.Position();
    uint8_t b[8] = {};
    int64_t got = Stream.Read(b, sizeof b);
    Stream.SetPosition(pos);
    return got == 8 && std::memcmp(b, signature, 8) == 0;
}

void TPngGraphic::Assign(const TDibGraphic* Source) {
    if (auto* png = dynamic_cast<const TPngGraphic*>(Source)) {
        FCompressionLevel = png->FCompressionLevel;
        FSaveProgressive = png->FSaveProgressive;
        FTransparentSaveColor = png->FTransparentSaveColor;
        FSaveTransparent = png->FSaveTransparent;
    }
    TDibGraphic::Assign(Source);
}

bool TPngGraphic::SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) {
    CheckPngChunks(Stream, -1);
    if (ImageToLoad <= 1 && ReadPngHeader(Stream, Header)) return true;
    return FreeImageReadHeader(Stream, freeimage::fifPng, ImageToLoad, Header);
}

void TPngGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    auto readAnnotations = [](TDibGraphic& Graphic, freeimage::TBitmap* Bitmap) {
        Graphic.SetAnnotations(ReadAnnotations(*Bitmap));
    };
    std::string cut;
    CheckPngChunks(Stream, -1, PartialReadAccepted() ? &cut : nullptr);
    if (!cut.empty()) {
        LoadCutPng(Stream, *this, cut);
        return;
    }
    if (ImageToLoad <= 1 && LoadPngRows(Stream, *this)) return;
    FreeImageLoadFromStream(Stream, freeimage::fifPng, ImageToLoad, readAnnotations, nullptr, *this, 0);
}

void TPngGraphic::SaveToStream(TStream& Stream) {
    TPngEncodeOptions options;
    switch (FCompressionLevel) {
        case pcLow: options.CompressionLevel = 1; break;
        case pcMedium: options.CompressionLevel = 6; break;
        case pcHigh: options.CompressionLevel = 9; break;
        default: throw EVadareduError("Internal error: unknown PNG compression level");
    }
    if (IsEmpty()) throw EVadareduError(_("Graphic is empty"));
    // Beyond a million rows or columns, Adam7 would only make the picture slower to read.
    options.Interlaced = FSaveProgressive && Width() <= kPngInterlaceMaxSide && Height() <= kPngInterlaceMaxSide;
    options.Transparent = FSaveTransparent;
    options.Key = FTransparentSaveColor;
    options.Annotations = Annotations();
    options.AnnotationsKey = kAnnotationsKey;
    EncodePng(*this, Stream, options, OnReadWriteProgress);
}

}  // namespace tessarin
