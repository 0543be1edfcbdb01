/*
 * Sets a fallback decoder that opens the Qt reader module on its first call, keeps it in a
 * function-local static, and hands it each stream.
 */
#include "cli/qt_reader_module.h"

#include "formats/fallback_decoder.h"
#include "image/module_loader.h"
#include "qimage/qt_picture_reader.h"

namespace tessarin::cli {

void InstallQtReaderModule() {
    SetFallbackDecoder([](TStream& Stream, TDibGraphic& Target) {
        static const TQtPictureReader& reader = OpenModule<TQtPictureReader>(kQtReaderModuleName, "libqt6gui6");
        return reader.Read(Stream, Target);
    });
}

}  // namespace tessarin::cli
