#include "cli/qt_reader_module.h"

#include "formats/fallback_decoder.h"
#include "image/lazy_library.h"
#include "qimage/qt_picture_reader.h"

namespace tessarin::cli {

void InstallQtReaderModule() {
    SetFallbackDecoder([](TStream& Stream, TDibGraphic& Target) {
        static TLazyLibrary module(kQtReaderModuleName, "libqt6gui6", TLazyLibrary::plOwnModule);
        static const auto read = module.Function<TQtReadFunction>(kQtReaderEntryName);
        return read(Stream, Target);
    });
}

}  // namespace tessarin::cli
