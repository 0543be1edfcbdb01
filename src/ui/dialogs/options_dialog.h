// TOptionsDialog ("Optionen"): the options of the files the program writes and reads (JPEG
// quality, TIFF compression per kind of picture, PNG compression and interlacing, PDF rendering)
// and the print margins. It only
// shows and returns the values; the window keeps them and hands them to the save, open and
// print commands.
#pragma once

#include <QDialog>

#include "ui/settings/window_settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace tessarin {

class TOptionsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TOptionsDialog(const TFileOptions& Options, QWidget* Parent = nullptr);
    TFileOptions Options() const;

    QSpinBox* JpegQuality = nullptr;
    QComboBox* TiffColor = nullptr;
    QComboBox* TiffGrey = nullptr;
    QComboBox* TiffBlackWhite = nullptr;
    QComboBox* PngCompression = nullptr;
    QCheckBox* PngInterlaced = nullptr;
    QCheckBox* PnmBinary = nullptr;
    QSpinBox* PdfResolution = nullptr;
    QComboBox* PdfColorMode = nullptr;
    QDoubleSpinBox* MarginLeft = nullptr;
    QDoubleSpinBox* MarginTop = nullptr;
};

}  // namespace tessarin
