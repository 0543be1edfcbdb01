// TCropForm: the margins "Ränder abschneiden" cuts off, in pixels at each side.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tessarin {

class TCropForm : public QDialog {
    Q_OBJECT

public:
    explicit TCropForm(QWidget* Parent = nullptr);

    QLineEdit* LeftFld = nullptr;
    QLineEdit* TopFld = nullptr;
    QLineEdit* RightFld = nullptr;
    QLineEdit* BottomFld = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

}  // namespace tessarin
