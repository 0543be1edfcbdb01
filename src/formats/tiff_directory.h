// Direct libtiff access to the directories of a TIFF file held in a stream: the tags FreeImage
// does not hand over, and adding a page to a file without touching the pages already there.
#pragma once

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

}  // namespace tessarin
