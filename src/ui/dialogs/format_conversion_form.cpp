/*
 * Builds the dialog that picks a target pixel format for a picture, with dithering and quantising
 * switches. FormatButton maps each TImageFormat to its radio button. SetSourceFormat uses it to
 * grey out the picture's present format before the dialog runs, and GetDestFormat uses it
 * afterwards to read the choice back.
 */
#include "ui/dialogs/format_conversion_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/dialogs/parameter_form.h"

namespace tessarin {

TFormatConversionForm::TFormatConversionForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FormatConversionForm"));
    setWindowTitle(QStringLiteral("Format Konvertierung"));

    auto* formats = new QGroupBox(this);
    auto* formatLayout = new QVBoxLayout(formats);
    // All six radio buttons share the group box as parent, so Qt makes them exclusive of one
    // another; the layout stacks them in creation order.
    auto radio = [formats, formatLayout](const char* Name, const QString& Caption) {
        auto* rb = new QRadioButton(Caption, formats);
        rb->setObjectName(QString::fromLatin1(Name));
        formatLayout->addWidget(rb);
        return rb;
    };
    BlackWhiteRB = radio("BlackWhiteRB", QStringLiteral("&Schwarz Weis"));
    Gray16RB = radio("Gray16RB", QStringLiteral("16 &Graustufen"));
    Gray256RB = radio("Gray256RB", QStringLiteral("256 G&raustufen"));
    Color16RB = radio("Color16RB", QStringLiteral("16 &Farben"));
    Color256RB = radio("Color256RB", QStringLiteral("256 F&arben"));
    TrueColorRB = radio("TrueColorRB", QStringLiteral("&Echtfarben"));

    DitherCB = new QCheckBox(QStringLiteral("Floyd-Steinberg-&Rasterung"), this);
    DitherCB->setObjectName(QStringLiteral("DitherCB"));
    QuantizeCB = new QCheckBox(QStringLiteral("&Quantisieren"), this);
    QuantizeCB->setObjectName(QStringLiteral("QuantizeCB"));

    // FinishForm comes after the check boxes are in the main layout, because it appends the button
    // row at the end and then fixes the size.
    const TFormButtons buttons = NewFormButtons(*this, QStringLiteral("&OK"), QStringLiteral("&Abbruch"));
    OkBtn = buttons.Ok;
    CancelBtn = buttons.Cancel;
    auto* main = new QVBoxLayout(this);
    main->addWidget(formats);
    main->addWidget(DitherCB);
    main->addWidget(QuantizeCB);
    FinishForm(*this, buttons, main);
}

QRadioButton* TFormatConversionForm::FormatButton(TImageFormat Format) const {
    switch (Format) {
        case ifBlackWhite: return BlackWhiteRB;
        case ifGray16: return Gray16RB;
        case ifGray256: return Gray256RB;
        case ifColor16: return Color16RB;
        case ifColor256: return Color256RB;
        case ifTrueColor: return TrueColorRB;
    }
    // Reached only for a value outside the six formats, in which case SetSourceFormat disables
    // nothing.
    return nullptr;
}

void TFormatConversionForm::SetSourceFormat(TImageFormat Value) {
    if (QRadioButton* rb = FormatButton(Value)) rb->setEnabled(false);
}

TImageFormat TFormatConversionForm::GetDestFormat() const {
    // True colour is not tested here. It is the answer whenever none of these five is checked,
    // including when no button is checked at all.
    for (TImageFormat f : {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256})
        if (FormatButton(f)->isChecked()) return f;
    return ifTrueColor;
}

}  // namespace tessarin
