/*
 * Registers the core's graphic classes with the format registry under their file extensions, and
 * installs the decoder that turns packed DIBs that are not plain rows into pictures through the
 * BMP class. RegisterCoreFormats uses its own first entry as the guard against running twice.
 * RegisterBitmapFormatIfMissing is separate, so BMP is added only where no class has claimed it.
 */
#include "formats/register_formats.h"

#include "formats/bitmap_graphic.h"
#include "formats/dcx_graphic.h"
#include "formats/freeimage_bridge.h"
#include "formats/jpeg_graphic.h"
#include "formats/pcx_graphic.h"
#include "formats/pdf_graphic.h"
#include "formats/png_graphic.h"
#include "formats/ppm_graphic.h"
#include "formats/tiff_graphic.h"
#include "image/dib_exchange.h"
#include "image/format_registry.h"

namespace tessarin {

// The guard holds only while TIF is registered to TTiffGraphic by this function; if another class
// already claims TIF, the check fails and every format below is registered again.
void RegisterCoreFormats() {
    // Registering twice does nothing: the first entry tells whether we did it already.
    if (GraphicClassFromExtension("TIF") == GraphicClassOf<TTiffGraphic>()) return;

    // Packed DIBs that are not plain rows are decoded as BMP files.
    SetBmpStreamDecoder([](TStream& Stream, TDibGraphic& Target) {
        // A local bitmap decodes the stream as page 1, and Assign then hands the result to Target.
        TBitmapGraphic bitmap;
        bitmap.SingleLoadFromStream(Stream, 1);
        Target.Assign(&bitmap);
    });

    // Several extensions share one class (TIF and TIFF, PPM, PGM and PBM, JPG and JPEG, PCX and
    // PCC), and the calls run in the order the header lists.
    RegisterGraphicFormat("TIF", "Tagged Image File Format", GraphicClassOf<TTiffGraphic>());
    RegisterGraphicFormat("TIFF", "Tagged Image File Format", GraphicClassOf<TTiffGraphic>());
    RegisterGraphicFormat("PPM", "Portable Pixelmap", GraphicClassOf<TPpmGraphic>());
    RegisterGraphicFormat("PGM", "Portable Greymap", GraphicClassOf<TPpmGraphic>());
    RegisterGraphicFormat("PBM", "Portable Bitmap", GraphicClassOf<TPpmGraphic>());
    RegisterGraphicFormat("PNG", "Portable Network Graphic", GraphicClassOf<TPngGraphic>());
    RegisterGraphicFormat("JPG", "JPEG Interchange Format", GraphicClassOf<TJpegGraphic>());
    RegisterGraphicFormat("JPEG", "JPEG Interchange Format", GraphicClassOf<TJpegGraphic>());
    RegisterGraphicFormat("PDF", "Portable Document Format", GraphicClassOf<TPdfGraphic>());
    RegisterGraphicFormat("PCX", "ZSoft PC Paintbrush", GraphicClassOf<TPcxGraphic>());
    RegisterGraphicFormat("PCC", "ZSoft PC Paintbrush", GraphicClassOf<TPcxGraphic>());
    RegisterGraphicFormat("DCX", "Multipage PCX file", GraphicClassOf<TDcxGraphic>());
}

void RegisterBitmapFormatIfMissing() {
    // A class registered earlier for BMP keeps it, because registration happens only when the
    // lookup finds none.
    if (!GraphicClassFromExtension("*.BMP"))
        RegisterGraphicFormat("BMP", "Bitmap file", GraphicClassOf<TBitmapGraphic>());
}

}  // namespace tessarin
