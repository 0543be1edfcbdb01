// TCommandRunner: the one road for long work of the main window. The job runs on a worker thread
// while a modal progress window takes the user's input; its progress goes to that window and to
// the status bar; the caller continues on the GUI thread once the job has ended, so results are
// applied there and no command can run inside another.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QProgressBar;
class QWidget;

namespace tessarin {

class TJobWindow;

// What a running job sees: where to report progress and whether the user asked it to stop.
class TJobControl {
public:
    // Percentage 0..100; forwarded to the GUI thread. Raises EAbort once a stop was asked for,
    // so a job given to a progress callback stops at its next report.
    void Progress(int Percent);
    bool StopRequested() const { return FStop.load(std::memory_order_relaxed); }
    void RequestStop() { FStop.store(true, std::memory_order_relaxed); }

private:
    friend class TCommandRunner;
    std::function<void(int)> FForward;
    std::atomic<bool> FStop{false};
};

class TCommandRunner : public QObject {
    Q_OBJECT

public:
    // Owner: the window the progress window belongs to; Bar: the status bar's progress (may be null).
    TCommandRunner(QWidget* Owner, QProgressBar* Bar);
    ~TCommandRunner() override;

    // Runs Job on a worker thread and returns when it has ended; an error of the job, or EAbort
    // when the user stopped it, passes on to the caller. CanStop offers "Abbrechen". Only one job
    // runs at a time: a second Run while one is running raises EAbort.
    void Run(const QString& Text, bool CanStop, const std::function<void(TJobControl&)>& Job);
    bool Running() const { return FRunning; }
    // Asks the running job to stop (closing the window); false when it cannot stop.
    bool RequestStop();
    // Progress reports a job made, for the status bar's tests.
    int LastPercent() const { return FLastPercent; }

signals:
    // A job ended (also with an error or stopped).
    void Finished();

private:
    void ShowPercent(int Percent);

    QWidget* FOwner;
    QPointer<QProgressBar> FBar;
    bool FRunning = false;
    bool FCanStop = false;
    TJobControl* FControl = nullptr;
    int FLastPercent = 0;
};

}  // namespace tessarin
