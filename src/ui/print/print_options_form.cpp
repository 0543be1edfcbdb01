/*
 * Builds the print options dialog, in which a row of radio buttons picks how the picture is fitted
 * to the page and two text fields, each paired with a TUpDown, hold the wanted width and height.
 * The fields and their controls are enabled only while a mode that uses them is checked, and
 * RBClick keeps them in step with the buttons. TUpDown keeps its own whole-number position, which
 * its arrows and valid typing both update. Callers read the chosen mode through GetPrintMode and
 * the sizes from the fields once the dialog is accepted.
 */
#include "ui/print/print_options_form.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tessarin {

// The arrows auto-repeat, so holding one keeps stepping. Only textEdited is connected, and Qt
// emits it for user typing but not for setText, so SetPosition writing into the field never comes
// back through FieldEdited.
TUpDown::TUpDown(QLineEdit* Associate, int Minimum, int Maximum, int Position, QWidget* Parent)
    : QWidget(Parent), FAssociate(Associate), FMinimum(Minimum), FMaximum(Maximum), FPosition(Position) {
    FUp = new QToolButton(this);
    FUp->setArrowType(Qt::UpArrow);
    FUp->setAutoRepeat(true);
    FDown = new QToolButton(this);
    FDown->setArrowType(Qt::DownArrow);
    FDown->setAutoRepeat(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FUp);
    layout->addWidget(FDown);
    connect(FUp, &QToolButton::clicked, this, &TUpDown::StepUp);
    connect(FDown, &QToolButton::clicked, this, &TUpDown::StepDown);
    connect(FAssociate, &QLineEdit::textEdited, this, &TUpDown::FieldEdited);
}

// Out-of-range values are clamped before they are written back. With bounds 1..24, StepUp at 24
// gives 25, which is clamped to 24, and the field is rewritten as "24".
void TUpDown::SetPosition(int Value) {
    FPosition = std::clamp(Value, FMinimum, FMaximum);
    FAssociate->setText(QString::number(FPosition));
}

// Text that is not a whole number, or that falls outside the bounds, leaves the position unchanged
// and the field as typed. For example, typing "30" keeps position 5, and the next arrow click
// writes "6" over it.
void TUpDown::FieldEdited(const QString& Text) {
    bool ok = false;
    int v = Text.trimmed().toInt(&ok);
    if (ok && v >= FMinimum && v <= FMaximum) FPosition = v;
}

// Copies the control's enabled state onto both arrow buttons whenever it changes.
void TUpDown::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::EnabledChange) {
        FUp->setEnabled(isEnabled());
        FDown->setEnabled(isEnabled());
    }
    QWidget::changeEvent(Event);
}

// All six radio buttons share this dialog as their parent, so Qt's auto-exclusivity lets only one
// of them be checked at a time.
TPrintOptionForm::TPrintOptionForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("PrintOptionForm"));
    setWindowTitle(QStringLiteral("Druckoptionen"));

    auto radio = [this](const char* Name, const QString& Caption) {
        auto* rb = new QRadioButton(Caption, this);
        rb->setObjectName(QString::fromLatin1(Name));
        connect(rb, &QRadioButton::clicked, this, &TPrintOptionForm::RBClick);
        return rb;
    };
    FullPageRB = radio("FullPageRB", QStringLiteral("Ganze Seite (Seitenverhältnis beachten)"));
    OriginalSizeRB = radio("OriginalSizeRB", QStringLiteral("Originalgröße (basierend auf der Grafikauflösung)"));
    StetchToPageRB = radio("StetchToPageRB", QStringLiteral("Auf Seite strecken (Seitenverhältnis ignorieren)"));
    SpecificWidthRB = radio("SpecificWidthRB", QStringLiteral("Spezifische Breite (Achtung Seitenverhältnis)"));
    SpecificHeightRB =
        radio("SpecificHeightRB", QStringLiteral("Spezifische Höhe (Berücksichtigung des Seitenverhältnisses)"));
    SpecificWidthAndHeightRB = radio("SpecificWidthAndHeightRB",
                                     QStringLiteral("Spezifische Breite und Höhe (Seitenverhältnis ignorieren)"));
    FullPageRB->setChecked(true);

    WidthLbl = new QLabel(QStringLiteral("Breite"), this);
    WidthFld = new QLineEdit(QStringLiteral("5"), this);
    WidthFld->setObjectName(QStringLiteral("WidthFld"));
    // The bounds are 1..24. The starting position of 5 matches the field's initial text "5", just
    // as the height's 3 matches "3".
    WidthUpDown = new TUpDown(WidthFld, 1, 24, 5, this);
    WidthLbl->setBuddy(WidthFld);
    HeightLbl = new QLabel(QStringLiteral("Höhe"), this);
    HeightFld = new QLineEdit(QStringLiteral("3"), this);
    HeightFld->setObjectName(QStringLiteral("HeightFld"));
    HeightUpDown = new TUpDown(HeightFld, 1, 24, 3, this);
    HeightLbl->setBuddy(HeightFld);
    // Each field is capped at the width of eight zeros in its font.
    for (QLineEdit* f : {WidthFld, HeightFld}) f->setMaximumWidth(f->fontMetrics().horizontalAdvance(QLatin1String("00000000")));

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* modes = new QVBoxLayout;
    for (QRadioButton* rb : {FullPageRB, OriginalSizeRB, StetchToPageRB, SpecificWidthRB, SpecificHeightRB,
                             SpecificWidthAndHeightRB})
        modes->addWidget(rb);

    auto* sizes = new QGridLayout;
    sizes->addWidget(WidthLbl, 0, 0);
    sizes->addWidget(WidthFld, 0, 1);
    sizes->addWidget(WidthUpDown, 0, 2);
    sizes->addWidget(HeightLbl, 1, 0);
    sizes->addWidget(HeightFld, 1, 1);
    sizes->addWidget(HeightUpDown, 1, 2);
    sizes->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);

    auto* main = new QVBoxLayout(this);
    main->addLayout(modes);
    main->addLayout(sizes);
    main->addLayout(buttons);
    // The dialog takes the layout's size and cannot be resized.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // The clicked signal fires only on user clicks and not on setChecked, so the initial state is
    // applied here. With full page checked, both size rows start disabled.
    RBClick();
}

// For example, specific width enables only the width row, specific height only the height row, and
// specific width and height enables both rows. Every other mode disables both.
void TPrintOptionForm::RBClick() {
    const bool width = SpecificWidthRB->isChecked() || SpecificWidthAndHeightRB->isChecked();
    const bool height = SpecificHeightRB->isChecked() || SpecificWidthAndHeightRB->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{WidthFld, WidthLbl, WidthUpDown}) w->setEnabled(width);
    for (QWidget* w : std::initializer_list<QWidget*>{HeightFld, HeightLbl, HeightUpDown}) w->setEnabled(height);
}

// The buttons are tested in dialog order, and the first checked one decides the mode.
TVadareduPrintMode TPrintOptionForm::GetPrintMode() const {
    if (FullPageRB->isChecked()) return pmFullPage;
    if (OriginalSizeRB->isChecked()) return pmOriginalSize;
    if (StetchToPageRB->isChecked()) return pmStretchToPage;
    if (SpecificWidthRB->isChecked()) return pmSpecificWidth;
    if (SpecificHeightRB->isChecked()) return pmSpecificHeight;
    if (SpecificWidthAndHeightRB->isChecked()) return pmSpecificWidthAndHeight;
    return pmFullPage;
}

}  // namespace tessarin
