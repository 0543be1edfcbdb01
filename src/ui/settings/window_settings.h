// The window's settings kept between runs in the program's one settings file (beside the
// fabrication settings): window place and size, zoom mode, the folders used last and the file
// options of "Optionen ...". A value missing, of the wrong kind or out of range falls back to its
// default; a file that cannot be read at all gives the defaults and a note.
#pragma once

#include <QByteArray>
#include <QString>

#include "formats/save_options.h"

namespace tessarin {

struct TFileOptions {
    TSaveOptions Save;
    int PdfRenderDPI = 300;
    int PdfColorMode = 2;        // a TPdfColorConversion: 0 black and white, 1 grey, 2 colour
    double PrintMarginLeft = 0;  // mm from the paper edge
    double PrintMarginTop = 0;
};

struct TWindowSettings {
    QByteArray Geometry;
    int ZoomMode = -1;  // a TZoomMode; -1: the program's default
    QString OpenFolder;
    QString SaveFolder;
    TFileOptions Options;
};

struct TLoadedWindowSettings {
    TWindowSettings Value;
    // Empty, or what was wrong with the file ("... ignoriert"), for the status bar.
    QString Note;
};

TLoadedWindowSettings LoadWindowSettings();
void SaveWindowSettings(const TWindowSettings& Value);

}  // namespace tessarin
