// "Generiere Lochbild": the main window's command that turns the view's picture into a DXF
// drawing of punch holes, shows the simulated sheet and reports the hole count.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessarin {

class TLochDialog;
class ICommandHost;
class TSimultForm;

struct TGenerateOutcome {
    bool Written = false;      // false: the save dialog was cancelled
    int64_t HoleCount = 0;
    std::string DxfFileName;   // the file written, with its ".Dxf" extension
    std::vector<std::string> Panels;  // with panels: their files, written instead
};

// Starts the whole command on Host's picture with the tools of Settings and the state of Host's
// "Simulation" switch; the holes are made by a job of Host's runner on a snapshot of the picture.
// Done follows with the outcome (at once when a dialog was cancelled); errors are shown by the
// window; a DXF file whose writing failed is not left behind.
void GenerateHolesCommand(ICommandHost& Host, const TLochDialog& Settings, QPointer<TSimultForm>& SimulationWindow,
                          std::function<void(const TGenerateOutcome&)> Done = {});

}  // namespace tessarin
