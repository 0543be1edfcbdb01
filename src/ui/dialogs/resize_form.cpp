/*
 * Builds the resize dialog: width and height fields, an aspect-ratio switch and interpolation
 * settings. With the aspect switch on, leaving one size field rewrites the other from it and
 * AspectFactor. A non-number in the field raises a conversion error, which FDialogs.RunGuarded
 * shows as a message.
 */
#include "ui/dialogs/resize_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

#include "ui/dialogs/number_text.h"
#include "ui/dialogs/parameter_form.h"

namespace tessarin {

namespace {

// Rounded to the nearest whole number, ties to even.
QString RoundedText(float Value) { return QString::number(qlonglong(std::nearbyint(Value))); }

}  // namespace

// FDialogs gets the form as its owner, so without a provider its messages appear over this dialog.
TResizeForm::TResizeForm(QWidget* Parent) : QDialog(Parent), FDialogs(this) {
    setObjectName(QStringLiteral("ResizeForm"));
    setWindowTitle(QStringLiteral("Vergrößen"));

    // Both fields start at 100; each field's label is returned through the last argument.
    WidthFld = NewNumberField(*this, "WidthFld", QStringLiteral("&Breite"), QStringLiteral("100"), WidthLbl);
    HeightFld = NewNumberField(*this, "HeightFld", QStringLiteral("&Höhe"), QStringLiteral("100"), HeightLbl);
    Aspectratio = new QCheckBox(QStringLiteral("Seitenverhälnis beachten"), this);
    Aspectratio->setObjectName(QStringLiteral("Aspectratio"));
    Aspectratio->setChecked(true);
    InterpolatedCB = new QCheckBox(QStringLiteral("&Interpoliert"), this);
    InterpolatedCB->setObjectName(QStringLiteral("InterpolatedCB"));

    FilterCB = new QComboBox(this);
    FilterCB->setObjectName(QStringLiteral("FilterCB"));
    FilterCB->addItems({QStringLiteral("Triangle"), QStringLiteral("Hermite"), QStringLiteral("Bell"),
                        QStringLiteral("B-Spline"), QStringLiteral("Lanczos3"), QStringLiteral("Mitchell")});
    FilterLbl = new QLabel(QStringLiteral("&Filter"), this);
    FilterLbl->setBuddy(FilterCB);
    DestFormatCB = new QComboBox(this);
    DestFormatCB->setObjectName(QStringLiteral("DestFormatCB"));
    // In TImageFormat order: the item index is the format.
    DestFormatCB->addItems({QStringLiteral("Schwarz / Weiss"), QStringLiteral("16 Graustuffen "),
                            QStringLiteral("256 Graustuffen"), QStringLiteral("16 Farben"), QStringLiteral("256 Farben"),
                            QStringLiteral("Echtfarben")});
    DestFormatLbl = new QLabel(QStringLiteral("&Ziel Format"), this);
    DestFormatLbl->setBuddy(DestFormatCB);

    const TFormButtons buttons = NewFormButtons(*this, QStringLiteral("&OK"), QStringLiteral("&Abbruch"));
    OkBtn = buttons.Ok;
    CancelBtn = buttons.Cancel;

    auto* grid = new QGridLayout;
    grid->addWidget(WidthLbl, 0, 0);
    grid->addWidget(WidthFld, 0, 1);
    grid->addWidget(HeightLbl, 1, 0);
    grid->addWidget(HeightFld, 1, 1);
    grid->addWidget(Aspectratio, 2, 0, 1, 2);
    grid->addWidget(InterpolatedCB, 3, 0, 1, 2);
    grid->addWidget(FilterLbl, 4, 0);
    grid->addWidget(FilterCB, 4, 1);
    grid->addWidget(DestFormatLbl, 5, 0);
    grid->addWidget(DestFormatCB, 5, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    FinishForm(*this, buttons, main);

    // clicked fires only for user clicks, not for setChecked. Code that checks the box must
    // therefore call InterpolatedCBClick itself to update the enabled state.
    connect(InterpolatedCB, &QCheckBox::clicked, this, &TResizeForm::InterpolatedCBClick);
    // editingFinished fires on Enter or when the field loses focus.
    connect(WidthFld, &QLineEdit::editingFinished, this, [this] { FDialogs.RunGuarded([this] { WidthFldExit(); }); });
    connect(HeightFld, &QLineEdit::editingFinished, this, [this] { FDialogs.RunGuarded([this] { HeightFldExit(); }); });

    FilterCB->setCurrentIndex(0);
    // Sets the initial enabled state: the box starts unchecked, so the filter and target format
    // start disabled.
    InterpolatedCBClick();
}

void TResizeForm::InterpolatedCBClick() {
    const bool on = InterpolatedCB->isChecked();
    // The filter and target-format controls and their labels are enabled exactly when the box is
    // checked.
    for (QWidget* w : std::initializer_list<QWidget*>{FilterCB, FilterLbl, DestFormatCB, DestFormatLbl})
        w->setEnabled(on);
}

void TResizeForm::WidthFldExit() {
    if (!Aspectratio->isChecked()) return;
    // Height is width / AspectFactor, with ties rounded to even. Width 300 with factor 1.5 gives
    // 200; width 5 with factor 2 gives 2.5, which rounds to 2.
    HeightFld->setText(RoundedText(float(StrictTextToInt(WidthFld->text())) / AspectFactor));
}

void TResizeForm::HeightFldExit() {
    if (!Aspectratio->isChecked()) return;
    // The inverse: height 200 with factor 1.5 gives width 300. Text that is not a whole number
    // throws from StrictTextToInt before either field changes.
    WidthFld->setText(RoundedText(float(StrictTextToInt(HeightFld->text())) * AspectFactor));
}

}  // namespace tessarin
