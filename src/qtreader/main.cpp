// tessarin-qtreader: Qt's image readers in a process of their own, for the command line tool,
// which so starts without loading QtGui and everything it brings. Reads a picture file on
// standard input and writes it as a packed DIB on standard output.
//   exit 0: decoded; 3: no reader knows the content; 1: a reader knows it but failed (the reason
//   on standard error).
#include <cstdio>
#include <exception>
#include <iostream>
#include <vector>

#include "image/dib_graphic.h"
#include "image/stream.h"
#include "qimage/qt_picture_reader.h"

int main() {
    try {
        // Qt's warnings while reading say what the error text says: kept off standard error.
        tessarin::InstallQtFallbackDecoder();
        std::vector<uint8_t> input;
        for (size_t got = 0;; input.resize(got)) {
            input.resize(got + (size_t(1) << 20));
            const size_t n = std::fread(input.data() + got, 1, input.size() - got, stdin);
            got += n;
            if (n == 0) {
                input.resize(got);
                break;
            }
        }
        tessarin::TMemoryStream stream(std::move(input));
        tessarin::TDibGraphic picture;
        if (!tessarin::ReadPictureWithQt(stream, picture)) return 3;
        const tessarin::TDibHandle dib = picture.AsDibHandle();
        if (std::fwrite(dib.data(), 1, dib.size(), stdout) != dib.size() || std::fflush(stdout) != 0) return 1;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
