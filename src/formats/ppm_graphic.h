// Portable anymap files (PBM, PGM, PPM): read through FreeImage (binary maps of one byte per
// sample directly), written by our own writer in the variant that the pixel format and Mode choose.
#pragma once

#include "image/dib_graphic.h"

namespace tessarin {

enum TPpmMode : uint8_t { pmAscii, pmBinary };

class TPpmGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TPpmGraphic, TDibGraphic)

    static bool CanRead(TStream& Stream);
    static bool CanSave() { return true; }
    static std::string PrimaryFileExt() { return "ppm"; }

    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    bool SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) override;
    void SaveToStream(TStream& Stream) override;

    TPpmMode Mode() const { return FMode; }
    void SetMode(TPpmMode Value) { FMode = Value; }

private:
    TPpmMode FMode = pmAscii;
};

}  // namespace tessarin
