// TSimultForm: the simulation window. Shows the simulated punched sheet of the last run with
// "Simulation" down; it can be zoomed, inverted and printed. A tool window over the main window
// that only hides when closed and is shown again by the next run.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>

#include <memory>

#include "punch/fabrication_report.h"
#include "ui/dialogs/dialogs.h"

class QAction;
class QLabel;
class QStackedWidget;
class QToolBar;

namespace tessarin {

class TDibGraphic;
class THolePreview;
class TImageScrollBox;
struct TPatternHoles;

// The report line under the sheet, e.g. "2058 Löcher · Blech 480 × 320 mm · offene Fläche
// 23,4 % · kleinster Steg 1,00 mm", with German numbers; a bridge below the minimum and
// overlapping holes are named after it.
QString FabricationReportText(const TFabricationReport& Report);

class TSimultForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TSimultForm(QWidget* Owner = nullptr);
    ~TSimultForm() override;

    // Shows Bitmap with the hole count as caption, creating the window with Owner on first use;
    // sized to half the picture (within the screen, at least its bar) at the screen's lower right.
    static TSimultForm& ShowSimulation(QPointer<TSimultForm>& Instance, QWidget* Owner,
                                       std::unique_ptr<TDibGraphic> Bitmap, int64_t HoleCount);

    // The holes of the run just shown and its fabrication report: the true view of the sheet
    // (shown unless the user chose the simulation picture) and the report line.
    void SetPattern(std::shared_ptr<const TPatternHoles> Holes, const TFabricationReport& Report, double Factor);

    // Messages of failed commands; without a provider the real message boxes are used.
    void SetDialogsProvider(std::function<IDialogs&()> Provider) { FDialogs.SetProvider(std::move(Provider)); }

    TImageScrollBox* SimultImage = nullptr;
    QToolBar* Titlebar = nullptr;
    QAction* dxBarPrinterSetup = nullptr;
    QAction* dxBaPrint = nullptr;
    QAction* dxBarZoomIn = nullptr;
    QAction* dxBarZoomOut = nullptr;
    QAction* dxBarInvert = nullptr;
    THolePreview* HolePreview = nullptr;
    QAction* acSimulationPicture = nullptr;  // checked: the simulation picture instead of the true view
    QAction* acMarks = nullptr;              // the red marks of narrow bridges on the true view
    QLabel* lbReport = nullptr;

public slots:
    void dxBarZoomInClick();
    void dxBarZoomOutClick();
    void dxBarInvertClick();
    void SimultImageImageDblClick();
    void dxBarPrinterSetupClick();
    void dxBaPrintClick();

private:
    void ShowChosenView();
    bool PreviewShown() const;
    // Outer size W div 2 x H div 2 within the screen's free area and at least the bar's width,
    // at the screen's lower right corner.
    void PlaceForPicture(int32_t Width, int32_t Height);
    static constexpr int kLeastViewHeight = 120;
    static constexpr int kLeastReportWidth = 560;
    IDialogs& Dialogs() { return FDialogs.Get(); }
    void RunGuarded(const std::function<void()>& Work) { FDialogs.RunGuarded(Work); }

    QStackedWidget* FViews = nullptr;
    QWidget* FReportPanel = nullptr;
    QSize FPictureSize;
    TDialogsSource FDialogs{this};
};

}  // namespace tessarin
