/*
 * Forwards page-tag reading and page copying to the TIFF codec of a separately loaded module,
 * opened once on first use.
 */
#include "formats/tiff_directory.h"

#include "image/module_loader.h"

namespace tessarin {

const TTiffCodec& TiffCodec() {
    // The function-local static opens the module only on the first call.
    static const TTiffCodec& codec = OpenModule<TTiffCodec>("libtessarin-tiff.so", "libtiff6");
    return codec;
}

TTiffPageTags ReadTiffPageTags(TStream& Stream, int32_t Page) { return TiffCodec().ReadPageTags(Stream, Page); }

void TiffCopyPage(TStream& Source, TStream& Dest, const TTiffTextTags& Tags) {
    TiffCodec().CopyPage(Source, Dest, Tags);
}

}  // namespace tessarin
