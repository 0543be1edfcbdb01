/*
 * Converts a scanner's raw page into a DIB of the requested format, row by row. Sample8 reduces
 * any sample to 8 bits, and Grey8 builds a luminance value from those samples. ScannedPageToDib
 * checks the page's layout, allocates the DIB and fills each row according to the DIB's format.
 * For the 16 and 256 colour formats it fills a true-colour image first and converts that.
 */
#include "scan/scanned_page.h"

#include <cstring>
#include <stdexcept>

#include "image/errors.h"
#include "image/messages.h"
#include "image/pixel_types.h"
#include "transforms/format_conversion.h"

namespace tessarin {

namespace {

// Sample X of channel C of row Y, as 8 bits.
uint8_t Sample8(const TScannedPage& Page, const uint8_t* Row, int32_t X, int C) {
    // Index of the sample within the row, counted in samples; at 1 bit it is a bit index, at 16
    // bits it is doubled into a byte offset.
    const size_t i = size_t(X) * size_t(Page.Channels) + size_t(C);
    switch (Page.Depth) {
        // Bits run from the most significant one, and a set bit is black, so it maps to 0; for
        // example i = 10 reads mask 0x20 of byte 1.
        case 1: return (Row[i >> 3] & (0x80 >> (i & 7))) ? 0 : 255;
        case 16: {
            uint16_t v;
            std::memcpy(&v, Row + 2 * i, 2);
            // Keeps the high byte, so 0xABCD becomes 0xAB.
            return uint8_t(v >> 8);
        }
        default: return Row[i];
    }
}

uint8_t Grey8(const TScannedPage& Page, const uint8_t* Row, int32_t X) {
    if (Page.Channels == 1) return Sample8(Page, Row, X, 0);
    const unsigned r = Sample8(Page, Row, X, 0), g = Sample8(Page, Row, X, 1), b = Sample8(Page, Row, X, 2);
    // The weights sum to 256, so white stays white: (255 * 256 + 128) >> 8 = 255; the 128 rounds
    // to nearest.
    return uint8_t((r * 77 + g * 151 + b * 28 + 128) >> 8);
}

}  // namespace

TDibHandle ScannedPageToDib(const TScannedPage& Page, TImageFormat Format, uint8_t Threshold, uint16_t XDpi,
                            uint16_t YDpi) {
    // Rejects rows too short for Width samples: 100 RGB pixels at 8 bits need 2400 bits, so
    // BytesPerLine must be at least 300. Data must also hold Height such rows.
    if (Page.Width < 1 || Page.Height < 1 || (Page.Channels != 1 && Page.Channels != 3) ||
        (Page.Depth != 1 && Page.Depth != 8 && Page.Depth != 16) ||
        int64_t(Page.BytesPerLine) * 8 < int64_t(Page.Width) * Page.Channels * Page.Depth ||
        Page.Data.size() < size_t(Page.BytesPerLine) * size_t(Page.Height))
        throw EVadareduError(_("Invalid scanned page"));
    const bool palette = Format == ifColor16 || Format == ifColor256;
    TDibGraphic dib;
    // Palette formats are filled as true colour here and converted at the end.
    dib.NewImage(Page.Width, Page.Height, palette ? ifTrueColor : Format, nullptr, XDpi, YDpi);
    dib.SetXDotsPerInch(XDpi);
    dib.SetYDotsPerInch(YDpi);
    for (int32_t y = 0; y < Page.Height; ++y) {
        const uint8_t* row = Page.Data.data() + size_t(y) * size_t(Page.BytesPerLine);
        uint8_t* out = dib.ScanLine(y);
        switch (dib.ImageFormat()) {
            case ifBlackWhite:
                if (Page.Channels == 1 && Page.Depth == 1) {
                    // Line art: 1 is black in the scanner's data, index 0 is black here.
                    const int32_t bytes = (Page.Width + 7) / 8;
                    for (int32_t i = 0; i < bytes; ++i) out[i] = uint8_t(~row[i]);
                    // The inversion also set the padding bits past Width; with Width 10 there are
                    // 2 bytes and the mask 0xFF00 >> 2 keeps 0xC0, the first two pixels.
                    if (Page.Width % 8) out[bytes - 1] &= uint8_t(0xFF00 >> (Page.Width % 8));
                } else {
                    // A grey at or above Threshold sets the bit (white); anything below leaves it
                    // black.
                    for (int32_t x = 0; x < Page.Width; ++x)
                        if (Grey8(Page, row, x) >= Threshold) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
                }
                break;
            case ifGray16:
                for (int32_t x = 0; x < Page.Width; ++x) {
                    // Scales 0..255 to 0..15 with rounding: 128 gives (1920 + 127) / 255 = 8.
                    const uint8_t v = uint8_t((Grey8(Page, row, x) * 15 + 127) / 255);
                    // Even x fills the high nibble and odd x the low one.
                    out[x >> 1] |= (x & 1) ? v : uint8_t(v << 4);
                }
                break;
            case ifGray256:
                for (int32_t x = 0; x < Page.Width; ++x) out[x] = Grey8(Page, row, x);
                break;
            // Colour samples are swapped into blue, green, red order; a grey sample is repeated in
            // all three bytes.
            default:  // true colour: blue, green, red
                for (int32_t x = 0; x < Page.Width; ++x) {
                    if (Page.Channels == 1) {
                        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = Sample8(Page, row, x, 0);
                    } else {
                        out[3 * x] = Sample8(Page, row, x, 2);
                        out[3 * x + 1] = Sample8(Page, row, x, 1);
                        out[3 * x + 2] = Sample8(Page, row, x, 0);
                    }
                }
                break;
        }
    }
    if (palette) {
        // The converted copy is the one returned, so it gets the resolution as well.
        const auto converted = CreateConvertedGraphic(dib, Format, GraphicClassOf<TDibGraphic>());
        converted->SetXDotsPerInch(XDpi);
        converted->SetYDotsPerInch(YDpi);
        return converted->AsDibHandle();
    }
    return dib.AsDibHandle();
}

}  // namespace tessarin
