// The fabrication settings kept with the window's settings (not in the punch settings file, whose
// bytes are fixed): the minimum bridge and what brightness is measured by.
#pragma once

#include <QString>

#include "punch/punch_tool_settings.h"

namespace tessarin {

struct TFabricationSettings {
    double MinimumBridge = 1.0;  // mm
    TBrightnessSource Brightness = TBrightnessSource::bsCode;
};

// $XDG_CONFIG_HOME/tessarin/tessarin.ini, beside the scanner's choice.
QString FabricationSettingsFile();
// The defaults where the file or a value is missing or unreadable.
TFabricationSettings LoadFabricationSettings();
void SaveFabricationSettings(const TFabricationSettings& Value);

}  // namespace tessarin
