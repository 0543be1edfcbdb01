// PNG files: read through FreeImage and written by FreeImage's PNG writer (libpng); pictures of
// more than a million rows or columns, which that writer refuses, by libspng (png_encoder.h).
#pragma once

#include <string>

#include "image/dib_graphic.h"

namespace tessarin {

// Raises EVadareduError when the PNG file of Length bytes (-1: to the end) at the stream's position
// has a chunk beyond its end or too little pixel data for the picture its header declares. The
// position is restored.
// Cut: a file that ends inside or before its image data is not refused but described here.
void CheckPngChunks(TStream& Stream, int64_t Length, std::string* Cut = nullptr);

enum TPngCompressionLevel : uint8_t { pcLow, pcMedium, pcHigh };

class TPngGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TPngGraphic, TDibGraphic)

    static bool CanRead(TStream& Stream);
    static bool CanSave() { return true; }
    static std::string PrimaryFileExt() { return "png"; }

    void Assign(const TDibGraphic* Source) override;
    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    bool SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) override;
    void SaveToStream(TStream& Stream) override;

    TPngCompressionLevel CompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(TPngCompressionLevel Value) { FCompressionLevel = Value; }
    // Adam7 interlacing.
    bool SaveProgressive() const { return FSaveProgressive; }
    void SetSaveProgressive(bool Value) { FSaveProgressive = Value; }
    TRgb TransparentSaveColor() const { return FTransparentSaveColor; }
    void SetTransparentSaveColor(TRgb Value) { FTransparentSaveColor = Value; }
    bool SaveTransparent() const { return FSaveTransparent; }
    void SetSaveTransparent(bool Value) { FSaveTransparent = Value; }

private:
    TPngCompressionLevel FCompressionLevel = pcMedium;
    bool FSaveProgressive = true;
    TRgb FTransparentSaveColor{};
    bool FSaveTransparent = false;
};

}  // namespace tessarin
