/*
 * Turns the user's save choices into settings on a writer. For TIFF, the option that matches the
 * page kind is chosen and checked against what the format allows; each other writer class gets its
 * own field.
 */
#include "formats/save_options.h"

#include "formats/jpeg_graphic.h"

namespace tessarin {

TTiffCompression TiffCompressionFor(const TSaveOptions& Options, TImageFormat Format) {
    // ifBlackWhite takes TiffBlackWhite, ifGray16 and ifGray256 take TiffGrey, and every other
    // format takes TiffColor.
    const TTiffCompression chosen = Format == ifBlackWhite ? Options.TiffBlackWhite
                                    : (Format == ifGray16 || Format == ifGray256) ? Options.TiffGrey
                                                                                  : Options.TiffColor;
    return TiffCompressionAllowed(Format, chosen) ? chosen : ProgramTiffCompression(Format);
}

void ApplySaveOptions(TDibGraphic& Writer, const TSaveOptions& Options) {
    // The casts are tried in turn and only the first class that matches gets settings; a writer of
    // any other class is left untouched.
    if (auto* tiff = dynamic_cast<TTiffGraphic*>(&Writer))
        tiff->SetCompression(TiffCompressionFor(Options, Writer.ImageFormat()));
    else if (auto* jpeg = dynamic_cast<TJpegGraphic*>(&Writer))
        jpeg->SetSaveQuality(Options.JpegQuality);
    else if (auto* png = dynamic_cast<TPngGraphic*>(&Writer)) {
        png->SetCompressionLevel(Options.PngCompression);
        png->SetSaveProgressive(Options.PngInterlaced);
    } else if (auto* pnm = dynamic_cast<TPpmGraphic*>(&Writer)) {
        pnm->SetMode(Options.PnmMode);
    }
}

}  // namespace tessarin
