// "Generiere Lochbild": the main window's command that turns the view's picture into a DXF
// drawing of punch holes, shows the simulated sheet and reports the hole count.
#pragma once

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

namespace tessarin {

class TLochDialog;
class TMain;
class TSimultForm;

struct TGenerateOutcome {
    bool Written = false;      // false: the save dialog was cancelled
    int64_t HoleCount = 0;
    std::string DxfFileName;   // the file written, with its ".Dxf" extension
    std::vector<std::string> Panels;  // with panels: their files, written instead
};

// Runs the whole command on Main's picture with the tools of Settings and the state of Main's
// "Simulation" switch. Errors pass on to the caller (the main window shows them); a DXF file
// whose writing failed is not left behind.
TGenerateOutcome GenerateHolesCommand(TMain& Main, const TLochDialog& Settings,
                                      QPointer<TSimultForm>& SimulationWindow);

// True while a run's holes are being made. The command runner holds back user input meanwhile,
// so no command can change the picture, the tools or the switch under the run.
bool GenerateRunning();

}  // namespace tessarin
