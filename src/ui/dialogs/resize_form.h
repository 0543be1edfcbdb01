// TResizeForm: the new size of "&Größe verändern", kept in the picture's aspect ratio on request,
// and the interpolation filter and target format of an interpolated resize.
#pragma once

#include <QDialog>

#include "ui/dialogs/dialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessarin {

class TResizeForm : public QDialog {
    Q_OBJECT

public:
    explicit TResizeForm(QWidget* Parent = nullptr);

    // Where a number that cannot be read on leaving a field is reported.
    void SetDialogsProvider(std::function<IDialogs&()> Provider) { FDialogs.SetProvider(std::move(Provider)); }

    QLabel* WidthLbl = nullptr;
    QLineEdit* WidthFld = nullptr;
    QLabel* HeightLbl = nullptr;
    QLineEdit* HeightFld = nullptr;
    QCheckBox* Aspectratio = nullptr;
    QCheckBox* InterpolatedCB = nullptr;
    QLabel* FilterLbl = nullptr;
    QComboBox* FilterCB = nullptr;
    QLabel* DestFormatLbl = nullptr;
    QComboBox* DestFormatCB = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    // Width / height of the picture, in single precision.
    float AspectFactor = 1.0f;

public slots:
    // The filter and the target format count only for an interpolated resize.
    void InterpolatedCBClick();
    // Leaving a size field keeps the other one in the aspect ratio; a text that is not a whole
    // number raises a conversion error.
    void WidthFldExit();
    void HeightFldExit();

private:
    TDialogsSource FDialogs;
};

}  // namespace tessarin
