// What the user chose for the files the program writes: JPEG quality, the TIFF compression per
// kind of picture, the PNG compression and interlacing and the PBM/PGM/PPM variant. Callers hand them over as data; the
// codec classes take them here.
#pragma once

#include "formats/png_graphic.h"
#include "formats/ppm_graphic.h"
#include "formats/tiff_graphic.h"

namespace tessarin {

class TDibGraphic;

struct TSaveOptions {
    int JpegQuality = 80;                        // 1..100
    TTiffCompression TiffColor = tcJPEG;         // true colour and palette colour pages
    TTiffCompression TiffGrey = tcPackbits;      // grey pages
    TTiffCompression TiffBlackWhite = tcGroup4;  // black-and-white pages
    TPngCompressionLevel PngCompression = pcMedium;
    bool PngInterlaced = true;  // Adam7: a coarse picture first while loading
    TPpmMode PnmMode = pmAscii;  // text (P1..P3) or binary (P4..P6) portable anymaps
};

// The TIFF compression the options give a page of Format; one the format cannot take (JPEG for
// a palette picture) falls back to the program's choice for it.
TTiffCompression TiffCompressionFor(const TSaveOptions& Options, TImageFormat Format);
// Sets the options on a writer of whatever class it is; classes without such settings are left
// as they are.
void ApplySaveOptions(TDibGraphic& Writer, const TSaveOptions& Options);

}  // namespace tessarin
