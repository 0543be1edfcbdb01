/*
 * Holds the window's punch settings, loaded from the fabrication settings file at construction.
 * Set stores a different value, writes it back and emits Changed. Load starts from the defaults
 * and overrides each table setting whose stored text parses for its kind and passes
 * PunchValueValid. The per-level diameters and enable flags are stored as two lists. Save writes
 * every table setting, converting brightness to a word and flags to booleans.
 */
#include "ui/pattern/punch_settings_model.h"

#include <QSettings>
#include <QStringList>

#include "punch/punch_settings_table.h"
#include "ui/settings/fabrication_settings.h"

namespace tessarin {

namespace {

// Keys of the settings file; minimum bridge and brightness keep the keys they always had.
QString KeyOf(const TPunchSettingInfo& Info) {
    if (Info.Id == "min-bridge") return QStringLiteral("Lochbild/Mindeststeg");
    if (Info.Id == "brightness") return QStringLiteral("Lochbild/Helligkeit");
    return QStringLiteral("Lochbild/") + QString::fromStdString(Info.Id);
}

}  // namespace

TPunchSettingsModel::TPunchSettingsModel(QObject* Parent)
    : QObject(Parent), FSettings(Load(FabricationSettingsFile())) {}

void TPunchSettingsModel::Set(const PunchToolSettings& Value) {
    // An equal value returns early, without a file write and without a signal.
    if (Value == FSettings) return;
    FSettings = Value;
    // The file is written before Changed is emitted.
    Save(FSettings, FabricationSettingsFile());
    emit Changed();
}

PunchToolSettings TPunchSettingsModel::Load(const QString& File) {
    PunchToolSettings value = PunchDefaults();
    QSettings file(File, QSettings::IniFormat);
    for (const TPunchSettingInfo& s : PunchSettings()) {
        const QVariant stored = file.value(KeyOf(s));
        // A missing key keeps the default from PunchDefaults.
        if (!stored.isValid()) continue;
        double v = 0;
        bool ok = false;
        if (s.Id == "brightness") {
            const QString word = stored.toString();
            // Brightness is stored as a word: "Luminanz" gives 1, "Farbcode" gives 0, and any
            // other word keeps the default.
            ok = word == QLatin1String("Luminanz") || word == QLatin1String("Farbcode");
            v = word == QLatin1String("Luminanz") ? 1 : 0;
        } else if (s.Kind == TPunchValueKind::Flag) {
            const QString word = stored.toString();
            // Only the exact words "true" and "false" are accepted, so a stored "1" keeps the
            // default.
            ok = word == QLatin1String("true") || word == QLatin1String("false");
            v = word == QLatin1String("true") ? 1 : 0;
        } else {
            v = stored.toDouble(&ok);
        }
        // A value that fails to parse or is out of range for its setting is skipped.
        if (ok && PunchValueValid(s, v)) s.Set(value, v);
    }
    const QStringList diameters = file.value(QStringLiteral("Lochbild/Durchmesser")).toStringList();
    const QStringList enabled = file.value(QStringLiteral("Lochbild/Stufen")).toStringList();
    for (int i = 0; i < kPunchLevelCount; ++i) {
        // A list whose length is not exactly kPunchLevelCount is ignored as a whole, so every
        // level keeps its default.
        if (diameters.size() == kPunchLevelCount) value.SetDiameter(i, diameters[i].toStdString());
        // Any entry other than "0" enables the level.
        if (enabled.size() == kPunchLevelCount) value.SetEnabled(i, enabled[i] != QLatin1String("0"));
    }
    return value;
}

void TPunchSettingsModel::Save(const PunchToolSettings& Value, const QString& File) {
    QSettings file(File, QSettings::IniFormat);
    for (const TPunchSettingInfo& s : PunchSettings()) {
        const double v = s.Get(Value);
        if (s.Id == "brightness") file.setValue(KeyOf(s), v != 0 ? QStringLiteral("Luminanz") : QStringLiteral("Farbcode"));
        else if (s.Kind == TPunchValueKind::Flag) file.setValue(KeyOf(s), v != 0);
        else if (s.Kind == TPunchValueKind::Integer) file.setValue(KeyOf(s), int(v));
        else file.setValue(KeyOf(s), v);
    }
    QStringList diameters, enabled;
    for (int i = 0; i < kPunchLevelCount; ++i) {
        diameters << QString::fromStdString(Value.Diameter(i));
        // Levels are written as "1" or "0", which Load reads back as enabled or disabled.
        enabled << (Value.Enabled(i) ? QStringLiteral("1") : QStringLiteral("0"));
    }
    file.setValue(QStringLiteral("Lochbild/Durchmesser"), diameters);
    file.setValue(QStringLiteral("Lochbild/Stufen"), enabled);
}

}  // namespace tessarin
