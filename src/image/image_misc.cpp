/*
 * Implements the shared helpers of the picture machinery: progress percentages, pixel-format names
 * and bit counts, checked truncation and rounding, temporary files and folders, file sizes, the
 * busy-cursor, screen-resolution and message hooks, and printf-style formatting. The hook
 * functions share file-level globals that the UI's setters replace and the core reads on every
 * call.
 */
#include "image/image_misc.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin {

namespace fs = std::filesystem;

int ReportProgress(const void* Sender, int64_t Current, int64_t Min, int LastPercent, int64_t Max,
                   const TVadareduProgressEvent& Event) {
    // Without a listener nothing is computed and 0 is returned.
    if (!Event) return 0;
    int64_t percent = 0;
    if (Max > Min) {
        // E.g. Min 0, Max 200 and Current 50 give 25; a range whose Max is not above Min stays at
        // 0.
        percent = (Current - Min) * 100 / (Max - Min);
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
    }
    if (percent != LastPercent) Event(Sender, uint8_t(percent));
    // Returned so the caller can pass it back as LastPercent and skip repeated events.
    return int(percent);
}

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
        case ifGray16:
        case ifColor16: return 4;
        case ifGray256:
        case ifColor256: return 8;
        case ifTrueColor: return 24;
        default: throw EVadareduError("Internal error: Invalid image format");
    }
}

int64_t SafeTrunc(double X) {
    // An out-of-range or NaN value has no integer truncation.
    if (std::isfinite(X) && X > -9.2233720368547758e18 && X < 9.2233720368547758e18) return int64_t(X);
    throw std::runtime_error("EnMisc unit: Error in SafeTrunc.");
}

// nearbyint follows the current rounding mode, which by default rounds ties to even: 2.5 gives 2
// and 3.5 gives 4.
int64_t RoundHalfEven(double X) { return int64_t(std::nearbyint(X)); }

static fs::path TempFolder() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    if (ec || p.empty()) return {};
    return p;
}

std::string CreateTempFile(const std::string& Prefix, const std::string& Extension) {
    fs::path folder = TempFolder();
    if (folder.empty()) throw EOSError("EnMisc.CreateTempFile.GetTempPath failed");
    std::string ext = Extension;
    if (!ext.empty() && ext[0] != '.') ext = "." + ext;
    for (unsigned n = 0;; ++n) {
        std::string name = (folder / (Prefix + std::to_string(n) + ext)).string();
        int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) throw EOSError(name + ": " + std::strerror(errno));
    }
}

std::string CreateTempFolder(const std::string& Prefix) {
    fs::path folder = TempFolder();
    if (folder.empty()) throw EOSError("EnMisc.CreateTempFolder.GetTempPath failed");
    for (unsigned n = 0;; ++n) {
        fs::path name = folder / (Prefix + std::to_string(n));
        std::error_code ec;
        if (fs::exists(name, ec)) continue;
        fs::create_directories(name.parent_path(), ec);
        // 0700 keeps the folder private; EEXIST means another process took the name after the
        // exists check, so the next number is tried.
        if (::mkdir(name.c_str(), 0700) == 0) return name.string();
        if (errno == EEXIST) continue;
        throw EOSError("EnMisc.CreateTempFolder.GetTempPath unable to create " + name.string());
    }
}

int64_t FileSizeOf(const std::string& FileName) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0)
        throw EOSError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
    return int64_t(st.st_size);
}

namespace {
int gBusyDepth = 0;
std::function<void(bool)> gBusyHook;
uint16_t gScreenDpi = 96;
std::function<void()> gProcessMessagesHook;
}  // namespace

void BeginBusyCursor() {
    // The hook sees true only on the step from depth 0 to 1.
    if (gBusyDepth++ == 0 && gBusyHook) gBusyHook(true);
}

void EndBusyCursor() {
    if (gBusyDepth == 0) return;
    if (--gBusyDepth == 0 && gBusyHook) gBusyHook(false);
}

int BusyCursorDepth() { return gBusyDepth; }
void SetBusyCursorHook(std::function<void(bool)> Hook) { gBusyHook = std::move(Hook); }

uint16_t ScreenDotsPerInch() { return gScreenDpi; }
// Zero means no resolution, so it falls back to 96.
void SetScreenDotsPerInch(uint16_t Dpi) { gScreenDpi = Dpi ? Dpi : 96; }

void ProcessMessages() {
    if (gProcessMessagesHook) gProcessMessagesHook();
}
void SetProcessMessagesHook(std::function<void()> Hook) { gProcessMessagesHook = std::move(Hook); }

std::string Format(const char* Fmt, ...) {
    va_list args;
    va_start(args, Fmt);
    va_list copy;
    // The first vsnprintf uses up its va_list, so it measures on a copy and the second pass writes
    // from the original.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, Fmt, copy);
    va_end(copy);
    // A negative size from a formatting error yields an empty string; the write gets n+1 bytes for
    // the terminator that std::string keeps past its end.
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), size_t(n) + 1, Fmt, args);
    va_end(args);
    return out;
}

}  // namespace tessarin
