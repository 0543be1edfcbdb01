// The windows of scanning: the source manager's selection of a scanner, a source's own settings
// window (resolution, mode, paper source) and its progress indicator with "Abbrechen", and the
// scanning thread with the platform through which the scanning layer reaches them.
#pragma once

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <vector>

#include "image/host_hooks.h"
#include "scan/scan_platform.h"

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QThread;

namespace tessarin {

class ICommandHost;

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
    void reject() override;

signals:
    void CancelClicked();

private:
    QProgressBar* FBar = nullptr;
    bool FCancelRequested = false;
};

// The scanning thread of the window and the platform through which the scanner reaches the
// window from there. A job (finding the scanners, a whole acquisition) runs on the thread while
// the window goes on; the platform's calls come from that thread and are handed to the window by
// queued calls: the windows open there without a nested loop (open(), their answer comes with
// "finished"), and only the scanning thread waits for the answer.
class TQtScanPlatform : public QObject, public TScanPlatform {
    Q_OBJECT
public:
    explicit TQtScanPlatform(ICommandHost& Host);
    ~TQtScanPlatform() override;
    // Answers every open question with "Abbrechen", cancels the scan and ends the thread, within
    // the backend's time limits; a job not yet ended gets no Done. For the window's end.
    void Stop();

    // Runs Job on the scanning thread, then Done on the window's thread. One job at a time:
    // false (and nothing runs) while one is running.
    bool Start(std::function<void()> Job, std::function<void()> Done);
    bool Running() const { return FRunning; }
    // Asks the running scan to stop, as "Abbrechen" in the indicator does.
    void Cancel();

    // Called on the scanning thread.
    int SelectSource(const std::vector<TSourceDescription>& Sources, int DefaultIndex) override;
    bool EditSourceSettings(TSourceSettings& Settings) override;
    bool ShowIndicator(int Percent) override;
    void HideIndicator() override;
    // Kept until the scan is over.
    void ShowMessage(const std::string& Text) override;
    // On the window's thread.
    std::vector<std::string> TakeMessages();
    // Hands Call to the window's thread.
    void Post(std::function<void()> Call);

    // Tests answer the windows here instead (on the window's thread); unset, the real windows open.
    std::function<int(const std::vector<TSourceDescription>&, int)> OnSelectSource;
    std::function<bool(TSourceSettings&)> OnEditSourceSettings;
    // Asked once the source's settings were confirmed, before a page is read; false stops the
    // scan there (the scan command asks its questions here, after the settings).
    std::function<bool()> OnSettingsChosen;
    // Called before the indicator shows a percentage; the indicator itself still opens.
    std::function<void(int)> OnIndicator;
    // The open indicator, while a page is read.
    TScanIndicator* Indicator() const { return FIndicator; }

signals:
    // A scan command (finding the scanners, selecting, scanning) began and ended: the window is
    // busy in between.
    void ScanStarted();
    void ScanEnded();

private:
    template <class T>
    T Ask(std::function<void(std::function<void(T)>)> Question, T Cancelled);
    void Center(QWidget& Window) const;

    ICommandHost& FHost;
    QThread* FThread = nullptr;
    QObject* FThreadContext = nullptr;  // lives on the scanning thread
    bool FRunning = false;
    std::atomic<bool> FCancelRequested{false};
    std::atomic<bool> FClosing{false};
    QPointer<TScanIndicator> FIndicator;
    QPointer<QDialog> FDialog;  // the source's or the manager's window while it is open
    std::vector<std::string> FMessages;
};

}  // namespace tessarin
