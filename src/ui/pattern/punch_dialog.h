// TLochDialog: the punch tool settings dialog ("Werkzeugeinstellung"). Its controls hold the
// tools for the whole run of the program; the generator reads them through Settings() at every
// run, and the punch settings file is written from and read into the same controls.
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

#include "punch/punch_tool_settings.h"
#include "punch/sheet_layout.h"
#include "ui/dialogs/dialogs.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tessarin {

class TPunchSettingsModel;

class TLochDialog : public QDialog {
    Q_OBJECT

public:
    explicit TLochDialog(QWidget* Owner = nullptr);
    ~TLochDialog() override;

    // The values the controls hold now.
    PunchToolSettings Settings() const;
    // Puts values into the controls, with the controls' side effects (combo boxes follow their
    // check boxes, the distance label follows cell size and factor) and bounds.
    void SetSettings(const PunchToolSettings& Value);

    // File dialogs and messages of "Laden" and "Speichern"; the main window hands in its own
    // so that tests can answer them. Without one the dialog uses the real ones.
    void SetDialogsProvider(std::function<IDialogs&()> Provider) { FDialogs.SetProvider(std::move(Provider)); }
    // Folder the settings file dialogs start in (the program's folder).
    void SetInitialFolder(const QString& Folder) { FInitialFolder = Folder; }
    const QString& InitialFolder() const { return FInitialFolder; }

    // Settings file operations on the controls; raise on a file error and leave the controls
    // as they were when reading fails.
    void SaveSettingsFile(const QString& FileName) const;
    void LoadSettingsFile(const QString& FileName);

    // The settings the window works with: the controls follow it and every change goes to it.
    void SetModel(TPunchSettingsModel* Model);

    // The list position of a level's diameter text: -1 when the text is no entry of its list.
    int ItemIndex(int LevelIndex) const;

    // The bridge a generated pattern should keep at least, mm; kept with the window's settings
    // like the brightness choice.
    double MinimumBridge() const;
    // Margin, outline, origin and panels of the sheets, kept with the window's settings too;
    // with a largest panel, as many more panels as a sheet of Width x Height mm needs.
    TSheetLayout SheetLayout(double Width = 0, double Height = 0) const;

    // Controls, named after their components (index i is level 200 - 10 i).
    std::array<QCheckBox*, kPunchLevelCount> Res{};
    std::array<QComboBox*, kPunchLevelCount> RBox{};
    QCheckBox* cbInvert = nullptr;
    QSpinBox* spPixelsScan = nullptr;
    QDoubleSpinBox* spFaktor = nullptr;
    QSpinBox* spToleranz = nullptr;
    QLabel* lbAbstand = nullptr;
    QPushButton* btnLoadSettings = nullptr;
    QPushButton* btnSaveSettings = nullptr;
    QPushButton* btnSetDefault = nullptr;
    QPushButton* btnOK = nullptr;
    QDoubleSpinBox* spMindeststeg = nullptr;
    QLabel* lbKleinsterSteg = nullptr;  // the worst bridge these tools allow, red below the minimum
    QComboBox* cbHelligkeit = nullptr;  // "Farbcode (Standard)" or "Luminanz"
    QLabel* lbHelligkeit = nullptr;     // what the choice means
    QDoubleSpinBox* spRand = nullptr;   // mm free of holes along every edge
    QCheckBox* cbUmriss = nullptr;
    QCheckBox* cbNullpunkt = nullptr;   // the sheet's lower left corner at (0, 0)
    QSpinBox* spTafelnQuer = nullptr;
    QSpinBox* spTafelnHoch = nullptr;
    QDoubleSpinBox* spFuge = nullptr;   // mm free of holes along each side of a seam
    QDoubleSpinBox* spTafelBreite = nullptr;  // the largest panel, mm; 0: no limit
    QDoubleSpinBox* spTafelHoehe = nullptr;

public slots:
    void FaktorChange();
    void btnSetDefaultClick();
    void btnSaveSettingsClick();
    void btnLoadSettingsClick();
    void btnOKClick();

private:
    void FormCreate();
    void ResClick(int LevelIndex);
    void UpdateSmallestBridge();
    void FabricationChange();
    void RBoxTextChanged(int LevelIndex, const QString& Text);
    void ControlsChanged();
    IDialogs& Dialogs() { return FDialogs.Get(); }
    // Runs a button's work; errors become a message, since nothing above a slot catches them.
    void RunGuarded(const std::function<void()>& Work) { FDialogs.RunGuarded(Work); }

    TDialogsSource FDialogs{this};
    QString FInitialFolder;
    TPunchSettingsModel* FModel = nullptr;
    bool FApplying = false;
};

// Caption of a level's check box: "Auflösung", a blank and the level padded on the left with two
// blanks per missing digit ("Auflösung 200", "Auflösung   90", "Auflösung     0").
QString LevelCaption(int LevelIndex);

// The file dialogs of "Speichern" and "Laden" (the tool dialog's and the pattern panel's): the
// chosen name with the default extension, empty when cancelled.
QString AskPunchSettingsSaveName(IDialogs& Dialogs, QWidget* Owner, const QString& Folder);
QString AskPunchSettingsLoadName(IDialogs& Dialogs, QWidget* Owner, const QString& Folder);

}  // namespace tessarin
