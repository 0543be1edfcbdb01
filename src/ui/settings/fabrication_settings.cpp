/*
 * Reads and writes the fabrication settings in the program's INI file through QSettings. Loading
 * starts from the struct's defaults. A key replaces its field only when it holds a readable value
 * in range; otherwise each field falls back as its reader decides. Saving writes every key and
 * flushes at once.
 */
#include "ui/settings/fabrication_settings.h"

#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace tessarin {

// The window settings live in this same file.
QString FabricationSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tessarin/tessarin.ini");
}

TFabricationSettings LoadFabricationSettings() {
    TFabricationSettings value;
    QSettings file(FabricationSettingsFile(), QSettings::IniFormat);
    bool ok = false;
    // A missing, non-numeric, infinite or negative bridge keeps the default.
    const double minimum = file.value(QStringLiteral("Lochbild/Mindeststeg")).toDouble(&ok);
    if (ok && std::isfinite(minimum) && minimum >= 0) value.MinimumBridge = minimum;
    // Only the exact luminance word selects luminance; any other text, or none, keeps the default.
    if (file.value(QStringLiteral("Lochbild/Helligkeit")).toString() == QLatin1String("Luminanz"))
        value.Brightness = TBrightnessSource::bsLuminance;
    // A length that is unreadable, or outside 0..kMaxMarginMillimetres, becomes 0 rather than
    // keeping a default.
    const auto millimetres = [&](const QString& Key) {
        bool read = false;
        const double mm = file.value(Key).toDouble(&read);
        return read && std::isfinite(mm) && mm >= 0 && mm <= kMaxMarginMillimetres ? mm : 0.0;
    };
    // A panel count that is unreadable, or outside 1..kMaxPanels, becomes 1.
    const auto panels = [&](const QString& Key) {
        bool read = false;
        const int n = file.value(Key).toInt(&read);
        return read && n >= 1 && n <= kMaxPanels ? n : 1;
    };
    // The one stored margin is copied to every side.
    value.Sheet.Margin.fill(millimetres(QStringLiteral("Blech/Rand")));
    value.Sheet.Seam = millimetres(QStringLiteral("Blech/Fuge"));
    value.Sheet.Outline = file.value(QStringLiteral("Blech/Umriss")).toBool();
    value.Sheet.CornerOrigin = file.value(QStringLiteral("Blech/NullpunktLinksUnten")).toBool();
    value.Sheet.Columns = panels(QStringLiteral("Blech/TafelnQuer"));
    value.Sheet.Rows = panels(QStringLiteral("Blech/TafelnHoch"));
    value.LargestPanelWidth = millimetres(QStringLiteral("Blech/GroessteTafelBreite"));
    value.LargestPanelHeight = millimetres(QStringLiteral("Blech/GroessteTafelHoehe"));
    return value;
}

void SaveFabricationSettings(const TFabricationSettings& Value) {
    QSettings file(FabricationSettingsFile(), QSettings::IniFormat);
    file.setValue(QStringLiteral("Lochbild/Mindeststeg"), Value.MinimumBridge);
    file.setValue(QStringLiteral("Lochbild/Helligkeit"), Value.Brightness == TBrightnessSource::bsLuminance
                                                             ? QStringLiteral("Luminanz")
                                                             : QStringLiteral("Farbcode"));
    // Only the first side's margin is written; loading spreads it to all sides again.
    file.setValue(QStringLiteral("Blech/Rand"), Value.Sheet.Margin[0]);
    // A seam that is not set is written as 0.
    file.setValue(QStringLiteral("Blech/Fuge"), Value.Sheet.Seam.value_or(0.0));
    file.setValue(QStringLiteral("Blech/Umriss"), Value.Sheet.Outline);
    file.setValue(QStringLiteral("Blech/NullpunktLinksUnten"), Value.Sheet.CornerOrigin);
    file.setValue(QStringLiteral("Blech/TafelnQuer"), Value.Sheet.Columns);
    file.setValue(QStringLiteral("Blech/TafelnHoch"), Value.Sheet.Rows);
    file.setValue(QStringLiteral("Blech/GroessteTafelBreite"), Value.LargestPanelWidth);
    file.setValue(QStringLiteral("Blech/GroessteTafelHoehe"), Value.LargestPanelHeight);
    // Writes to disk now rather than when the object is destroyed.
    file.sync();
}

}  // namespace tessarin
