// Windows icon files (ICO), through FreeImage. Not registered: the picture model uses it to
// hand a picture over as an icon.
#pragma once

#include "image/dib_graphic.h"

namespace tessarin {

class TIconGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TIconGraphic, TDibGraphic)

    static bool CanRead(TStream& Stream);
    static bool CanSave() { return true; }
    static std::string PrimaryFileExt() { return "ico"; }

    // Loads a true-colour picture of the icon composited onto BackgroundColor.
    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    // Writes a true-colour icon without transparent pixels.
    void SaveToStream(TStream& Stream) override;
};

}  // namespace tessarin
