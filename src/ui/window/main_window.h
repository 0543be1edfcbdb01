// TMain: the main window with its picture view, menus, tool bars, status fields and zoom
// controls. Its actions start the commands of the rooms below (file, editing and picture commands
// in ui/document, the hole pattern in ui/pattern, scanning in ui/scan), which reach the window
// through ICommandHost.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/picture_open.h"
#include "image/geometry.h"
#include "ui/document/command_host.h"
#include "ui/settings/window_settings.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace tessarin {

class IDialogs;
class TDibGraphic;
class TImageScrollBox;
class TCommandRunner;
class TLochDialog;
class TPatternLive;
class TPunchSettingsModel;
class TPictureDocument;
class TFileCommands;
class TQtScanPlatform;
class TScanner;
class TSimultForm;
struct TRect;
enum TZoomMode : uint8_t;

class TMain : public QMainWindow, public ICommandHost {
    Q_OBJECT

public:
    // Args: the command-line parameters without the program name; the first names a picture.
    explicit TMain(const QStringList& Args = {}, QWidget* Parent = nullptr);
    ~TMain() override;

    // Messages and file dialogs; tests install their own answers.
    IDialogs& Dialogs() const override { return *FDialogs; }
    QWidget& Window() override { return *this; }
    // The status bar's progress bar, which the generate command drives row by row.
    QProgressBar* ProgressBar() const { return dxBarProgress; }
    void SetDialogs(std::unique_ptr<IDialogs> Dialogs);

    // Runs a command: EAbort ends it silently, any other error is shown and the window goes on.
    // Action names the command in a core error's message ("Zuschneiden nicht möglich: ...").
    void RunCommand(const std::function<void()>& Command, const QString& Action = {});
    void ShowException(std::exception_ptr Error, const QString& Action = {}) override;
    // What follows a job of a command: Next when it succeeded, else its error shown as RunCommand
    // shows it (nothing for EAbort); an error of Next too.
    std::function<void(std::exception_ptr)> Then(std::function<void()> Next, const QString& Action = {}) override;

    // Unsaved changes are asked about: Next follows when they were saved or may go, Else when the
    // user kept them (Cancel, or a save that did not happen).
    void CheckDirty(std::function<void()> Next, std::function<void()> Else = {}) override;
    // Reads the settings kept from the last run (window, zoom mode, folders, file options); a
    // file that cannot be used leaves the defaults and a note in the status bar. True when the
    // window got its place and size back.
    bool RestoreSettings();
    void SaveSettings();
    const TFileOptions& FileOptions() const override { return FOptions; }
    void SetFileOptions(const TFileOptions& Value) { FOptions = Value; }
    QString StateStatusText() const;
    // Opens FileName as the picture (a job); Next follows once it is shown. An error is shown
    // and leaves the picture as it was.
    void LoadFile(const std::string& FileName, std::function<void()> Next = {}) override;
    void ShowProgress(const void* Sender, uint8_t PercentProgress) override;
    void UpdateMenuState() override;
    // The annotation commands work only in the annotate mode with a picture.
    void UpdateAnnotateState();
    // Where the bar layout goes at close ("Menu.ini" in the program folder, else the user's
    // configuration folder).
    QString MenuIniPath() const;
    void SetProgrammpfad(const QString& Path) { Programmpfad = Path; }

    // State, for the commands of later parts and for tests.
    TImageScrollBox& Image() const override { return *Image1; }
    // The document: file, pages, undo history and saved state of the picture.
    TPictureDocument& Document() const override { return *FDocument; }
    // The one road for long work: worker thread, modal progress, no other input meanwhile.
    TCommandRunner& Runner() const override { return *FRunner; }
    const std::string& FileName() const;
    void SetFileName(const std::string& Value);
    const std::string& MultiPageFileName() const;
    // The picture or its marks changed since it was opened or saved.
    bool Dirty() const;
    // True: a change that cannot be undone; false: the picture counts as saved.
    void SetDirty(bool Value);
    const QString& DiaExtension() const { return DiaExt; }
    int32_t YReference() const { return Yref; }
    void SetYReference(int32_t Value) override { Yref = Value; }
    bool SimulationWanted() const override;
    void ApplyZoomField() override { dxBarZoomFaktorChange(); }
    QString SizeStatusText() const;
    QString FileStatusText() const;
    QString DateStatusText() const;
    int ProgressPosition() const;
    QSpinBox* PageSpinner() const { return dxPageUpDown; }
    QSpinBox* ZoomSpinner() const { return dxBarZoomFaktor; }
    // The punch tool settings dialog (one for the whole run) and the simulation window (made by
    // the first run with "Simulation" down; null before).
    TLochDialog& PunchDialog() const { return *FLochDialog; }
    // The punch settings the dialog and the "Lochbild" panel edit, and the live pattern.
    TPunchSettingsModel& PunchSettings() const { return *FPunchSettings; }
    TPatternLive& PatternLive() const { return *FPatternLive; }
    TSimultForm* SimulationWindow() const;
    // The one scanner object (null after the window closed) and the windows its sources open.
    TScanner* Scanner() const { return FScanner.get(); }
    TQtScanPlatform& ScanPlatform() const { return *FScanPlatform; }
    // Every action of the menus and bars, by its object name (the handler's component name).
    QAction* ActionByName(const QString& Name) const;

    // The menu items, named after their components.
    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* PictureMenu = nullptr;
    QMenu* HolesMenu = nullptr;
    QMenu* InfoMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QMenu* MouseModeMenu = nullptr;
    QMenu* AnnotateMenu = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction *OpenMenu, *SaveMenu, *SaveAsMenu, *AppendtoTIFFMenu, *AppendtoDCXMenu, *AppendMenu, *OptionsMenu, *PrintMenu,
        *PrintSetupMenu, *ScanMenu, *SelectScannerMenu, *ExitMenu;
    QAction *UndoMenu, *RedoMenu, *CopyMenu, *PasteMenu, *CopySelection, *PasteSelection, *CropButton;
    QAction *AntiAliasedMenu, *DragMenu, *QickSelectMenu, *SelectMenu, *ActualSizeMenu, *FullPageMenu, *FitWidthMenu,
        *FitHeightMenu, *AnimatedMenu, *CenteredMenu;
    QAction *PunchConfig, *SimulationButton, *CreateHoles, *AboutMenu, *HelpAboutMenu;
    QAction *dxBarZoomIn, *dxBarZoomOut;
    QAction *AnnoteNote, *AnnoteRect, *AnnoteLine, *AnnoteText, *AnnoteStamp;
    QAction *AnnotateModeMenu, *BurnAnnotationsMenu;

public slots:
    // Document commands.
    void OpenMenuClick();
    void SaveMenuClick();
    void SaveAsMenuClick();
    void AppendtoTIFFMenuClick();
    // Adds the picture as a new last page to a TIFF, DCX or PDF file the user picks.
    void AppendMenuClick();
    // File options: JPEG quality, TIFF compression, PDF rendering, print margins.
    void OptionsMenuClick();
    void dxPageUpDownChange();
    void PageChange(int PageNo);
    void UndoMenuClick();
    void RedoMenuClick();
    void ExitMenuClick();
    // Clipboard and view commands.
    void CopyMenuClick();
    void PasteMenuClick();
    void CopySelectionClick();
    void PasteSelectionClick();
    void CropButtonClick();
    void AntiAliasedMenuClick();
    void CenteredMenuClick();
    void DragMenuClick();
    void QickSelectMenuClick();
    void SelectMenuClick();
    void AnnotateModeMenuClick();
    void AnnoteNoteClick();
    void AnnoteRectClick();
    void AnnoteLineClick();
    void AnnoteTextClick();
    void AnnoteStampClick();
    void BurnAnnotationsMenuClick();
    void ActualSizeMenuClick();
    void FullPageMenuClick();
    void FitWidthMenuClick();
    void FitHeightMenuClick();
    void AnimatedMenuClick();
    // Printing, scanning, hole pattern, info.
    void PrintMenuClick();
    void PrintSetupMenuClick();
    void ScanMenuClick();
    void SelectScannerMenuClick();
    void PunchConfigClick();
    void CreateHolesClick();
    void AboutMenuClick();
    // Zoom controls.
    void dxBarZoomInClick();
    void dxBarZoomOutClick();
    void dxBarZoomFaktorChange();

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery();
    // Actions by menu, then the menus and tool bars that show them.
    void CreateActions();
    void CreateFileActions();
    void CreateEditActions();
    void CreateViewActions();
    void CreatePictureActions();
    void CreatePunchActions();
    void CreateZoomActions();
    void CreateAnnotationActions();
    void CreateMenus();
    void CreateBars();
    void CreateToolBars();
    void CreateStatusBar();
    void ShowFileStatus() override;
    // The caption names the picture's file (a star while it has unsaved changes).
    void ShowCaption();
    // The status bar's "Status:" field: what happened last.
    void ShowState(const QString& Text) override;
    // Where file dialogs start: the picture's folder, else the folder used last, else home.
    QString LastFolder() const;
    void ShowSizeStatus() override;
    void Image1ZoomChange(float Zoom);
    void Image1Redraw(const TDibGraphic& Graphic);
    void Image1ImageDblClick();
    void Image1RubberbandChange(int Left, int Top, int Right, int Bottom);
    void Image1QuickSelect(const TDibGraphic& Graphic, const TRect& Rect);
    void SetPageSpinner(int Minimum, int Maximum, int Value) override;
    // "Zurück" and "Wiederholen" name the step they would take.
    void UpdateUndoActions();
    QAction* NewAction(const QString& Name, const QString& Caption, void (TMain::*Handler)());
    QAction* NewAction(const QString& Name, const QString& Caption, std::function<void()> Handler);
    // The zoom mode chosen last; every picture opened is shown in it.
    void SetOpenZoomMode(TZoomMode Mode);
    TZoomMode OpenZoomMode() const override { return FOpenZoomMode; }

    TImageScrollBox* Image1 = nullptr;
    std::unique_ptr<IDialogs> FDialogs;
    std::unique_ptr<TLochDialog> FLochDialog;
    TPunchSettingsModel* FPunchSettings = nullptr;
    TPatternLive* FPatternLive = nullptr;
    std::unique_ptr<TScanner> FScanner;
    std::unique_ptr<TQtScanPlatform> FScanPlatform;
    QPointer<TSimultForm> FSimultForm;
    TCommandRunner* FRunner = nullptr;
    TPictureDocument* FDocument = nullptr;
    std::unique_ptr<TFileCommands> FFiles;
    // A close asked for while a job ran: it follows when the job has ended.
    bool FCloseAfterJob = false;
    // The unsaved changes were answered for this close.
    bool FCloseAnswered = false;
    // The command running now, whose name its errors carry (also those after its jobs).
    QString FAction;
    QString Programmpfad;
    TFileOptions FOptions;
    QString DiaExt;
    int32_t Yref = 0;
    TZoomMode FOpenZoomMode;
    QStringList FArgs;
    bool FShown = false;
    bool FClosed = false;

    // The picture commands made from their table, in its order, and the submenus of "Bil&d".
    std::vector<QAction*> FPictureActions;
    std::vector<QMenu*> FPictureMenus;
    QActionGroup* FMouseModeGroup = nullptr;
    QToolBar* FFileBar = nullptr;
    QToolBar* FMouseBar = nullptr;
    QToolBar* FZoomBar = nullptr;
    QSpinBox* dxPageUpDown = nullptr;
    QSpinBox* dxBarZoomFaktor = nullptr;
    QToolButton* FSizeField = nullptr;
    QLabel* FFileField = nullptr;
    QLabel* FDateField = nullptr;
    QLabel* FPositionField = nullptr;
    QLabel* FStateField = nullptr;
    QLabel* FPageCountLabel = nullptr;
    QProgressBar* dxBarProgress = nullptr;
};

}  // namespace tessarin
