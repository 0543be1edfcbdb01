// A scanned page: one JPEG image drawn over the whole page at exactly the pixels asked for. Such
// a page is its image; decoding it directly spares poppler's drawing, which scales every image
// bilinearly even at 1 : 1.
#pragma once

#include <cstdint>
#include <vector>

class QPDFPageObjectHelper;

namespace tessarin::pdf {

// Fills Rows with the page's pixels, top-down (blue, green, red, or grey with Colour false), and
// returns true when Page is such a page at Width x Height pixels. False for every other page, and
// for any warning of the JPEG decoder, so that poppler draws it and reports what it finds.
bool DecodePlainPageImage(QPDFPageObjectHelper& Page, int32_t Width, int32_t Height, bool Colour,
                          std::vector<uint8_t>& Rows);

}  // namespace tessarin::pdf
