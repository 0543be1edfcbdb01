#include "formats/png_encoder.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "image/errors.h"
#include "image/messages.h"
#include "image/stream.h"
#include "image/string_format.h"

namespace tessarin {

namespace {

struct TSink {
    TStream* Stream;
    std::exception_ptr Failure;  // a stream's error, raised again once libspng has returned
};

int WriteToStream(spng_ctx*, void* User, void* Data, size_t Length) {
    auto* sink = static_cast<TSink*>(User);
    try {
        sink->Stream->WriteBuffer(Data, int64_t(Length));
        return 0;
    } catch (...) {
        sink->Failure = std::current_exception();
        return SPNG_IO_ERROR;
    }
}

}  // namespace

void EncodePng(const TDibGraphic& Picture, TStream& Stream, const TPngEncodeOptions& Options) {
    if (Picture.IsEmpty()) throw EVadareduError(_("Cannot save an empty picture"));
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx) throw EOutOfResources();
    TSink sink{&Stream, nullptr};
    const TImageFormat format = Picture.ImageFormat();
    const int bits = ImageFormatBitCount(format);
    const bool trueColor = format == ifTrueColor;
    const uint32_t width = uint32_t(Picture.Width()), height = uint32_t(Picture.Height());

    auto check = [&](int Status) {
        if (Status == 0) return;
        if (sink.Failure) std::rethrow_exception(sink.Failure);
        throw EVadareduError(Format(_("PNG write error: %s"), spng_strerror(Status)));
    };
    check(spng_set_png_stream(ctx.get(), WriteToStream, &sink));
    check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, Options.CompressionLevel));

    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = uint8_t(trueColor ? 8 : bits);
    ihdr.color_type = trueColor ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_INDEXED;
    check(spng_set_ihdr(ctx.get(), &ihdr));

    spng_trns trns{};
    bool anyTransparent = false;
    if (!trueColor) {
        spng_plte plte{};
        plte.n_entries = 1u << bits;
        for (uint32_t i = 0; i < plte.n_entries; ++i) {
            const TPaletteEntry& e = Picture.Palette().palPalEntry[i];
            plte.entries[i] = {e.peRed, e.peGreen, e.peBlue, 255};
            const bool match = e.peRed == Options.Key.Red && e.peGreen == Options.Key.Green && e.peBlue == Options.Key.Blue;
            trns.type3_alpha[i] = Options.Transparent && match ? 0 : 255;
            // Entries after the last transparent one need no alpha of their own.
            if (Options.Transparent && match) trns.n_type3_entries = i + 1, anyTransparent = true;
        }
        check(spng_set_plte(ctx.get(), &plte));
    } else if (Options.Transparent) {
        trns.red = Options.Key.Red, trns.green = Options.Key.Green, trns.blue = Options.Key.Blue;
        anyTransparent = true;
    }
    if (anyTransparent) check(spng_set_trns(ctx.get(), &trns));

    if (Picture.XDotsPerInch() > 0 && Picture.YDotsPerInch() > 0) {
        spng_phys phys{};
        phys.ppu_x = uint32_t(std::lround(Picture.XDotsPerInch() / 0.0254));
        phys.ppu_y = uint32_t(std::lround(Picture.YDotsPerInch() / 0.0254));
        phys.unit_specifier = 1;  // per metre
        check(spng_set_phys(ctx.get(), &phys));
    }
    std::string annotations = Options.Annotations;
    if (!annotations.empty()) {
        spng_text text{};
        std::strncpy(text.keyword, Options.AnnotationsKey, sizeof text.keyword - 1);
        text.type = SPNG_TEXT;
        text.length = annotations.size();
        text.text = annotations.data();
        check(spng_set_text(ctx.get(), &text, 1));
    }

    check(spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    const size_t rowBytes = trueColor ? size_t(width) * 3 : (size_t(width) * size_t(bits) + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = Picture.ScanLine(int32_t(y));
        if (trueColor) {
            // The picture's rows are blue, green, red.
            for (size_t x = 0; x < rowBytes; x += 3) row[x] = line[x + 2], row[x + 1] = line[x + 1], row[x + 2] = line[x];
        } else {
            std::memcpy(row.data(), line, rowBytes);
        }
        const int status = spng_encode_row(ctx.get(), row.data(), rowBytes);
        if (status != SPNG_EOI) check(status);
    }
}

}  // namespace tessarin
