// TPatternPanel: the "Lochbild" dock beside the picture. It holds every tool setting of the tool
// dialog (made from the same table), the sheet's width and height in millimetres (which set the
// factor and follow it), the layer's look, and loads and saves settings files as the dialog does.
// It edits the window's punch settings; the live pattern follows every change.
#pragma once

#include <QDockWidget>

#include <array>
#include <functional>
#include <map>
#include <string>

#include "punch/punch_tool_settings.h"
#include "ui/dialogs/dialogs.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace tessarin {

class TPunchSettingsModel;

class TPatternPanel : public QDockWidget {
    Q_OBJECT

public:
    TPatternPanel(TPunchSettingsModel& Model, QWidget* Parent = nullptr);

    // The picture's size in pixels (0 x 0: none), for the sheet's millimetres.
    void SetPictureSize(int64_t Width, int64_t Height);
    // The values the controls hold now.
    PunchToolSettings Settings() const;

    void SetDialogsProvider(std::function<IDialogs&()> Provider) { FDialogs.SetProvider(std::move(Provider)); }
    // The folder the settings file dialogs start in, asked for at each use.
    void SetInitialFolder(std::function<QString()> Folder) { FInitialFolder = std::move(Folder); }
    void SaveSettingsFile(const QString& FileName) const;
    void LoadSettingsFile(const QString& FileName);

    // The control of a setting of the table, by its id ("cell", "factor", ...).
    QWidget* Control(const std::string& Id) const { return FControls.at(Id); }
    std::array<QCheckBox*, kPunchLevelCount> Res{};
    std::array<QComboBox*, kPunchLevelCount> RBox{};
    QDoubleSpinBox* spBlechBreite = nullptr;
    QDoubleSpinBox* spBlechHoehe = nullptr;
    QComboBox* cbDarstellung = nullptr;  // holes on a light sheet, or the picture through them
    QCheckBox* cbMarken = nullptr;
    QLabel* lbAbstand = nullptr;
    QPushButton* btnLaden = nullptr;
    QPushButton* btnSpeichern = nullptr;
    QPushButton* btnStandard = nullptr;

signals:
    // The look of the layer changed.
    void LookChanged();

private:
    void Apply();            // the model's settings into the controls
    void ControlsChanged();  // the controls' settings into the model
    void UpdateSheet();
    void SheetEdited(bool Width);

    TPunchSettingsModel& FModel;
    std::map<std::string, QWidget*> FControls;
    TDialogsSource FDialogs{this};
    std::function<QString()> FInitialFolder;
    int64_t FWidth = 0, FHeight = 0;
    bool FApplying = false;
};

}  // namespace tessarin
