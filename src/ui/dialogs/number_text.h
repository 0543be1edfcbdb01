// Numbers typed into dialog fields and prompts. A text that is not a number raises a conversion
// error naming the text, which the command's error display shows.
#pragma once

#include <QDoubleSpinBox>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessarin {

// A whole number: optional sign and decimal digits within 32 bits, blanks around allowed.
int32_t StrictTextToInt(const QString& Text);

// A decimal number whose separator may be a comma or a point (2,2 and 2.2 are both 2.2);
// group separators are not taken, so 2.500 is never read as 2500. None for any other text.
std::optional<double> DecimalTextValue(const QString& Text);
// The same, raising a conversion error naming the text where it is no number.
double DecimalTextToFloat(const QString& Text);

// A spin box for decimals that shows its value in the window's locale (decimal comma in German)
// and takes a typed comma or point alike.
class TDecimalSpinBox : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    double valueFromText(const QString& Text) const override;
    QValidator::State validate(QString& Text, int& Pos) const override;
};

}  // namespace tessarin
