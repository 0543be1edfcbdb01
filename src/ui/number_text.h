// Numbers typed into dialog fields and prompts. A text that is not a number raises a conversion
// error naming the text, which the command's error display shows.
#pragma once

#include <QString>

#include <cstdint>

namespace tessarin {

// A whole number: optional sign and decimal digits within 32 bits, blanks around allowed.
int32_t StrictTextToInt(const QString& Text);

// A number typed in the user's locale (decimal comma in German).
double LocaleTextToFloat(const QString& Text);

// A decimal number whose separator may be a comma or a point (2,2 and 2.2 are both 2.2);
// group separators are not taken, so 2.500 is never read as 2500.
double DecimalTextToFloat(const QString& Text);

}  // namespace tessarin
