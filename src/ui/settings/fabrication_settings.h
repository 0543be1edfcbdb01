// The fabrication settings kept with the window's settings (not in the punch settings file, whose
// bytes are fixed): the minimum bridge, what brightness is measured by, and the sheet's layout.
#pragma once

#include <QString>

#include "punch/punch_tool_settings.h"
#include "punch/sheet_layout.h"

namespace tessarin {

struct TFabricationSettings {
    double MinimumBridge = 1.0;  // mm
    TBrightnessSource Brightness = TBrightnessSource::bsCode;
    TSheetLayout Sheet;  // one margin on every side, the seam always given
    // The largest panel, mm (0: no limit): more panels where the sheet needs them.
    double LargestPanelWidth = 0, LargestPanelHeight = 0;
};

// $XDG_CONFIG_HOME/tessarin/tessarin.ini, beside the scanner's choice.
QString FabricationSettingsFile();
// The defaults where the file or a value is missing or unreadable.
TFabricationSettings LoadFabricationSettings();
void SaveFabricationSettings(const TFabricationSettings& Value);

}  // namespace tessarin
