// TFormatConversionForm: the target pixel format of "F&ormat Umwandlung", with dithering and an
// optimised palette.
#pragma once

#include <QDialog>

#include "image/pixel_types.h"

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace tessarin {

class TFormatConversionForm : public QDialog {
    Q_OBJECT

public:
    explicit TFormatConversionForm(QWidget* Parent = nullptr);

    // Disables the button of the picture's current format, so it cannot be chosen.
    void SetSourceFormat(TImageFormat Value);
    // The first checked button; true colour when none is.
    TImageFormat GetDestFormat() const;
    QRadioButton* FormatButton(TImageFormat Format) const;

    QRadioButton* BlackWhiteRB = nullptr;
    QRadioButton* Gray16RB = nullptr;
    QRadioButton* Gray256RB = nullptr;
    QRadioButton* Color16RB = nullptr;
    QRadioButton* Color256RB = nullptr;
    QRadioButton* TrueColorRB = nullptr;
    QCheckBox* DitherCB = nullptr;
    QCheckBox* QuantizeCB = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

}  // namespace tessarin
