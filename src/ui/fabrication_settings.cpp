/*
 * Reads and writes the minimum bridge and the brightness source in an INI file under the user's
 * config folder. Loading starts from the struct's defaults and replaces each one only when the
 * stored value passes its check. Saving writes both keys and flushes the file at once.
 */
#include "ui/fabrication_settings.h"

#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace tessarin {

QString FabricationSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tessarin/tessarin.ini");
}

TFabricationSettings LoadFabricationSettings() {
    TFabricationSettings value;
    QSettings file(FabricationSettingsFile(), QSettings::IniFormat);
    bool ok = false;
    const double minimum = file.value(QStringLiteral("Lochbild/Mindeststeg")).toDouble(&ok);
    // A missing key, a text that is no number, or an infinite or negative value keeps the default
    // of 1.0. For example "-2" parses, but fails the ">= 0" test.
    if (ok && std::isfinite(minimum) && minimum >= 0) value.MinimumBridge = minimum;
    // Only the exact text "Luminanz" selects luminance; any other text, or a missing key, leaves
    // bsCode.
    if (file.value(QStringLiteral("Lochbild/Helligkeit")).toString() == QLatin1String("Luminanz"))
        value.Brightness = TBrightnessSource::bsLuminance;
    return value;
}

void SaveFabricationSettings(const TFabricationSettings& Value) {
    QSettings file(FabricationSettingsFile(), QSettings::IniFormat);
    file.setValue(QStringLiteral("Lochbild/Mindeststeg"), Value.MinimumBridge);
    file.setValue(QStringLiteral("Lochbild/Helligkeit"), Value.Brightness == TBrightnessSource::bsLuminance
                                                             ? QStringLiteral("Luminanz")
                                                             : QStringLiteral("Farbcode"));
    // sync writes the changes to the file before the function returns, not later when the
    // QSettings object is destroyed.
    file.sync();
}

}  // namespace tessarin
