/*
 * Builds the four-margin dialog from the shared form helpers: NewNumberField makes each labelled
 * edit with start text 0, NewFormButtons makes the OK and Abbrechen buttons, and FinishForm is
 * handed those buttons and the main layout to complete the dialog. The caller reads the four edits
 * once the dialog has been accepted.
 */
#include "ui/dialogs/crop_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/dialogs/parameter_form.h"

namespace tessarin {

TCropForm::TCropForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("CropForm"));
    setWindowTitle(QStringLiteral("Ränder beschneiden"));

    auto* fields = new QGridLayout;
    auto field = [this, fields](const char* Name, const QString& Caption, int Row, int Column) {
        QLabel* label = nullptr;
        // label is an out parameter that NewNumberField fills; each pair then takes grid columns
        // 2*Column and 2*Column+1.
        QLineEdit* edit = NewNumberField(*this, Name, Caption, QStringLiteral("0"), label);
        fields->addWidget(label, Row, Column * 2);
        fields->addWidget(edit, Row, Column * 2 + 1);
        return edit;
    };
    LeftFld = field("LeftFld", QStringLiteral("&Links"), 0, 0);
    TopFld = field("TopFld", QStringLiteral("&Oben"), 0, 1);
    RightFld = field("RightFld", QStringLiteral("&Rechts"), 1, 0);
    BottomFld = field("BottomFld", QStringLiteral("&Unten"), 1, 1);
    fields->setHorizontalSpacing(12);

    const TFormButtons buttons = NewFormButtons(*this, QStringLiteral("OK"), QStringLiteral("Abbrechen"));
    OkBtn = buttons.Ok;
    CancelBtn = buttons.Cancel;
    auto* main = new QVBoxLayout(this);
    main->addLayout(fields);
    FinishForm(*this, buttons, main);
}

}  // namespace tessarin
