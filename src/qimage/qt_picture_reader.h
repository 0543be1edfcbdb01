// Qt's image readers as the fallback decoder of both programs: they need QtGui but no display,
// so the desktop program and the command line tool open the same files. The window links them;
// the command line tool opens them as the module libtessarin-qtreader.so (qt_reader_entry.cpp), so
// that its start does not load QtGui.
#pragma once

namespace tessarin {

class TDibGraphic;
class TStream;

// What the module's TessarinModule hands out: ReadPictureWithQt.
class TQtPictureReader {
public:
    virtual bool Read(TStream& Stream, TDibGraphic& Target) const = 0;

protected:
    ~TQtPictureReader() = default;
};
inline constexpr const char* kQtReaderModuleName = "libtessarin-qtreader.so";

// Decodes the rest of Stream with QImageReader, which decides the format from the content.
// False for content no reader knows; EVadareduError with Qt's text for a picture a reader knows
// but cannot read.
bool ReadPictureWithQt(TStream& Stream, TDibGraphic& Target);

// Makes ReadPictureWithQt the fallback decoder of the picture-opening road.
void InstallQtFallbackDecoder();

}  // namespace tessarin
