#include "formats/png_graphic.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/decode_limits.h"
#include "formats/freeimage_bridge.h"
#include "formats/png_encoder.h"
#include "image/errors.h"

namespace tessarin {

namespace {

// The annotation string lives in a tEXt chunk; FreeImage hands those over as comments.
constexpr const char* kAnnotationsKey = "Annotations";

std::string ReadAnnotations(const freeimage::TBitmap& Bitmap) {
    std::string text;
    return Bitmap.GetTag(freeimage::fimdComments, kAnnotationsKey, /*AsText=*/false, text) ? text : "";
}

void WriteAnnotations(freeimage::TBitmap& Bitmap, const std::string& Value) {
    if (!Bitmap.SetTextTag(freeimage::fimdComments, kAnnotationsKey, Value)) throw EVadareduError("Out of resources");
}

}  // namespace

// Every chunk up to IEND must fit in the file. libpng takes a chunk's declared length at its word:
// a 366-byte file declaring a 1.6 GB text chunk had it clear 1.6 GB of memory for 10 s before
// finding the data missing. And the pixel data must be able to fill the picture that IHDR
// declares, since FreeImage takes that memory first (a 74-byte file took 2.6 GB).
void CheckPngChunks(TStream& Stream, int64_t Length) {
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
    while (at + 8 <= size) {
        Stream.SetPosition(at);
        if (Stream.Read(head, 8) != 8) break;
        const uint32_t length = get32(head);
        const int64_t left = size - at - 12;
        if (int64_t(length) > left) {
            std::string kind;
            for (int i = 4; i < 8; ++i) kind += (head[i] >= 0x20 && head[i] < 0x7F) ? char(head[i]) : '?';
            Stream.SetPosition(start);
            throw EVadareduError("PNG chunk \"" + kind + "\" at byte " + GroupedNumber(uint64_t(at - start)) + " declares " +
                                 GroupedNumber(length) + " bytes, the file holds " +
                                 GroupedNumber(uint64_t(std::max<int64_t>(left, 0))) + " more");
        }
        if (std::memcmp(head + 4, "IHDR", 4) == 0 && length == 13 && !hasHeader)
            hasHeader = Stream.Read(ihdr, 13) == 13;
        if (std::memcmp(head + 4, "IDAT", 4) == 0) coded += length;
        if (std::memcmp(head + 4, "IEND", 4) == 0) break;
        at += 12 + int64_t(length);
    }
    Stream.SetPosition(start);
    if (!hasHeader) return;  // libpng says what is missing
    const uint32_t width = get32(ihdr), height = get32(ihdr + 4);
    const unsigned depth = ihdr[8], colour = ihdr[9];
    const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    if (width == 0 || height == 0 || depth == 0 || depth > 16) return;
    CheckPictureSize(width, height);
    // Each row is a filter byte and its samples (interlaced pictures take a little more).
    const uint64_t needed = uint64_t(height) * (1 + (uint64_t(width) * channels * depth + 7) / 8);
    CheckCodedDataSize(width, height, needed, coded, 1032, "Deflate");
}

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
    return FreeImageReadHeader(Stream, freeimage::fifPng, ImageToLoad, Header);
}

void TPngGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    auto readAnnotations = [](TDibGraphic& Graphic, freeimage::TBitmap* Bitmap) {
        Graphic.SetAnnotations(ReadAnnotations(*Bitmap));
    };
    CheckPngChunks(Stream, -1);
    FreeImageLoadFromStream(Stream, freeimage::fifPng, ImageToLoad, readAnnotations, nullptr, *this, 0);
}

void TPngGraphic::SaveToStream(TStream& Stream) {
    int flags;
    switch (FCompressionLevel) {
        case pcLow: flags = freeimage::kPngBestSpeed; break;
        case pcMedium: flags = freeimage::kPngDefaultCompression; break;
        case pcHigh: flags = freeimage::kPngBestCompression; break;
        default: throw EVadareduError("Internal error: unknown PNG compression level");
    }
    if (FSaveProgressive) flags |= freeimage::kPngInterlaced;
    if (Width() > kFreeImagePngMaxSide || Height() > kFreeImagePngMaxSide) {
        // Beyond what FreeImage writes; Adam7 would only make such a picture slower to read.
        TPngEncodeOptions options;
        options.CompressionLevel = FCompressionLevel == pcLow ? 1 : FCompressionLevel == pcHigh ? 9 : 6;
        options.Transparent = FSaveTransparent;
        options.Key = FTransparentSaveColor;
        options.Annotations = Annotations();
        options.AnnotationsKey = kAnnotationsKey;
        EncodePng(*this, Stream, options);
        return;
    }

    TFreeImageTagWriter transparency;
    if (FSaveTransparent) {
        const TRgb key = FTransparentSaveColor;
        transparency = [key](const TDibGraphic& Graphic, TFreeImageBitmap& Bitmap) {
            if (Graphic.ImageFormat() == ifTrueColor) {
                // An alpha channel in which exactly the pixels of the key colour are transparent.
                TFreeImageBitmap rgba = Bitmap->WithTransparentColour(key.Red, key.Green, key.Blue);
                if (!rgba) throw EVadareduError("Out of resources");
                Bitmap = std::move(rgba);
                return;
            }
            // Palette pictures: every entry of exactly that colour becomes transparent.
            const unsigned count = Bitmap->ColorsUsed();
            const uint8_t* pal = Bitmap->Palette();
            uint8_t table[256];
            int last = -1;
            for (unsigned i = 0; i < count && i < 256; ++i) {
                const uint8_t* entry = pal + 4 * i;  // blue, green, red, 0
                bool match = entry[2] == key.Red && entry[1] == key.Green && entry[0] == key.Blue;
                table[i] = match ? 0 : 255;
                if (match) last = int(i);
            }
            if (last >= 0) Bitmap->SetTransparencyTable(table, last + 1);
        };
    }
    TFreeImageTagWriter tags = [transparency](const TDibGraphic& Graphic, TFreeImageBitmap& Bitmap) {
        if (transparency) transparency(Graphic, Bitmap);
        if (!Graphic.Annotations().empty()) WriteAnnotations(*Bitmap, Graphic.Annotations());
    };
    FreeImageSaveToStream(*this, Stream, freeimage::fifPng, tags, ifTrueColor, kAllImageFormats, flags);
}

}  // namespace tessarin
