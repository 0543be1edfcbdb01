// The windows of scanning: the source manager's selection of a scanner, a source's own settings
// window (resolution, mode, paper source) and its progress indicator with "Abbrechen", and the
// platform through which the scanning layer reaches them from the desktop program.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <vector>

#include "image/host_hooks.h"
#include "scan/scan_platform.h"

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;

namespace tessarin {

class TMain;

// German names of a scanner's pixel formats and paper sources.
QString ScanModeName(TImageFormat Format);
QString ScanSourceName(const std::string& SaneSource);

class TSelectSourceDialog : public QDialog {
    Q_OBJECT
public:
    TSelectSourceDialog(const std::vector<TSourceDescription>& Sources, int DefaultIndex, QWidget* Parent = nullptr);
    // The chosen entry; -1 when none.
    int SelectedIndex() const;
    QListWidget* List() const { return FList; }

private:
    QListWidget* FList = nullptr;
};

class TScanSourceDialog : public QDialog {
    Q_OBJECT
public:
    explicit TScanSourceDialog(const TSourceSettings& Settings, QWidget* Parent = nullptr);
    // The settings with the user's choices.
    TSourceSettings Result() const;
    QComboBox* ResolutionBox() const { return FResolution; }
    QComboBox* ModeBox() const { return FMode; }
    QComboBox* SourceBox() const { return FSource; }

private:
    TSourceSettings FSettings;
    QComboBox* FResolution = nullptr;
    QComboBox* FMode = nullptr;
    QComboBox* FSource = nullptr;
};

// The source's progress window while a page is read; "Abbrechen" asks the scan to stop.
class TScanIndicator : public QDialog {
    Q_OBJECT
public:
    explicit TScanIndicator(QWidget* Parent = nullptr);
    void SetPercent(int Percent);
    bool CancelRequested() const { return FCancelRequested; }
    // The close box and Escape cancel the scan too; the window stays until the page is over.
    void reject() override { FCancelRequested = true; }

private:
    QProgressBar* FBar = nullptr;
    bool FCancelRequested = false;
};

class TQtScanPlatform : public TScanPlatform {
public:
    explicit TQtScanPlatform(TMain& Main);
    ~TQtScanPlatform() override;

    void ProcessMessages(int WaitMilliseconds) override;
    int SelectSource(const std::vector<TSourceDescription>& Sources, int DefaultIndex) override;
    bool EditSourceSettings(TSourceSettings& Settings) override;
    bool ShowIndicator(int Percent) override;
    void HideIndicator() override;
    // Kept until the scan is over: the main window is disabled meanwhile.
    void ShowMessage(const std::string& Text) override;
    std::vector<std::string> TakeMessages();

    // Tests answer the windows here instead; unset, the real windows open.
    std::function<int(const std::vector<TSourceDescription>&, int)> OnSelectSource;
    std::function<bool(TSourceSettings&)> OnEditSourceSettings;
    // Asked once the source's settings were confirmed, before a page is read; false stops the
    // scan there (the scan command asks its questions here, after the settings).
    std::function<bool()> OnSettingsChosen;
    // Called before the indicator shows a percentage; the indicator itself still opens.
    std::function<void(int)> OnIndicator;
    // The open indicator, while a page is read.
    TScanIndicator* Indicator() const { return FIndicator; }

private:
    void Center(QWidget& Window) const;

    TMain& FMain;
    QPointer<TScanIndicator> FIndicator;
    std::vector<std::string> FMessages;
};

}  // namespace tessarin
