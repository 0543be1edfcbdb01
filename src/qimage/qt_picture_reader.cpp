#include "qimage/qt_picture_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QtGlobal>

#include <cstdio>
#include <mutex>

#include "formats/fallback_decoder.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/stream.h"
#include "qimage/qimage_bridge.h"

namespace tessarin {

namespace {

// Qt's image plugins report what they dislike as warnings (libpng's "invalid chunk type"); the
// reader's own error text says the same, so they are dropped while a thread reads.
thread_local bool GReading = false;
QtMessageHandler GPreviousHandler = nullptr;

void QuietWhileReading(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (GReading && Type != QtFatalMsg) return;
    if (GPreviousHandler) GPreviousHandler(Type, Context, Message);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(Type, Context, Message)));
}

struct TReading {
    TReading() {
        static std::once_flag once;
        std::call_once(once, [] { GPreviousHandler = qInstallMessageHandler(QuietWhileReading); });
        GReading = true;
    }
    ~TReading() { GReading = false; }
};

}  // namespace

bool ReadPictureWithQt(TStream& Stream, TDibGraphic& Target) {
    // Qt reads from memory, so no temporary copy of the file is needed.
    const int64_t size = Stream.Size() - Stream.Position();
    if (size <= 0 || size > int64_t(1) << 31) return false;
    QByteArray bytes;
    bytes.resize(qsizetype(size));
    Stream.ReadBuffer(bytes.data(), size);
    // Qt reads PNG with the same libpng that refused the file already, and that one prints its
    // errors on stderr.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    {
        TReading reading;
        image = reader.read();
    }
    if (image.isNull()) {
        if (reader.error() == QImageReader::UnsupportedFormatError) return false;
        throw EVadareduError(reader.errorString().toStdString());
    }
    AssignFromQImage(Target, image);
    return true;
}

void InstallQtFallbackDecoder() { SetFallbackDecoder(ReadPictureWithQt); }

}  // namespace tessarin
