#include "formats/decode_limits.h"

#include "image/errors.h"

namespace tessarin {

void CheckPictureSize(int64_t Width, int64_t Height, const std::string& What) {
    if (Width < 1 || Height < 1 || Width > INT32_MAX || Height > INT32_MAX)
        throw EVadareduError(What + " gives an invalid picture size of " + std::to_string(Width) + " x " +
                             std::to_string(Height) + " pixels");
    const uint64_t pixels = uint64_t(Width) * uint64_t(Height);
    if (pixels > kMaxPicturePixels)
        throw EVadareduError(What + " declares " + std::to_string(Width) + " x " + std::to_string(Height) +
                             " pixels, more than the limit of " + GroupedNumber(kMaxPicturePixels) +
                             " pixels" + kMaxPicturePixelsInWords);
}

void CheckPixelDataSize(int64_t Width, int64_t Height, uint64_t Needed, int64_t Available, const std::string& What) {
    if (Available < 0) Available = 0;
    if (Needed <= uint64_t(Available)) return;
    throw EVadareduError(What + " promises " + std::to_string(Width) + " x " + std::to_string(Height) +
                         " pixels (" + GroupedNumber(Needed) + " bytes), the file holds " +
                         GroupedNumber(uint64_t(Available)) + " bytes");
}

void CheckCodedDataSize(int64_t Width, int64_t Height, uint64_t Needed, uint64_t Coded, uint64_t MaxRatio,
                        const std::string& Coding, const std::string& What) {
    const uint64_t most = Coded > UINT64_MAX / MaxRatio ? UINT64_MAX : Coded * MaxRatio;
    if (Needed <= most) return;
    throw EVadareduError(What + " promises " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels (" +
                         GroupedNumber(Needed) + " bytes); its " + GroupedNumber(Coded) + " bytes of " + Coding +
                         " data expand to at most " + GroupedNumber(most));
}

}  // namespace tessarin
