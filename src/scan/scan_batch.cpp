/*
 * Collects scanned pages into one multi-page TIFF file. BeginTiffBatch resets the batch and makes
 * the codec object and the in-memory stream. AddPageToTiffBatch encodes each page into that stream
 * and rewrites the whole file from it. EndTiffBatch frees both.
 */
#include "scan/scan_batch.h"

namespace tessarin {

void BeginTiffBatch(TScanBatch& Batch, const std::string& FileName, bool CreateNow) {
    Batch.AppendToTiff = true;
    Batch.FileName = FileName;
    Batch.PageCount = 0;
    if (CreateNow) {
        // Opened only to create or empty the file; it is closed again when this scope ends.
        TFileStream created(FileName, TFileMode::fmCreate);
    }
    Batch.TiffStream = std::make_unique<TMemoryStream>();
    Batch.TiffGraphic = std::make_unique<TTiffGraphic>();
}

void AddPageToTiffBatch(TScanBatch& Batch, const TDibHandle& Dib, uint16_t XDpi, uint16_t YDpi) {
    TTiffGraphic& tiff = *Batch.TiffGraphic;
    tiff.AssignFromDIBHandle(Dib);
    tiff.SetXDotsPerInch(XDpi);
    tiff.SetYDotsPerInch(YDpi);
    tiff.SetCompression(ProgramTiffCompression(tiff.ImageFormat()));
    TMemoryStream& stream = *Batch.TiffStream;
    stream.SetPosition(0);
    if (Batch.PageCount == 0) {
        stream.SetSize(0);
        tiff.SaveToStream(stream);
    } else {
        tiff.AppendToStream(stream);
    }
    // The file is written from the whole stream each time, so after page 3 it holds pages 1 to 3.
    TSafeFileWriter writer(Batch.FileName);
    writer.Stream().WriteBuffer(stream.Data().data(), stream.Size());
    writer.Commit();
    // Counted only after the write, so a page that throws leaves PageCount as it was.
    ++Batch.PageCount;
}

void EndTiffBatch(TScanBatch& Batch) {
    Batch.TiffGraphic.reset();
    Batch.TiffStream.reset();
}

}  // namespace tessarin
