#include "ui/command_runner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <exception>
#include <thread>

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

TCommandRunner::TCommandRunner(QWidget* Owner, QProgressBar* Bar) : QObject(Owner), FOwner(Owner), FBar(Bar) {}

TCommandRunner::~TCommandRunner() = default;

bool TCommandRunner::RequestStop() {
    if (!FRunning || !FControl || !FCanStop) return false;
    FControl->RequestStop();
    return true;
}

void TCommandRunner::ShowPercent(int Percent) {
    FLastPercent = Percent;
    if (FBar) FBar->setValue(Percent < 100 ? Percent : 0);
}

void TCommandRunner::Run(const QString& Text, bool CanStop, const std::function<void(TJobControl&)>& Job) {
    if (FRunning) throw EAbort();
    TJobControl control;
    QPointer<TJobWindow> window;
    // Progress goes to the GUI thread as queued calls, in the order the job made them.
    control.FForward = [this, &window](int Percent) {
        QMetaObject::invokeMethod(
            this,
            [this, &window, Percent] {
                ShowPercent(Percent);
                if (window) window->SetPercent(Percent);
            },
            Qt::QueuedConnection);
    };
    FRunning = true;
    FCanStop = CanStop;
    FControl = &control;
    window = new TJobWindow(FOwner, Text, CanStop, [this] { RequestStop(); });
    TInputHold hold(window);
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    QTimer showLater;
    showLater.setSingleShot(true);
    connect(&showLater, &QTimer::timeout, window, [&window, &done] {
        if (window && !done) window->show();
    });
    showLater.start(kWindowDelayMs);
    std::thread worker([&] {
        try {
            Job(control);
        } catch (...) {
            error = std::current_exception();
        }
        // Queued after the job's last progress report, so that one is shown first.
        QMetaObject::invokeMethod(
            this,
            [&] {
                done = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    // The runner's own event loop: the window repaints and the progress arrives while the job
    // runs; user input is held back above, and every command refuses to start meanwhile.
    while (!done) loop.exec();
    worker.join();
    showLater.stop();
    delete window.data();
    FControl = nullptr;
    FRunning = false;
    ShowPercent(0);
    emit Finished();
    if (error) std::rethrow_exception(error);
}

}  // namespace tessarin
