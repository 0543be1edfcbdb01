// TCommandRunner: the one road for long work of the main window. The job runs on a worker thread
// while a progress window takes the user's input; its progress goes to that window and to the
// status bar. Start returns at once; what follows the job runs on the GUI thread once it has
// ended, so results are applied there and no command can run inside another. The job works on
// what it was given (a snapshot of the picture), never on what the window shows.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QProgressBar;
class QTimer;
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

    using TJob = std::function<void(TJobControl&)>;
    // What follows a job on the GUI thread: null when it succeeded, else its error (EAbort when
    // the user stopped it).
    using TDone = std::function<void(std::exception_ptr Error)>;
    // Starts Job on the runner's worker thread and returns; Done follows on the GUI thread once
    // the job has ended; Done must not throw. CanStop offers "Abbrechen". Only one job runs at a
    // time: Start while one runs raises EAbort.
    void Start(const QString& Text, bool CanStop, TJob Job, TDone Done);
    bool Running() const { return FRunning; }
    // Asks the running job to stop (closing the window); false when it cannot stop.
    bool RequestStop();
    // Progress reports a job made, for the status bar's tests.
    int LastPercent() const { return FLastPercent; }

signals:
    // A job ended (also with an error or stopped), and what followed it started no other.
    void Finished();

private:
    void ShowPercent(int Percent);
    void Ended();

    QWidget* FOwner;
    QPointer<QProgressBar> FBar;
    // One worker thread: jobs never wait behind other work of the process's pool.
    QThreadPool FPool;
    QFutureWatcher<void> FWatcher;
    std::unique_ptr<TJobControl> FControl;
    std::unique_ptr<QObject> FHold;
    QPointer<TJobWindow> FWindow;
    QTimer* FShowLater = nullptr;
    TDone FDone;
    std::exception_ptr FError;
    bool FRunning = false;
    bool FCanStop = false;
    int FLastPercent = 0;
    // Progress reports still on their way; those of a job that has ended are dropped.
    uint64_t FGeneration = 0;
};

}  // namespace tessarin
