/*
 * Maps each of the six pixel formats to a display name and a bits-per-pixel count; an unknown
 * value gives an empty name but raises an error for the count.
 */
#include "image/pixel_types.h"

#include "image/errors.h"

namespace tessarin {

std::string ImageFormatDescription(int ImageFormat) {
    switch (ImageFormat) {
        case ifBlackWhite: return "Black and white";
        case ifGray16: return "16 shades of gray";
        case ifGray256: return "256 shades of gray";
        case ifColor16: return "16 color";
        case ifColor256: return "256 color";
        case ifTrueColor: return "True color";
        default: return "";
    }
}

int ImageFormatBitCount(int ImageFormat) {
    switch (ImageFormat) {
        case ifBlackWhite: return 1;
        // 16 shades or colours need 4 bits, 256 need 8.
        case ifGray16:
        case ifColor16: return 4;
        case ifGray256:
        case ifColor256: return 8;
        case ifTrueColor: return 24;
        default: throw EVadareduError("Internal error: Invalid image format");
    }
}

}  // namespace tessarin
