/*
 * Turns the sizes a header declares into an EVadareduError before any pixel memory is taken. Each
 * check compares one figure with a bound: the pixel count, the bytes left in the file, what the
 * coded data can expand to, or what decoding takes in memory. On failure it builds a message in
 * words with grouped numbers. CheckDecodedSize runs CheckPictureSize and CheckMemoryAvailable
 * itself, so a caller that knows the pitch needs only that one call.
 */
#include "formats/decode_limits.h"

#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

namespace tessarin {

namespace {

// An empty What names the header; otherwise the pointer points into What's own buffer, which lives
// through the Format call that reads it.
const char* Part(const std::string& What) { return What.empty() ? _("the header") : What.c_str(); }

}  // namespace

void CheckPictureSize(int64_t Width, int64_t Height, const std::string& What) {
    // Each side is bounded by INT32_MAX before the product is taken, so the 64-bit product below
    // cannot overflow: it is at most (2^31-1)^2, below 2^62.
    if (Width < 1 || Height < 1 || Width > INT32_MAX || Height > INT32_MAX)
        throw EVadareduError(Format(_("%s gives an invalid picture size of %lld x %lld pixels"), Part(What),
                                    static_cast<long long>(Width), static_cast<long long>(Height)));
    const uint64_t pixels = uint64_t(Width) * uint64_t(Height);
    if (pixels > kMaxPicturePixels)
        throw EVadareduError(Format(_("%s declares %lld x %lld pixels, more than the limit of %s pixels (1 gigapixel)"),
                                    Part(What), static_cast<long long>(Width), static_cast<long long>(Height),
                                    GroupedNumber(kMaxPicturePixels).c_str()));
}

void CheckPixelDataSize(int64_t Width, int64_t Height, uint64_t Needed, int64_t Available, const std::string& What) {
    // A negative Available counts as 0 bytes, so any Needed above zero fails.
    if (Available < 0) Available = 0;
    if (Needed <= uint64_t(Available)) return;
    throw EVadareduError(Format(_("%s promises %lld x %lld pixels (%s bytes), the file holds %s bytes"), Part(What),
                                static_cast<long long>(Width), static_cast<long long>(Height),
                                GroupedNumber(Needed).c_str(), GroupedNumber(uint64_t(Available)).c_str()));
}

void CheckCodedDataSize(int64_t Width, int64_t Height, uint64_t Needed, uint64_t Coded, uint64_t MaxRatio,
                        const std::string& Coding, const std::string& What) {
    // Saturates instead of wrapping: Coded 10 with MaxRatio 64 allows at most 640 bytes, while a
    // Coded past UINT64_MAX / MaxRatio allows any Needed.
    const uint64_t most = Coded > UINT64_MAX / MaxRatio ? UINT64_MAX : Coded * MaxRatio;
    if (Needed <= most) return;
    throw EVadareduError(
        Format(_("%s promises %lld x %lld pixels (%s bytes); its %s bytes of %s data expand to at most %s"), Part(What),
               static_cast<long long>(Width), static_cast<long long>(Height), GroupedNumber(Needed).c_str(),
               GroupedNumber(Coded).c_str(), Coding.c_str(), GroupedNumber(most).c_str()));
}

void CheckDecodedSize(uint32_t Width, uint32_t Height, uint64_t Pitch, uint64_t CodedBytes) {
    CheckPictureSize(Width, Height);
    const uint64_t bytes = Pitch * Height;
    // Fails when Pitch * Height passes 32 bits, or when Width passes INT32_MAX / 32, which is
    // 67,108,863.
    if (bytes > UINT32_MAX || Width > INT32_MAX / 32)
        throw EVadareduError(
            Format(_("the header declares %u x %u pixels, more than a picture can hold in memory"), Width, Height));
    // Twice the bitmap, for the decoded bitmap plus its converted copy.
    CheckMemoryAvailable(Width, Height, 2 * bytes);
    // CodedBytes 0 skips this test. With CodedBytes 273 the header may declare at most 273 * 1024
    // = 279,552 pixels.
    if (CodedBytes > 0 && uint64_t(Width) * Height > CodedBytes * 1024)
        throw EVadareduError(Format(_("the header declares %u x %u pixels, more than the file's %s bytes can hold"),
                                    Width, Height, GroupedNumber(CodedBytes).c_str()));
}

}  // namespace tessarin
