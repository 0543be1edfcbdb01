// Direct libtiff access to the directories of a TIFF file held in a stream: the tags FreeImage
// does not hand over, and adding a page to a file without touching the pages already there.
// libtiff and the codecs it loads in turn live in the module libtessarin-tiff.so (tiff/), opened
// with the first TIFF.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "image/stream.h"

namespace tessarin {

// Private ASCII tag holding the picture's annotation string.
constexpr uint32_t kTiffAnnotationsTag = 65200;

// ASCII tags by TIFF tag number (TIFFTAG_SOFTWARE, ...).
using TTiffTextTags = std::map<uint32_t, std::string>;

struct TTiffPageTags {
    std::optional<uint16_t> Compression;  // absent when the directory has no compression entry
    std::optional<uint16_t> Orientation;
    TTiffTextTags Text;                   // only the tags present
    // Why the page cannot be decoded ("TIFF page 1 cannot be read: unknown compression 99"); empty
    // when its size, compression, layout and strips are sound.
    std::string Fault;
    // A page whose strips end with the file: the rows of the strips it holds (with the Fault).
    std::optional<uint32_t> RowsInFile;
    uint32_t Height = 0;
};

// Tags of page Page (from 1) of the TIFF file at the stream's position; the position is restored.
// Raises EVadareduError when the file or the page cannot be read.
TTiffPageTags ReadTiffPageTags(TStream& Stream, int32_t Page);

// Copies the first page of the TIFF file in Source, unchanged in its coded strips, to Dest and
// sets the given text tags on it. Dest empty (from its position): a new file; otherwise the
// page is added as the last page of the TIFF file in Dest. Raises EVadareduError
// "Unable to open file for append. File may be in use." when Dest holds no readable TIFF file.
void TiffCopyPage(TStream& Source, TStream& Dest, const TTiffTextTags& Tags);

// What the module's TessarinModule hands out; it lives as long as the program.
using TTiffMessageHandler = void (*)(const char* Module, const char* Format, va_list Args);
class TTiffCodec {
public:
    virtual TTiffPageTags ReadPageTags(TStream& Stream, int32_t Page) const = 0;
    virtual void CopyPage(TStream& Source, TStream& Dest, const TTiffTextTags& Tags) const = 0;
    // Where libtiff's errors go; its warnings are dropped. FreeImage reads TIFF files through the
    // same libtiff.
    virtual void SetErrorHandler(TTiffMessageHandler Errors) const = 0;

protected:
    ~TTiffCodec() = default;
};

// The module's codec, opened on the first call; raises EVadareduError when it cannot be loaded.
const TTiffCodec& TiffCodec();

}  // namespace tessarin
