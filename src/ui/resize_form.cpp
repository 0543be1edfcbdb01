/*
 * Builds the resize dialog, which holds width and height fields, an aspect-ratio check box, and an
 * interpolation check box that unlocks the filter and target-format choices. When a size field is
 * left while the aspect-ratio box is checked, the other field is recomputed through AspectFactor,
 * so the two sizes keep the picture's proportions. The caller reads the fields and combo boxes
 * once the dialog is accepted.
 */
#include "ui/resize_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs.h"

#include <cmath>

#include "ui/number_text.h"

namespace tessarin {

namespace {

// Rounded to the nearest whole number, ties to even.
QString RoundedText(float Value) { return QString::number(qlonglong(std::nearbyint(Value))); }

}  // namespace

TResizeForm::TResizeForm(QWidget* Parent) : QDialog(Parent), FDialogs(this) {
    setObjectName(QStringLiteral("ResizeForm"));
    setWindowTitle(QStringLiteral("Vergrößen"));

    // Makes a size field preset to "100", at most ten zeros wide, and gives it a buddy label, so
    // the label's & mnemonic moves focus to the field.
    auto field = [this](const char* Name, const QString& Caption, QLabel*& Label) {
        auto* edit = new QLineEdit(QStringLiteral("100"), this);
        edit->setObjectName(QString::fromLatin1(Name));
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QLatin1String("0000000000")));
        Label = new QLabel(Caption, this);
        Label->setBuddy(edit);
        return edit;
    };
    WidthFld = field("WidthFld", QStringLiteral("&Breite"), WidthLbl);
    HeightFld = field("HeightFld", QStringLiteral("&Höhe"), HeightLbl);
    Aspectratio = new QCheckBox(QStringLiteral("Seitenverhälnis beachten"), this);
    Aspectratio->setObjectName(QStringLiteral("Aspectratio"));
    // Linking the sizes is on by default, while interpolation starts off.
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

    OkBtn = new QPushButton(QStringLiteral("&OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Abbruch"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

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
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);
    ReserveCaptionWidth(main, this);

    connect(InterpolatedCB, &QCheckBox::clicked, this, &TResizeForm::InterpolatedCBClick);
    // editingFinished fires on Return or when the field loses focus. The exit handlers run inside
    // FDialogs.RunGuarded rather than being called straight from the signal.
    connect(WidthFld, &QLineEdit::editingFinished, this, [this] { FDialogs.RunGuarded([this] { WidthFldExit(); }); });
    connect(HeightFld, &QLineEdit::editingFinished, this, [this] { FDialogs.RunGuarded([this] { HeightFldExit(); }); });

    // Triangle is selected first. The call that follows disables the filter and target-format
    // controls, because interpolation starts unchecked.
    FilterCB->setCurrentIndex(0);
    InterpolatedCBClick();
}

void TResizeForm::InterpolatedCBClick() {
    const bool on = InterpolatedCB->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{FilterCB, FilterLbl, DestFormatCB, DestFormatLbl})
        w->setEnabled(on);
}

// Height is the width divided by AspectFactor, rounded. With AspectFactor 1.5, a width of 300
// gives a height of 200. With a factor of 2, a width of 5 gives 2.5, which rounds to 2. When the
// box is unchecked, nothing changes.
void TResizeForm::WidthFldExit() {
    if (!Aspectratio->isChecked()) return;
    HeightFld->setText(RoundedText(float(StrictTextToInt(WidthFld->text())) / AspectFactor));
}

// The inverse of WidthFldExit, multiplying instead of dividing. With AspectFactor 1.5, a height of
// 200 gives a width of 300.
void TResizeForm::HeightFldExit() {
    if (!Aspectratio->isChecked()) return;
    WidthFld->setText(RoundedText(float(StrictTextToInt(HeightFld->text())) * AspectFactor));
}

}  // namespace tessarin
