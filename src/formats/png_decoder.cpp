#include "formats/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/decode_limits.h"

namespace tessarin {

namespace {

// libpng reports errors by a long jump: only the three calls below run under it, and none of them
// holds an object with a destructor. Any error hands the file to FreeImage's road, whose message
// or fallback decoder it gets as before.
void ReadFromStream(png_structp Png, png_bytep Data, size_t Length) {
    auto* stream = static_cast<TStream*>(png_get_io_ptr(Png));
    int64_t got = -1;
    try {
        got = stream->Read(Data, int64_t(Length));
    } catch (...) {
    }
    if (got != int64_t(Length)) png_error(Png, "read");
}

void Fail(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void Ignore(png_structp, png_const_charp) {}

bool ReadInfo(png_structp Png, png_infop Info) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_info(Png, Info);
    return true;
}

bool ReadRows(png_structp Png, png_infop Info, png_bytepp Rows) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_update_info(Png, Info);
    png_read_image(Png, Rows);
    png_read_end(Png, Info);  // up to IEND, with the texts after the pixels
    return true;
}

struct TPngReader {
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    ~TPngReader() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

// FreeImage asks libpng to correct a file gamma against a screen gamma of 2.2; libpng leaves the
// samples alone when the two nearly cancel, as they do for the usual 1/2.2 (45455). Files with
// another gamma are corrected by FreeImage's road.
bool GammaLeftAlone(png_structp Png, png_infop Info) {
    png_fixed_point gamma = 0;
    if (!png_get_gAMA_fixed(Png, Info, &gamma)) return true;
    return gamma >= 45000 && gamma <= 45910;
}

// The last "Annotations" text of the file, as FreeImage hands it over (up to its first zero).
std::string Annotations(png_structp Png, png_infop Info) {
    png_textp texts = nullptr;
    const int count = png_get_text(Png, Info, &texts, nullptr);
    std::string value;
    for (int i = 0; i < count; ++i)
        if (texts[i].key && std::strcmp(texts[i].key, "Annotations") == 0 && texts[i].text) value = texts[i].text;
    return value;
}

// A block of picture rows that the picture takes over.
void ReleaseBlock(void* Block) { delete[] static_cast<uint8_t*>(Block); }

}  // namespace

bool LoadCommonPng(TStream& Stream, TDibGraphic& Target) {
    const int64_t start = Stream.Position();
    auto giveUp = [&] {
        Stream.SetPosition(start);
        return false;
    };
    TPngReader reader;
    png_structp png = reader.Png;
    png_infop info = reader.Info;
    if (!info) return giveUp();
    png_set_read_fn(png, &Stream, ReadFromStream);
    if (!ReadInfo(png, info)) return giveUp();

    // Grey and palette pictures of 1, 4 or 8 bits and 8-bit colour, all without transparency.
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const unsigned depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    const bool grey = type == PNG_COLOR_TYPE_GRAY, indexed = type == PNG_COLOR_TYPE_PALETTE;
    const bool colour = type == PNG_COLOR_TYPE_RGB;
    if (!((grey || indexed) && (depth == 1 || depth == 4 || depth == 8)) && !(colour && depth == 8)) return giveUp();
    if (png_get_valid(png, info, PNG_INFO_tRNS) || !GammaLeftAlone(png, info)) return giveUp();
    png_colorp palette = nullptr;
    int entries = 0;
    if (indexed && !png_get_PLTE(png, info, &palette, &entries)) return giveUp();

    // The limits of FreeImage's road, whose messages say so.
    const int bits = colour ? 24 : int(depth);
    const uint64_t pitch = ((uint64_t(width) * unsigned(bits) + 31) / 32) * 4;
    if (width == 0 || height == 0 || pitch * height > UINT32_MAX || width > INT32_MAX / 32) return giveUp();
    CheckMemoryAvailable(width, height, pitch * height);

    if (Target.OnReadWriteProgress) Target.OnReadWriteProgress(&Target, 0);
    // libpng writes the rows straight into the picture's block: bottom-up, colour as blue, green,
    // red, interlaced files put together on the way.
    std::unique_ptr<uint8_t[]> block(new uint8_t[pitch * height]);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        rows[y] = block.get() + size_t(height - 1 - y) * pitch;
        std::memset(rows[y] + pitch - 4, 0, 4);  // the padding; libpng writes the pixels before it
    }
    if (colour) png_set_bgr(png);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    if (!ReadRows(png, info, rows.data())) return giveUp();
    // Bits past the last pixel of a row are zero, as FreeImage leaves them.
    const size_t used = (size_t(width) * unsigned(bits) + 7) / 8;
    if (const unsigned spare = unsigned(used * 8 - size_t(width) * unsigned(bits)))
        for (png_bytep row : rows) row[used - 1] &= uint8_t(0xFF << spare);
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
        } else if (int(i) < entries) {
            q[0] = palette[i].blue;
            q[1] = palette[i].green;
            q[2] = palette[i].red;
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
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        header.biXPelsPerMeter = int32_t(resX);
        header.biYPelsPerMeter = int32_t(resY);
    }
    const std::string annotations = Annotations(png, info);
    uint8_t* pixels = block.release();
    Target.AdoptDibParts(header, colours ? table.data() : nullptr, pixels, pitch * height, ReleaseBlock, pixels);
    Target.SetAnnotations(annotations);
    if (Target.OnReadWriteProgress) Target.OnReadWriteProgress(&Target, 100);
    return true;
}

}  // namespace tessarin
