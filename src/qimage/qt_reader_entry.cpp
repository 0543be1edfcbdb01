// The entry of libtessarin-qtreader.so, Qt's image readers for the command line tool.
#include "image/module_abi.h"
#include "qimage/qt_picture_reader.h"

namespace {

class TReader final : public tessarin::TQtPictureReader {
public:
    bool Read(tessarin::TStream& Stream, tessarin::TDibGraphic& Target) const override {
        return tessarin::ReadPictureWithQt(Stream, Target);
    }
};

}  // namespace

void* TessarinModule(int ProgramAbi, int* ModuleAbi) {
    static TReader reader;
    return tessarin::ModuleInterface<tessarin::TQtPictureReader>(ProgramAbi, ModuleAbi, reader);
}
