#include "formats/png_decoder.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/decode_limits.h"

namespace tessarin {

namespace {

struct TSpngFree {
    void operator()(spng_ctx* Context) const { spng_ctx_free(Context); }
};
using TSpngContext = std::unique_ptr<spng_ctx, TSpngFree>;

int ReadFromStream(spng_ctx*, void* User, void* Destination, size_t Length) {
    auto* stream = static_cast<TStream*>(User);
    try {
        const int64_t got = stream->Read(Destination, int64_t(Length));
        return got == int64_t(Length) ? 0 : SPNG_IO_EOF;
    } catch (...) {
        return SPNG_IO_ERROR;
    }
}

// FreeImage asks libpng to correct a file gamma against a screen gamma of 2.2; libpng leaves the
// samples alone when the two nearly cancel, as they do for the usual 1/2.2 (45455). Files with
// another gamma are corrected by FreeImage's road.
bool GammaLeftAlone(spng_ctx* Context) {
    uint32_t gamma = 0;
    const int got = spng_get_gama_int(Context, &gamma);
    if (got == SPNG_ECHUNKAVAIL) return true;
    return got == 0 && gamma >= 45000 && gamma <= 45910;
}

// The last "Annotations" text of the file, as FreeImage hands it over (up to its first zero).
std::string Annotations(spng_ctx* Context) {
    uint32_t count = 0;
    if (spng_get_text(Context, nullptr, &count) != 0 || count == 0) return {};
    std::vector<spng_text> texts(count);
    if (spng_get_text(Context, texts.data(), &count) != 0) return {};
    std::string value;
    for (const spng_text& t : texts)
        if (std::strcmp(t.keyword, "Annotations") == 0 && t.text) value.assign(t.text, strnlen(t.text, t.length));
    return value;
}

// A block of picture rows that the picture takes over.
void ReleaseBlock(void* Block) { delete[] static_cast<uint8_t*>(Block); }

}  // namespace

bool LoadCommonPng(TStream& Stream, TDibGraphic& Target) {
    const int64_t start = Stream.Position();
    TSpngContext context(spng_ctx_new(0));
    if (!context) return false;
    spng_ctx* ctx = context.get();
    auto giveUp = [&] {
        Stream.SetPosition(start);
        return false;
    };
    spng_ihdr ihdr{};
    if (spng_set_png_stream(ctx, ReadFromStream, &Stream) != 0 || spng_get_ihdr(ctx, &ihdr) != 0) return giveUp();

    // Grey and palette pictures of 1, 4 or 8 bits and 8-bit colour, all without transparency.
    const unsigned depth = ihdr.bit_depth;
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    const bool indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    const bool colour = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR;
    if (!((grey || indexed) && (depth == 1 || depth == 4 || depth == 8)) && !(colour && depth == 8)) return giveUp();
    spng_trns trns{};
    if (spng_get_trns(ctx, &trns) != SPNG_ECHUNKAVAIL || !GammaLeftAlone(ctx)) return giveUp();
    spng_plte plte{};
    if (indexed && spng_get_plte(ctx, &plte) != 0) return giveUp();

    const uint32_t width = ihdr.width, height = ihdr.height;
    // The limits of FreeImage's road, whose messages say so.
    const int bits = colour ? 24 : int(depth);
    const uint64_t pitch = ((uint64_t(width) * unsigned(bits) + 31) / 32) * 4;
    if (pitch * height > UINT32_MAX || width > INT32_MAX / 32) return giveUp();
    CheckMemoryAvailable(width, height, pitch * height);

    // Rows as the file holds them: packed indices or grey samples as they are, colour as red,
    // green, blue. Interlaced files are put together by libspng first.
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    size_t fileRow = 0;
    if (spng_decoded_image_size(ctx, SPNG_FMT_PNG, &fileRow) != 0) return giveUp();
    fileRow /= height;
    std::vector<uint8_t> whole;
    if (interlaced) {
        whole.resize(fileRow * height);
        if (spng_decode_image(ctx, whole.data(), whole.size(), SPNG_FMT_PNG, 0) != 0) return giveUp();
    } else if (spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE) != 0) {
        return giveUp();
    }

    if (Target.OnReadWriteProgress) Target.OnReadWriteProgress(&Target, 0);
    std::unique_ptr<uint8_t[]> block(new uint8_t[pitch * height]);
    std::vector<uint8_t> row(colour && !interlaced ? fileRow : 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = block.get() + size_t(height - 1 - y) * pitch;  // bottom-up
        const uint8_t* in = nullptr;
        if (interlaced) {
            in = whole.data() + size_t(y) * fileRow;
        } else {
            uint8_t* into = colour ? row.data() : out;
            const int done = spng_decode_row(ctx, into, fileRow);
            if (done != 0 && !(done == SPNG_EOI && y + 1 == height)) return giveUp();
            in = into;
        }
        if (colour) {
            for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            std::memset(out, 0, pitch - size_t(width) * 3);
        } else {
            if (in != out) std::memcpy(out, in, fileRow);
            if (const unsigned spare = unsigned(fileRow * 8 - size_t(width) * depth))
                out[fileRow - 1] &= uint8_t(0xFF << spare);  // bits past the last pixel
            std::memset(out + fileRow, 0, pitch - fileRow);
        }
    }
    // The file must end as libpng wants it to: every chunk after the pixels read up to IEND.
    const std::string annotations = Annotations(ctx);
    spng_ihdr after{};
    if (spng_get_ihdr(ctx, &after) != 0) return giveUp();
    if (Target.OnReadWriteProgress) Target.OnReadWriteProgress(&Target, 80);

    // The palette and resolution FreeImage gives the same file: a grey ramp, or the file's
    // colours followed by black (by FreeImage's grey ramp for 8 bits); 72 dpi unless the file
    // gives pixels per metre.
    const uint32_t colours = colour ? 0 : 1u << depth;
    std::vector<uint8_t> table(size_t(colours) * 4, 0);
    for (uint32_t i = 0; i < colours; ++i) {
        uint8_t* q = table.data() + size_t(i) * 4;
        if (grey) {
            q[0] = q[1] = q[2] = uint8_t(i * 255 / (colours - 1));
        } else if (i < plte.n_entries) {
            q[0] = plte.entries[i].blue;
            q[1] = plte.entries[i].green;
            q[2] = plte.entries[i].red;
        } else if (depth == 8) {
            q[0] = q[1] = q[2] = uint8_t(i);
        }
    }
    TBitmapInfoHeader header;
    header.biSize = sizeof header;
    header.biWidth = int32_t(width);
    header.biHeight = int32_t(height);
    header.biPlanes = 1;
    header.biBitCount = uint16_t(bits);
    header.biClrUsed = colours;
    header.biXPelsPerMeter = header.biYPelsPerMeter = 2835;
    spng_phys phys{};
    if (spng_get_phys(ctx, &phys) == 0 && phys.unit_specifier == 1) {
        header.biXPelsPerMeter = int32_t(std::min<uint32_t>(phys.ppu_x, INT32_MAX));
        header.biYPelsPerMeter = int32_t(std::min<uint32_t>(phys.ppu_y, INT32_MAX));
    }
    uint8_t* pixels = block.release();
    Target.AdoptDibParts(header, colours ? table.data() : nullptr, pixels, pitch * height, ReleaseBlock, pixels);
    Target.SetAnnotations(annotations);
    if (Target.OnReadWriteProgress) Target.OnReadWriteProgress(&Target, 100);
    return true;
}

}  // namespace tessarin
