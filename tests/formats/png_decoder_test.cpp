// PNG reading: the libspng road for the common files must give what FreeImage's road gives for
// the same file (pixels, palette, resolution, annotations, errors), and hand every other file on.
#include <gtest/gtest.h>

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/freeimage_bridge.h"
#include "formats/png_decoder.h"
#include "formats/png_graphic.h"
#include "image/errors.h"

using namespace tessarin;

namespace {

// This is one PNG variant to generate. Every member after Depth has a default, so a short
// initialiser keeps Common true.
struct PngKind {
    const char* Name;
    // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha, with channel
    // counts as mapped in MakePng.
    uint8_t ColourType;
    uint8_t Depth;
    bool Interlaced = false;
    bool Transparency = false;  // a tRNS chunk
    uint32_t Gamma = 0;         // gAMA times 100000; 0: none
    bool Resolution = false;    // pHYs in pixels per metre
    bool Text = false;          // an "Annotations" tEXt chunk
    bool Common = true;         // the libspng road takes it
};

// A PNG of the kind with seeded random samples, written by libspng's encoder.
std::vector<uint8_t> MakePng(const PngKind& Kind, uint32_t Width, uint32_t Height) {
    // Encodes into an in-memory buffer that is fetched after finalising and then freed.
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = Width;
    ihdr.height = Height;
    ihdr.bit_depth = Kind.Depth;
    ihdr.color_type = Kind.ColourType;
    ihdr.interlace_method = Kind.Interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    EXPECT_EQ(spng_set_ihdr(ctx, &ihdr), 0);
    // Seeded from colour type and depth, so a kind always gets the same bytes; colour 8 bits, for
    // example, seeds 2 × 100 + 8 = 208. Interlaced and plain variants of one type and depth share
    // a seed.
    std::mt19937 random(Kind.ColourType * 100 + Kind.Depth);
    if (Kind.ColourType == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        // Depth 1 gives 1 entry and depth 8 gives 255, so random samples can use an index that has
        // no palette entry.
        plte.n_entries = (1u << Kind.Depth) - 1;  // one index names no colour
        for (uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
        EXPECT_EQ(spng_set_plte(ctx, &plte), 0);
    }
    if (Kind.Transparency) {
        spng_trns trns{};
        if (Kind.ColourType == SPNG_COLOR_TYPE_INDEXED) {
            // There are two palette alphas: index 0 is fully transparent and index 1 is half. Grey
            // and colour files get a key colour instead.
            trns.n_type3_entries = 2;
            trns.type3_alpha[0] = 0;
            trns.type3_alpha[1] = 128;
        } else {
            trns.gray = 3;
            trns.red = 1;
            trns.green = 2;
            trns.blue = 3;
        }
        EXPECT_EQ(spng_set_trns(ctx, &trns), 0);
    }
    if (Kind.Gamma) {
        // gAMA is passed as an integer times 100000, so 45455 is about 1/2.2.
        EXPECT_EQ(spng_set_gama_int(ctx, Kind.Gamma), 0);
    }
    if (Kind.Resolution) {
        // Unit 1 is metres: 11811 px/m × 0.0254 ≈ 300 dpi, and 5906 ≈ 150 dpi.
        spng_phys phys{11811, 5906, 1};  // 300 x 150 dpi
        EXPECT_EQ(spng_set_phys(ctx, &phys), 0);
    }
    // The buffer is declared outside the if, so it stays in scope through the encode below.
    char text[] = "mark 1;2;3";
    if (Kind.Text) {
        spng_text t{};
        std::strcpy(t.keyword, "Annotations");
        t.type = SPNG_TEXT;
        t.length = std::strlen(text);
        t.text = text;
        EXPECT_EQ(spng_set_text(ctx, &t, 1), 0);
    }
    // Channels per colour type: 2 gives 3, 4 gives 2, 6 gives 4, and palette and grey give 1.
    const unsigned channels = Kind.ColourType == 2 ? 3 : Kind.ColourType == 4 ? 2 : Kind.ColourType == 6 ? 4 : 1;
    // Rows are packed to whole bytes with no filter byte, as SPNG_FMT_PNG input. For example,
    // width 37 at 1-bit grey gives (37 + 7) / 8 = 5 bytes, and at 16-bit RGB it gives 37 × 3 × 16
    // / 8 = 222.
    const size_t row = (size_t(Width) * channels * Kind.Depth + 7) / 8;
    std::vector<uint8_t> pixels(row * Height);
    for (uint8_t& b : pixels) b = uint8_t(random());
    EXPECT_EQ(spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    int error = 0;
    size_t length = 0;
    // The caller owns the returned buffer, which is copied and then released with free.
    auto* bytes = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
    EXPECT_EQ(error, 0);
    std::vector<uint8_t> png(bytes, bytes + length);
    std::free(bytes);
    spng_ctx_free(ctx);
    return png;
}

// What FreeImage's road makes of the file: the picture, or the message it fails with.
std::string ReadThroughFreeImage(const std::vector<uint8_t>& Png, TPngGraphic& Picture) {
    TMemoryStream s(Png);
    try {
        CheckPngChunks(s, -1);
        // The callback copies the FreeImage comment named Annotations into the picture, or an
        // empty string when there is none, so the reference carries annotations like the tEXt
        // chunk.
        FreeImageLoadFromStream(s, freeimage::fifPng, 1, [](TDibGraphic& G, freeimage::TBitmap* B) {
            std::string text;
            G.SetAnnotations(B->GetTag(freeimage::fimdComments, "Annotations", false, text) ? text : "");
        }, nullptr, Picture, 0);
        return "";
    } catch (const EVadareduError& e) {
        return e.what();
    }
}

// Uses the normal loading path and returns an empty string on success, or else the error text.
std::string ReadAsUsual(const std::vector<uint8_t>& Png, TPngGraphic& Picture) {
    TMemoryStream s(Png);
    try {
        Picture.LoadFromStream(s);
        return "";
    } catch (const EVadareduError& e) {
        return e.what();
    }
}

// Compares size, format, resolution and annotations, then the packed picture bytes. On a mismatch
// the message names the first differing byte, with -1 standing for a buffer that ended first.
void ExpectSamePicture(const TDibGraphic& A, const TDibGraphic& B) {
    ASSERT_EQ(A.Width(), B.Width());
    ASSERT_EQ(A.Height(), B.Height());
    EXPECT_EQ(A.ImageFormat(), B.ImageFormat());
    EXPECT_EQ(A.XDotsPerInch(), B.XDotsPerInch());
    EXPECT_EQ(A.YDotsPerInch(), B.YDotsPerInch());
    EXPECT_EQ(A.Annotations(), B.Annotations());
    const TDibHandle a = A.AsDibHandle(), b = B.AsDibHandle();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a.data()[at] == b.data()[at]) ++at;
    EXPECT_TRUE(a == b) << "the packed pictures differ from byte " << at << " of " << a.size() << "/" << b.size()
                        << ": " << int(at < a.size() ? a.data()[at] : -1) << " vs " << int(at < b.size() ? b.data()[at] : -1);
}

// Entries written out in full end with Common false: 2-bit grey and palette, 16-bit samples, tRNS,
// alpha, and gamma 1.0. LoadCommonPng must decline all of these.
const PngKind kKinds[] = {
    {"grey 1 bit", 0, 1},
    {"grey 2 bits", 0, 2, false, false, 0, false, false, false},
    {"grey 4 bits", 0, 4},
    {"grey 8 bits", 0, 8},
    {"grey 8 bits interlaced", 0, 8, true},
    {"grey 16 bits", 0, 16, false, false, 0, false, false, false},
    {"grey with tRNS", 0, 8, false, true, 0, false, false, false},
    {"colour 8 bits", 2, 8},
    {"colour interlaced", 2, 8, true},
    {"colour 16 bits", 2, 16, false, false, 0, false, false, false},
    {"colour with tRNS", 2, 8, false, true, 0, false, false, false},
    {"colour gamma 1/2.2", 2, 8, false, false, 45455},
    {"colour gamma 1.0", 2, 8, false, false, 100000, false, false, false},
    {"colour 300 x 150 dpi", 2, 8, false, false, 0, true},
    {"colour with annotations", 2, 8, false, false, 0, false, true},
    {"palette 1 bit", 3, 1},
    {"palette 2 bits", 3, 2, false, false, 0, false, false, false},
    {"palette 4 bits interlaced", 3, 4, true},
    {"palette 8 bits", 3, 8},
    {"palette with tRNS", 3, 8, false, true, 0, false, false, false},
    {"grey and alpha", 4, 8, false, false, 0, false, false, false},
    {"grey and alpha 16 bits", 4, 16, false, false, 0, false, false, false},
    {"colour and alpha", 6, 8, false, false, 0, false, false, false},
    {"colour and alpha interlaced", 6, 8, true, false, 0, false, false, false},
};

}  // namespace

// Odd sizes: rows padded to four bytes, sub-byte rows ending inside a byte, the last Adam7 pass
// partly empty.
TEST(PngDecoder, EveryKindReadsAsFreeImageReadsIt) {
    // Each kind is read by the fast road, by FreeImage's road and by LoadFromStream, at 37 × 23.
    for (const PngKind& kind : kKinds) {
        SCOPED_TRACE(kind.Name);
        const std::vector<uint8_t> png = MakePng(kind, 37, 23);
        TPngGraphic fast, reference;
        {
            TMemoryStream s(png);
            // LoadCommonPng returns whether it took the file.
            EXPECT_EQ(LoadCommonPng(s, fast), kind.Common);
            // When the file is declined, the stream must be back at 0 so another reader starts
            // from the beginning; when it is taken, any position passes.
            EXPECT_EQ(s.Position(), kind.Common ? s.Position() : 0);
        }
        ASSERT_EQ(ReadThroughFreeImage(png, reference), "");
        TPngGraphic usual;
        ASSERT_EQ(ReadAsUsual(png, usual), "");
        // The usual path must match the reference for every kind, and the fast road only for the
        // kinds it takes.
        ExpectSamePicture(usual, reference);
        if (kind.Common) ExpectSamePicture(fast, reference);
    }
}

// A file cut anywhere, or with a damaged byte in its pixel data, fails (or not) with the message
// FreeImage's road gives, and the previous picture stays.
TEST(PngDecoder, CutAndDamagedFilesFailAsBefore) {
    // Grey 8 bits, colour 8 bits, colour interlaced and palette 8 bits, all kinds the fast road
    // takes.
    for (const PngKind& kind : {kKinds[3], kKinds[7], kKinds[8], kKinds[18]}) {
        SCOPED_TRACE(kind.Name);
        const std::vector<uint8_t> png = MakePng(kind, 64, 48);
        std::vector<std::vector<uint8_t>> broken;
        // Cuts are made at 40 bytes (just past the 33 bytes of signature and IHDR), at the middle,
        // and at 20, 12 and 4 bytes from the end. The 12-byte cut drops exactly the IEND chunk,
        // and the 4-byte cut drops its CRC.
        for (size_t cut : {size_t(40), png.size() / 2, png.size() - 20, png.size() - 12, png.size() - 4})
            broken.emplace_back(png.begin(), png.begin() + long(cut));
        // XOR with 0x55 damages one byte at offset 60 and one in the middle.
        for (size_t at : {size_t(60), png.size() / 2}) {
            broken.push_back(png);
            broken.back()[at] ^= 0x55;
        }
        for (size_t i = 0; i < broken.size(); ++i) {
            SCOPED_TRACE(i);
            TPngGraphic usual, reference;
            // A 3 × 2 picture made first shows whether a failed load leaves it in place.
            usual.NewImage(3, 2, ifGray256, nullptr, 0, 0);
            const std::string message = ReadAsUsual(broken[i], usual);
            // Both roads must fail with the same text, or both must succeed.
            EXPECT_EQ(message, ReadThroughFreeImage(broken[i], reference));
            if (!message.empty()) {
                EXPECT_EQ(usual.Width(), 3);
            } else {
                ExpectSamePicture(usual, reference);
            }
        }
    }
}
