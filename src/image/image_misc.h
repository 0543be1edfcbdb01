// Shared types and helpers of the picture machinery.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace tessarin {

// Error of the picture machinery; carries only a message.
class EVadareduError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Silent abort: the UI ends the command without a message.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

// Errors that mirror operating-system failures (file queries, temp folder).
class EOSError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TImageFormat : int {
    ifBlackWhite = 0,
    ifGray16 = 1,
    ifGray256 = 2,
    ifColor16 = 3,
    ifColor256 = 4,
    ifTrueColor = 5,
};

// Four bytes Blue, Green, Red, Filler: the layout of an RGBQUAD.
struct TRgb {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Filler = 0;

    // As a 32-bit number: Red in bits 16..23, Green 8..15, Blue 0..7, Filler 24..31.
    uint32_t AsUInt32() const {
        return uint32_t(Blue) | (uint32_t(Green) << 8) | (uint32_t(Red) << 16) | (uint32_t(Filler) << 24);
    }
    friend bool operator==(const TRgb&, const TRgb&) = default;
};
static_assert(sizeof(TRgb) == 4);

inline TRgb MakeRgb(uint8_t Red, uint8_t Green, uint8_t Blue) { return TRgb{Blue, Green, Red, 0}; }

// Colour value of drawing functions: red in the low byte (a COLORREF).
using TColorRef = uint32_t;
constexpr TColorRef CLR_INVALID = 0xFFFFFFFFu;
inline TColorRef RgbToColorRef(TRgb c) { return uint32_t(c.Red) | (uint32_t(c.Green) << 8) | (uint32_t(c.Blue) << 16); }
inline TColorRef MakeColorRef(uint8_t Red, uint8_t Green, uint8_t Blue) { return RgbToColorRef(MakeRgb(Red, Green, Blue)); }
inline TRgb ColorRefToRgb(TColorRef c) { return MakeRgb(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)); }

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and Bottom are exclusive, as in the platform's rectangles.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// Progress callback of codecs and transforms: sender and percentage 0..100.
using TVadareduProgressEvent = std::function<void(const void* Sender, uint8_t PercentProgress)>;

// Percentage of Current in Min..Max; fires Event only when it differs from LastPercent.
int ReportProgress(const void* Sender, int64_t Current, int64_t Min, int LastPercent, int64_t Max,
                   const TVadareduProgressEvent& Event);

// Display name of a pixel format; empty for an unknown value.
std::string ImageFormatDescription(int ImageFormat);

// Bits per pixel of a format; raises "Internal error: Invalid image format" for other values.
int ImageFormatBitCount(int ImageFormat);

inline bool IsPaletteFormat(TImageFormat f) { return f != ifTrueColor; }

// Bytes of one row padded to a multiple of 4.
inline int32_t RowSize(int32_t Width, int BitCount) { return int32_t(((int64_t(Width) * BitCount + 31) / 32) * 4); }

// Truncation toward zero; raises "EnMisc unit: Error in SafeTrunc." when X has no integer value.
int64_t SafeTrunc(double X);

// Rounding to nearest with ties to even.
int64_t RoundHalfEven(double X);

// New empty file / folder in the temporary folder: folder + Prefix + n (+ Extension).
std::string CreateTempFile(const std::string& Prefix, const std::string& Extension);
std::string CreateTempFolder(const std::string& Prefix);

// 64-bit size of a file; raises EOSError when it cannot be queried.
int64_t FileSizeOf(const std::string& FileName);

// Nesting hourglass cursor; the UI installs the hook that actually changes the cursor.
void BeginBusyCursor();
void EndBusyCursor();
int BusyCursorDepth();
void SetBusyCursorHook(std::function<void(bool Busy)> Hook);

class TBusyCursor {
public:
    TBusyCursor() { BeginBusyCursor(); }
    ~TBusyCursor() { EndBusyCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Screen resolution used where a picture has none (0 dpi); the UI sets it from the screen.
uint16_t ScreenDotsPerInch();
void SetScreenDotsPerInch(uint16_t Dpi);

// A hook the UI sets so that long core operations can let pending window messages run.
void ProcessMessages();
void SetProcessMessagesHook(std::function<void()> Hook);

// printf-style formatting of the system's messages.
std::string Format(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tessarin
