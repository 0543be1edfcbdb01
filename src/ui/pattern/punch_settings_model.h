// TPunchSettingsModel: the punch settings the window works with. The tool dialog and the pattern
// panel both edit it; the live pattern and "Generiere Lochbild" read it. It is kept in the
// window's settings file and comes back at the next start; the settings files (".hpf") stay as
// they are.
#pragma once

#include <QObject>
#include <QString>

#include "punch/punch_tool_settings.h"

namespace tessarin {

class TPunchSettingsModel : public QObject {
    Q_OBJECT

public:
    explicit TPunchSettingsModel(QObject* Parent = nullptr);

    const PunchToolSettings& Settings() const { return FSettings; }
    // Emits Changed when Value differs from the settings held; keeps it in the settings file.
    void Set(const PunchToolSettings& Value);

    // The settings kept in File (the window's settings file); a missing or unreadable value is
    // the setting's default.
    static PunchToolSettings Load(const QString& File);
    static void Save(const PunchToolSettings& Value, const QString& File);

signals:
    void Changed();

private:
    PunchToolSettings FSettings;
};

}  // namespace tessarin
