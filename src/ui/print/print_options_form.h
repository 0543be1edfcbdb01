// TPrintOptionForm: the print options dialog, the page-fit mode and the wanted size in inches.
#pragma once

#include <QDialog>
#include <QWidget>

#include "print/graphic_printer.h"
#include "ui/dialogs/number_text.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tessarin {

// An up-down control tied to a text field: the arrows step a whole-number position within its
// bounds and write it into the field; a whole number typed into the field moves the position.
class TUpDown : public QWidget {
    Q_OBJECT

public:
    TUpDown(QLineEdit* Associate, int Minimum, int Maximum, int Position, QWidget* Parent = nullptr);
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    int Minimum() const { return FMinimum; }
    int Maximum() const { return FMaximum; }
    void StepUp() { SetPosition(FPosition + 1); }
    void StepDown() { SetPosition(FPosition - 1); }

protected:
    void changeEvent(QEvent* Event) override;

private:
    void FieldEdited(const QString& Text);
    QLineEdit* FAssociate;
    QToolButton* FUp;
    QToolButton* FDown;
    int FMinimum;
    int FMaximum;
    int FPosition;
};

class TPrintOptionForm : public QDialog {
    Q_OBJECT

public:
    explicit TPrintOptionForm(QWidget* Parent = nullptr);

    // The checked button's mode; none checked gives full page.
    TVadareduPrintMode GetPrintMode() const;

    QRadioButton* FullPageRB = nullptr;
    QRadioButton* OriginalSizeRB = nullptr;
    QRadioButton* StetchToPageRB = nullptr;
    QRadioButton* SpecificWidthRB = nullptr;
    QRadioButton* SpecificHeightRB = nullptr;
    QRadioButton* SpecificWidthAndHeightRB = nullptr;
    QLabel* WidthLbl = nullptr;
    QLineEdit* WidthFld = nullptr;
    TUpDown* WidthUpDown = nullptr;
    QLabel* HeightLbl = nullptr;
    QLineEdit* HeightFld = nullptr;
    TUpDown* HeightUpDown = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

public slots:
    // The size fields are enabled exactly while a mode that uses them is checked.
    void RBClick();
};

}  // namespace tessarin
