// The parts every parameter dialog of the picture commands shares: a labelled number field, the
// OK and cancel buttons in a row on the right, and a fixed size that shows the whole caption.
#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tessarin {

// A narrow line edit named Name with Text, and its label with Caption as buddy (returned in Label).
QLineEdit* NewNumberField(QDialog& Form, const char* Name, const QString& Caption, const QString& Text, QLabel*& Label);

// OK (the default button) accepts, cancel rejects; named "OkBtn" and "CancelBtn".
struct TFormButtons {
    QPushButton* Ok = nullptr;
    QPushButton* Cancel = nullptr;
};
TFormButtons NewFormButtons(QDialog& Form, const QString& OkText, const QString& CancelText);

// The form's main layout with the buttons' row at its end, at a fixed size wide enough for the
// caption.
QVBoxLayout* FinishForm(QDialog& Form, const TFormButtons& Buttons, QVBoxLayout* Main);

}  // namespace tessarin
