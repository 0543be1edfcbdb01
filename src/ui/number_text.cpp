/*
 * Converts typed text to numbers. Blanks around the text are trimmed first, and any text that is
 * not a valid finite number raises std::runtime_error with a German message quoting the text as
 * given.
 */
#include "ui/number_text.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tessarin {

namespace {

[[noreturn]] void NotAFloat(const QString& Text) {
    throw std::runtime_error(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(Text).toStdString());
}

}  // namespace

int32_t StrictTextToInt(const QString& Text) {
    const QString t = Text.trimmed();
    bool ok = !t.isEmpty();
    // A sign is accepted only as the first of at least two characters, so "-" or "+" alone fails
    // and "+12" gives 12.
    for (qsizetype i = 0; ok && i < t.size(); ++i) {
        const QChar c = t[i];
        ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
             (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && t.size() > 1);
    }
    qlonglong value = 0;
    if (ok) value = t.toLongLong(&ok);
    // Range check after parsing: "3000000000" parses as qlonglong but is refused as beyond 32
    // bits.
    if (!ok || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw std::runtime_error(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(Text).toStdString());
    return int32_t(value);
}

double LocaleTextToFloat(const QString& Text) {
    bool ok = false;
    const double value = QLocale().toDouble(Text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) NotAFloat(Text);
    return value;
}

double DecimalTextToFloat(const QString& Text) {
    QString t = Text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(t, &ok);
    if (!ok || !std::isfinite(value)) NotAFloat(Text);
    return value;
}

}  // namespace tessarin
