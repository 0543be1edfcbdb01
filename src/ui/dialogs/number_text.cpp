/*
 * Converts typed text to numbers: strict 32-bit integers, and decimals written with a comma or a
 * point. TDecimalSpinBox strips its prefix and suffix, then hands the rest to DecimalTextValue for
 * both parsing and validation.
 */
#include "ui/dialogs/number_text.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tessarin {

namespace {

// Marked noreturn so that DecimalTextToFloat may dereference the optional right after calling it.
[[noreturn]] void NotAFloat(const QString& Text) {
    throw std::runtime_error(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(Text).toStdString());
}

}  // namespace

int32_t StrictTextToInt(const QString& Text) {
    const QString t = Text.trimmed();
    bool ok = !t.isEmpty();
    // Only digits and one leading sign pass. A sign alone ("-" or "+") fails, because a sign needs
    // the text to be longer than one character.
    for (qsizetype i = 0; ok && i < t.size(); ++i) {
        const QChar c = t[i];
        ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
             (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && t.size() > 1);
    }
    qlonglong value = 0;
    if (ok) value = t.toLongLong(&ok);
    // A value that toLongLong accepts but that lies outside 32 bits, such as 2147483648, also
    // throws; the message names the untrimmed text.
    if (!ok || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw std::runtime_error(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(Text).toStdString());
    return int32_t(value);
}

std::optional<double> DecimalTextValue(const QString& Text) {
    QString t = Text.trimmed();
    // Commas become points before parsing, so "1,234.5" turns into "1.234.5" and is rejected
    // rather than read as a grouped number.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(t, &ok);
    // Infinities and NaN count as no number.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

double DecimalTextToFloat(const QString& Text) {
    const std::optional<double> value = DecimalTextValue(Text);
    if (!value) NotAFloat(Text);
    return *value;
}

namespace {

// The number of a spin box's text, without its prefix and suffix (" mm").
QString Bare(const QDoubleSpinBox& Box, QString Text) {
    if (!Box.prefix().isEmpty() && Text.startsWith(Box.prefix())) Text.remove(0, Box.prefix().size());
    if (!Box.suffix().isEmpty() && Text.endsWith(Box.suffix())) Text.chop(Box.suffix().size());
    return Text.trimmed();
}

}  // namespace

double TDecimalSpinBox::valueFromText(const QString& Text) const {
    // Text that cannot be parsed keeps the box's current value.
    return DecimalTextValue(Bare(*this, Text)).value_or(value());
}

QValidator::State TDecimalSpinBox::validate(QString& Text, int&) const {
    const QString t = Bare(*this, Text);
    if (t.isEmpty() || t == QLatin1String("-")) return QValidator::Intermediate;
    const std::optional<double> v = DecimalTextValue(t);
    // A number still being typed ("1," or "1.").
    if (!v)
        return (t.endsWith(QLatin1Char(',')) || t.endsWith(QLatin1Char('.'))) && DecimalTextValue(t.chopped(1))
                   ? QValidator::Intermediate
                   : QValidator::Invalid;
    // A value out of range is Intermediate, not Invalid. With a range of 0 to 100, typing "150"
    // stays editable instead of the keystroke being refused.
    return *v >= minimum() && *v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

}  // namespace tessarin
