// BMP files: read through FreeImage, written by our own writer (file header + packed DIB).
#pragma once

#include "image/dib_graphic.h"

namespace tessarin {

class TBitmapGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TBitmapGraphic, TDibGraphic)

    static bool CanRead(TStream& Stream);
    static bool CanSave() { return true; }
    static std::string PrimaryFileExt() { return "bmp"; }

    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    bool SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) override;
    void SaveToStream(TStream& Stream) override;
};

}  // namespace tessarin
