#include "ui/document/command_runner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

#include "image/errors.h"

namespace tessarin {

// The progress window of a job. Escape and the close box stop the job where it can stop and are
// ignored otherwise: the window goes when the job has ended. It blocks no window (the input hold
// below keeps the user's input to itself), so that the owner's close box still reaches the owner,
// which ends the job and then closes as at any other time.
class TJobWindow : public QDialog {
public:
    TJobWindow(QWidget* Owner, const QString& Text, bool CanStop, std::function<void()> Stop)
        : QDialog(Owner), FStop(std::move(Stop)) {
        setObjectName(QStringLiteral("JobWindow"));
        setWindowTitle(QStringLiteral("Bitte warten"));
        auto* layout = new QVBoxLayout(this);
        FLabel = new QLabel(Text, this);
        layout->addWidget(FLabel);
        FBar = new QProgressBar(this);
        // Busy until the job tells a percentage: not every reader knows how far it is (PNG).
        FBar->setRange(0, 0);
        FBar->setMinimumWidth(320);
        layout->addWidget(FBar);
        if (CanStop) {
            auto* box = new QDialogButtonBox(this);
            QPushButton* stop = box->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
            stop->setObjectName(QStringLiteral("StopJob"));
            connect(stop, &QPushButton::clicked, this, [this] { reject(); });
            layout->addWidget(box);
        }
        FCanStop = CanStop;
    }
    void SetPercent(int Percent) {
        FBar->setRange(0, 100);
        FBar->setValue(Percent);
    }
    void reject() override {
        if (!FCanStop || FStopping) return;
        FStopping = true;
        FLabel->setText(QStringLiteral("Wird abgebrochen ..."));
        FStop();
    }

protected:
    void closeEvent(QCloseEvent* Event) override {
        Event->ignore();
        reject();
    }

private:
    std::function<void()> FStop;
    QLabel* FLabel = nullptr;
    QProgressBar* FBar = nullptr;
    bool FCanStop = false;
    bool FStopping = false;
};

namespace {

// User input outside the job window is held back while a job runs, also before that window
// shows; painting and timers go on. The close box of other windows is held back too, except the
// owner's, which stops the job.
class TInputHold : public QObject {
public:
    explicit TInputHold(const QPointer<TJobWindow>& Window) : FWindow(Window) { qApp->installEventFilter(this); }
    ~TInputHold() override { qApp->removeEventFilter(this); }
    TInputHold(const TInputHold&) = delete;
    TInputHold& operator=(const TInputHold&) = delete;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        switch (Event->type()) {
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::Drop:
            case QEvent::InputMethod:
            case QEvent::Close:
                if (InJobWindow(Watched)) return false;
                if (Event->type() == QEvent::Close && (!Event->spontaneous() || ForOwner(Watched))) return false;
                if (Event->type() == QEvent::ShortcutOverride) Event->accept();
                // A close held back is one refused, not one done.
                if (Event->type() == QEvent::Close) Event->ignore();
                // Escape means stop wherever the focus is (the progress window may not have it,
                // or not show yet).
                if (Event->type() == QEvent::KeyPress && FWindow &&
                    static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape)
                    FWindow->reject();
                return true;
            default:
                return false;
        }
    }

private:
    // A top-level widget's events come to its window first.
    bool InJobWindow(QObject* Object) const {
        if (FWindow && Object == FWindow->windowHandle()) return true;
        for (QObject* o = Object; o; o = o->parent())
            if (o == FWindow.data()) return true;
        return false;
    }
    bool ForOwner(QObject* Object) const {
        QWidget* owner = FWindow ? FWindow->parentWidget() : nullptr;
        return owner && (Object == owner || Object == owner->windowHandle());
    }
    QPointer<TJobWindow> FWindow;
};

// The progress window shows only for jobs that take longer than this.
constexpr int kWindowDelayMs = 300;

}  // namespace

void TJobControl::Progress(int Percent) {
    if (FForward) FForward(Percent);
    if (StopRequested()) throw EAbort();
}

TCommandRunner::TCommandRunner(QWidget* Owner, QProgressBar* Bar) : QObject(Owner), FOwner(Owner), FBar(Bar) {
    FPool.setMaxThreadCount(1);
    connect(&FWatcher, &QFutureWatcher<void>::finished, this, [this] { Ended(); });
}

TCommandRunner::~TCommandRunner() {
    // Only when the window goes with a job still running (its close waits for the job otherwise):
    // the job stops where it can and ends before what it was given goes.
    if (FControl) FControl->RequestStop();
    FPool.waitForDone();
}

bool TCommandRunner::RequestStop() {
    if (!FRunning || !FControl || !FCanStop) return false;
    FControl->RequestStop();
    return true;
}

void TCommandRunner::ShowPercent(int Percent) {
    FLastPercent = Percent;
    if (FBar) FBar->setValue(Percent < 100 ? Percent : 0);
}

void TCommandRunner::Start(const QString& Text, bool CanStop, TJob Job, TDone Done) {
    if (FRunning) throw EAbort();
    FControl = std::make_unique<TJobControl>();
    const uint64_t generation = ++FGeneration;
    // Progress goes to the GUI thread as queued calls, in the order the job made them.
    FControl->FForward = [this, generation](int Percent) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, Percent] {
                if (generation != FGeneration || !FRunning) return;
                ShowPercent(Percent);
                if (FWindow) FWindow->SetPercent(Percent);
            },
            Qt::QueuedConnection);
    };
    FRunning = true;
    FCanStop = CanStop;
    FDone = std::move(Done);
    FError = nullptr;
    FWindow = new TJobWindow(FOwner, Text, CanStop, [this] { RequestStop(); });
    FHold = std::make_unique<TInputHold>(FWindow);
    FShowLater = new QTimer(this);
    FShowLater->setSingleShot(true);
    connect(FShowLater, &QTimer::timeout, this, [this] {
        if (FRunning && FWindow) FWindow->show();
    });
    FShowLater->start(kWindowDelayMs);
    TJobControl* control = FControl.get();
    FWatcher.setFuture(QtConcurrent::run(&FPool, [this, control, Job = std::move(Job)] {
        try {
            Job(*control);
        } catch (...) {
            // Read on the GUI thread only after the watcher has seen the job end.
            FError = std::current_exception();
        }
    }));
}

void TCommandRunner::Ended() {
    delete FShowLater;
    FShowLater = nullptr;
    FHold.reset();
    delete FWindow.data();
    FControl.reset();
    FRunning = false;
    ShowPercent(0);
    TDone done = std::move(FDone);
    FDone = nullptr;
    const std::exception_ptr error = std::exchange(FError, nullptr);
    if (done) done(error);
    // What followed may have started the next step of the same command.
    if (!FRunning) emit Finished();
}

}  // namespace tessarin
