// A scan command's batch: the pages of one acquisition, either shown one by one or collected into
// a multi-page TIFF file. The desktop program and the command line tool write the same pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/tiff_graphic.h"
#include "image/stream.h"

namespace tessarin {

struct TScanBatch {
    bool AppendToTiff = false;
    std::string FileName;                       // the TIFF file
    std::unique_ptr<TTiffGraphic> TiffGraphic;  // the codec object; holds the last page
    std::unique_ptr<TMemoryStream> TiffStream;  // the file's content so far
    int32_t PageCount = 0;
};

// Starts collecting into FileName: the codec object is made and, with CreateNow, the file is
// created (emptied when it exists); otherwise the first page creates it.
void BeginTiffBatch(TScanBatch& Batch, const std::string& FileName, bool CreateNow = true);
// Takes a scanned page into the codec object (with the scanner's resolution and the program's TIFF
// compression for its format), adds it as the first or a further page, and replaces the file by
// the pages so far through a temporary file, so that a failing page never costs the earlier ones.
void AddPageToTiffBatch(TScanBatch& Batch, const TDibHandle& Dib, uint16_t XDpi, uint16_t YDpi);
// Frees the codec object and the stream.
void EndTiffBatch(TScanBatch& Batch);

}  // namespace tessarin
