// JPEG files through FreeImage; 8-bit grey and true colour are written as they are, every
// other pixel format as true colour.
#pragma once

#include "image/dib_graphic.h"

namespace tessarin {

using TJpegQuality = uint8_t;  // 1..100

class TJpegGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TJpegGraphic, TDibGraphic)

    static bool CanRead(TStream& Stream);
    static bool CanSave() { return true; }
    static std::string PrimaryFileExt() { return "jpg"; }

    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    bool SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) override;
    void SaveToStream(TStream& Stream) override;

    TJpegQuality SaveQuality() const { return FSaveQuality; }
    // Clamped to 1..100.
    void SetSaveQuality(int Value) { FSaveQuality = TJpegQuality(Value < 1 ? 1 : Value > 100 ? 100 : Value); }
    bool SaveProgressive() const { return FSaveProgressive; }
    void SetSaveProgressive(bool Value) { FSaveProgressive = Value; }
    bool OptimizedHuffmanCodes() const { return FOptimizedHuffmanCodes; }
    void SetOptimizedHuffmanCodes(bool Value) { FOptimizedHuffmanCodes = Value; }
    // FreeImage's save flags for the current settings.
    int SaveFlags() const;

private:
    TJpegQuality FSaveQuality = 80;
    bool FSaveProgressive = false;
    bool FOptimizedHuffmanCodes = false;
};

}  // namespace tessarin
