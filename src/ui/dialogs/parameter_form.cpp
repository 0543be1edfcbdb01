/*
 * Helpers that give the parameter dialogs a shared layout. NewNumberField and NewFormButtons
 * create widgets owned by the form, and FinishForm, called last, appends the buttons and fixes the
 * size.
 */
#include "ui/dialogs/parameter_form.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/dialogs.h"

namespace tessarin {

QLineEdit* NewNumberField(QDialog& Form, const char* Name, const QString& Caption, const QString& Text, QLabel*& Label) {
    auto* edit = new QLineEdit(Text, &Form);
    edit->setObjectName(QString::fromLatin1(Name));
    // Wide enough for ten digits in the field's own font.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QLatin1String("0000000000")));
    Label = new QLabel(Caption, &Form);
    // As the buddy, the edit receives focus when the label's & mnemonic is used.
    Label->setBuddy(edit);
    return edit;
}

TFormButtons NewFormButtons(QDialog& Form, const QString& OkText, const QString& CancelText) {
    TFormButtons b;
    b.Ok = new QPushButton(OkText, &Form);
    b.Ok->setObjectName(QStringLiteral("OkBtn"));
    // As the default button, OK is pressed by Enter anywhere in the form.
    b.Ok->setDefault(true);
    b.Cancel = new QPushButton(CancelText, &Form);
    b.Cancel->setObjectName(QStringLiteral("CancelBtn"));
    QObject::connect(b.Ok, &QPushButton::clicked, &Form, &QDialog::accept);
    QObject::connect(b.Cancel, &QPushButton::clicked, &Form, &QDialog::reject);
    return b;
}

QVBoxLayout* FinishForm(QDialog& Form, const TFormButtons& Buttons, QVBoxLayout* Main) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Buttons.Ok);
    row->addWidget(Buttons.Cancel);
    Main->addLayout(row);
    // ReserveCaptionWidth works on a fixed-size dialog, so the size constraint is set before it is
    // called.
    Main->setSizeConstraint(QLayout::SetFixedSize);
    ReserveCaptionWidth(Main, &Form);
    return Main;
}

}  // namespace tessarin
