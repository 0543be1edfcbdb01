/*
 * Builds the margin dialog by hand: four line edits for left, top, right and bottom, each starting
 * at 0 and paired with a label in a two-by-two grid, above a right-aligned OK and Abbrechen row.
 * OK accepts and Abbrechen rejects the dialog; the caller reads the edits after exec returns.
 */
#include "ui/crop_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs.h"

namespace tessarin {

TCropForm::TCropForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("CropForm"));
    setWindowTitle(QStringLiteral("Ränder beschneiden"));

    auto* fields = new QGridLayout;
    // Each call makes one edit and its label, with the label as the edit's buddy so the ampersand
    // letter in the caption moves focus to the edit. Column counts field pairs, so a pair takes
    // grid columns 2*Column and 2*Column+1; Column 1 lands in columns 2 and 3.
    auto field = [this, fields](const char* Name, const QString& Caption, int Row, int Column) {
        auto* edit = new QLineEdit(QStringLiteral("0"), this);
        edit->setObjectName(QString::fromLatin1(Name));
        // Caps the edit at the width of ten zero digits in its own font.
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QLatin1String("0000000000")));
        auto* label = new QLabel(Caption, this);
        label->setBuddy(edit);
        fields->addWidget(label, Row, Column * 2);
        fields->addWidget(edit, Row, Column * 2 + 1);
        return edit;
    };
    LeftFld = field("LeftFld", QStringLiteral("&Links"), 0, 0);
    TopFld = field("TopFld", QStringLiteral("&Oben"), 0, 1);
    RightFld = field("RightFld", QStringLiteral("&Rechts"), 1, 0);
    BottomFld = field("BottomFld", QStringLiteral("&Unten"), 1, 1);
    fields->setHorizontalSpacing(12);

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);

    auto* main = new QVBoxLayout(this);
    main->addLayout(fields);
    main->addLayout(buttons);
    // A fixed size constraint holds the dialog at its layout's size hint, so the user cannot
    // resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    // Adds a strut to the main layout so the dialog is at least wide enough for its title in bold.
    ReserveCaptionWidth(main, this);
}

}  // namespace tessarin
