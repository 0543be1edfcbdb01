/*
 * Builds the scanning windows (the scanner list, a source's resolution, mode and paper-source
 * settings, and the progress indicator) and the platform that runs scanner jobs on its own
 * QThread. Start queues a job onto a QObject that lives on that thread, then posts Done back to
 * the window's thread. Calls the scanning layer makes from that thread go through Ask, which posts
 * a question to the window's thread and polls a future until it is answered or Stop sets FClosing.
 * Indicator updates and messages are only posted, so the scanning thread never touches widgets.
 */
#include "ui/scan/scan_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

#include "image/host_hooks.h"
#include "scan/sane_worker.h"
#include "ui/dialogs/dialogs.h"
#include "ui/document/command_host.h"

namespace tessarin {

namespace {


// The accept button is the default, so Enter accepts; the box is a child of Dialog, which owns and
// deletes it.
QDialogButtonBox* Buttons(QDialog& Dialog, const QString& Accept) {
    auto* box = new QDialogButtonBox(&Dialog);
    box->addButton(Accept, QDialogButtonBox::AcceptRole)->setDefault(true);
    box->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    QObject::connect(box, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    return box;
}

}  // namespace

// Any format not listed here, including true colour, is named "Echtfarben".
QString ScanModeName(TImageFormat Format) {
    switch (Format) {
        case ifBlackWhite: return QStringLiteral("Schwarzweiß");
        case ifGray16: return QStringLiteral("16 Graustufen");
        case ifGray256: return QStringLiteral("256 Graustufen");
        case ifColor16: return QStringLiteral("16 Farben");
        case ifColor256: return QStringLiteral("256 Farben");
        default: return QStringLiteral("Echtfarben");
    }
}

// Matching ignores case: only "flatbed" must match exactly, the others are substrings, tested in
// this order; e.g. "ADF Duplex" contains "adf" and "duplex" and gives the two-sided feeder name.
// An unknown source keeps its own text.
QString ScanSourceName(const std::string& SaneSource) {
    const QString s = Q(SaneSource);
    const QString lower = s.toLower();
    if (lower == QStringLiteral("flatbed")) return QStringLiteral("Flachbett");
    if (lower.contains(QStringLiteral("adf")) || lower.contains(QStringLiteral("feeder"))) {
        return lower.contains(QStringLiteral("duplex")) ? QStringLiteral("Automatischer Einzug (beidseitig)")
                                                        : QStringLiteral("Automatischer Einzug");
    }
    if (lower.contains(QStringLiteral("transparency"))) return QStringLiteral("Durchlicht");
    if (lower.contains(QStringLiteral("negative"))) return QStringLiteral("Negativ");
    return s;
}

// ---------------------------------------------------------------- selection

TSelectSourceDialog::TSelectSourceDialog(const std::vector<TSourceDescription>& Sources, int DefaultIndex,
                                         QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("SelectSourceDialog"));
    setWindowTitle(QStringLiteral("Scanner auswählen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Quellen:"), this));
    FList = new QListWidget(this);
    // Rows are added in the order of Sources, so a row number is also an index into Sources.
    for (const TSourceDescription& s : Sources) {
        QString text = Q(s.Vendor + " " + s.Model);
        text += QStringLiteral(" (") + Q(s.DeviceName) + QLatin1Char(')');
        FList->addItem(text);
    }
    // An out-of-range default selects no row, and SelectedIndex then gives -1 until the user picks
    // one.
    if (DefaultIndex >= 0 && DefaultIndex < FList->count()) FList->setCurrentRow(DefaultIndex);
    // At least 360 pixels, wider when the longest entry plus a 40-pixel margin needs more.
    FList->setMinimumWidth(std::max(360, FList->sizeHintForColumn(0) + 40));
    layout->addWidget(FList);
    layout->addWidget(Buttons(*this, QStringLiteral("Auswählen")));
    connect(FList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

int TSelectSourceDialog::SelectedIndex() const { return FList->currentRow(); }

// ---------------------------------------------------------------- the source's settings

TScanSourceDialog::TScanSourceDialog(const TSourceSettings& Settings, QWidget* Parent)
    : QDialog(Parent), FSettings(Settings) {
    setObjectName(QStringLiteral("ScanSourceDialog"));
    setWindowTitle(QStringLiteral("Scannen: ") + Q(Settings.Title));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    FResolution = new QComboBox(this);
    // Each item carries its dpi as data, so Result reads the number back rather than parsing the
    // text; without a match the first item stays current.
    for (uint16_t dpi : Settings.Resolutions) {
        FResolution->addItem(QString::number(dpi) + QStringLiteral(" dpi"), int(dpi));
        if (dpi == Settings.Resolution) FResolution->setCurrentIndex(FResolution->count() - 1);
    }
    form->addRow(QStringLiteral("Auflösung:"), FResolution);
    FMode = new QComboBox(this);
    for (TImageFormat f : Settings.ImageFormats) {
        FMode->addItem(ScanModeName(f), int(f));
        if (f == Settings.ImageFormat) FMode->setCurrentIndex(FMode->count() - 1);
    }
    form->addRow(QStringLiteral("Modus:"), FMode);
    FSource = new QComboBox(this);
    // The sources row is shown only when the source offers paper sources; otherwise the box exists
    // but stays hidden, so Result can still read it safely.
    for (const std::string& s : Settings.Sources) FSource->addItem(ScanSourceName(s));
    if (Settings.SourceIndex >= 0) FSource->setCurrentIndex(Settings.SourceIndex);
    if (!Settings.Sources.empty()) form->addRow(QStringLiteral("Vorlage:"), FSource);
    else FSource->hide();
    layout->addLayout(form);
    layout->addWidget(Buttons(*this, QStringLiteral("Scannen")));
    setMinimumWidth(320);
    // The caption names the device: the window is as wide as its whole caption.
    ReserveCaptionWidth(layout, this);
}

// Starts from a copy of the given settings, so fields this window does not edit pass through
// unchanged; an empty box keeps the old value.
TSourceSettings TScanSourceDialog::Result() const {
    TSourceSettings s = FSettings;
    if (FResolution->currentIndex() >= 0) s.Resolution = uint16_t(FResolution->currentData().toInt());
    if (FMode->currentIndex() >= 0) s.ImageFormat = TImageFormat(FMode->currentData().toInt());
    // The source index is taken only when there were sources, keeping the original index
    // otherwise.
    if (!s.Sources.empty()) s.SourceIndex = FSource->currentIndex();
    return s;
}

// ---------------------------------------------------------------- indicator

TScanIndicator::TScanIndicator(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ScanIndicator"));
    setWindowTitle(QStringLiteral("Scannen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Die Seite wird eingelesen ..."), this));
    FBar = new QProgressBar(this);
    FBar->setRange(0, 100);
    FBar->setMinimumWidth(300);
    layout->addWidget(FBar);
    auto* box = new QDialogButtonBox(this);
    QPushButton* cancel = box->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelScan"));
    connect(cancel, &QPushButton::clicked, this, &TScanIndicator::reject);
    layout->addWidget(box);
}

void TScanIndicator::SetPercent(int Percent) { FBar->setValue(Percent); }

// Does not call QDialog::reject, so the window stays open; it only records the request and signals
// it, and HideIndicator removes the window later.
void TScanIndicator::reject() {
    FCancelRequested = true;
    emit CancelClicked();
}

// ---------------------------------------------------------------- platform

TQtScanPlatform::TQtScanPlatform(ICommandHost& Host) : FHost(Host) {
    // The thread is a child of the platform; the context object has no parent because it moves to
    // another thread, and it is deleted by deleteLater once that thread finishes.
    FThread = new QThread(this);
    FThread->setObjectName(QStringLiteral("Scannen"));
    FThreadContext = new QObject();
    FThreadContext->moveToThread(FThread);
    connect(FThread, &QThread::finished, FThreadContext, &QObject::deleteLater);
    FThread->start();
}

TQtScanPlatform::~TQtScanPlatform() {
    // Stopping first releases a scanning thread still waiting in Ask before the windows it may be
    // waiting for are deleted.
    Stop();
    delete FIndicator;
    delete FDialog;
}

void TQtScanPlatform::Stop() {
    // A job still waiting for a window gets "Abbrechen"; a read is cancelled. The thread then
    // ends within the backend's time limits.
    FClosing = true;
    FCancelRequested = true;
    TSaneWorker::Instance().Wake();
    // quit ends the thread's event loop and wait blocks the window's thread until the running job
    // has returned.
    FThread->quit();
    FThread->wait();
}

bool TQtScanPlatform::Start(std::function<void()> Job, std::function<void()> Done) {
    // FRunning is only read and written on the window's thread: set here, cleared in the posted
    // lambda before Done runs.
    if (FRunning) return false;
    FRunning = true;
    FCancelRequested = false;
    // Queued on FThreadContext, so the lambda runs on the scanning thread rather than the
    // caller's.
    QMetaObject::invokeMethod(
        FThreadContext,
        [this, Job = std::move(Job), Done = std::move(Done)]() mutable {
            try {
                Job();
            } catch (...) {
                // A job keeps its errors for Done.
            }
            // Posted back, so Done and the reset of FRunning happen on the window's thread even
            // when Job threw.
            Post([this, Done = std::move(Done)] {
                FRunning = false;
                if (Done) Done();
            });
        },
        Qt::QueuedConnection);
    return true;
}

void TQtScanPlatform::Cancel() {
    FCancelRequested = true;
    // Wake lets the scanner worker see the request instead of waiting until its next check.
    TSaneWorker::Instance().Wake();
}

void TQtScanPlatform::Post(std::function<void()> Call) {
    // Queued on this object, so Call runs later on the thread the platform lives on, never inside
    // the caller.
    QMetaObject::invokeMethod(this, std::move(Call), Qt::QueuedConnection);
}

void TQtScanPlatform::Center(QWidget& Window) const {
    // Sized first so width() and height() are final; e.g. a 300x200 window over a frame centred at
    // (800,450) moves to (650,350).
    Window.adjustSize();
    const QRect frame = FHost.Window().isVisible() ? FHost.Window().frameGeometry() : Window.screen()->availableGeometry();
    Window.move(frame.center() - QPoint(Window.width() / 2, Window.height() / 2));
}

// Question runs on the window's thread and answers through the function it is given, now or
// when its window closes; the scanning thread waits for that answer, or for the window's end.
template <class T>
T TQtScanPlatform::Ask(std::function<void(std::function<void(T)>)> Question, T Cancelled) {
    // The promise is shared so it outlives Ask when the wait gives up early on FClosing.
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> future = answer->get_future();
    Post([Question = std::move(Question), answer] {
        // Only the first answer counts; a second call is ignored, since setting a promise twice
        // would throw.
        auto given = std::make_shared<std::once_flag>();
        Question([answer, given](T Value) { std::call_once(*given, [&] { answer->set_value(std::move(Value)); }); });
    });
    // Polls every 100 ms so Stop can release the thread with Cancelled even if no answer ever
    // comes.
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (FClosing) return Cancelled;
    return future.get();
}

// The windows have no parent: the main window is disabled while they are up.
int TQtScanPlatform::SelectSource(const std::vector<TSourceDescription>& Sources, int DefaultIndex) {
    return Ask<int>(
        [this, Sources, DefaultIndex](std::function<void(int)> Answer) {
            // A test hook answers at once, without a window.
            if (OnSelectSource) return Answer(OnSelectSource(Sources, DefaultIndex));
            auto* dialog = new TSelectSourceDialog(Sources, DefaultIndex);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            FDialog = dialog;
            Center(*dialog);
            // Any result other than Accepted, including closing the window, answers -1, the same
            // value a stopped wait returns.
            connect(dialog, &QDialog::finished, this, [dialog, Answer](int Result) {
                Answer(Result == QDialog::Accepted ? dialog->SelectedIndex() : -1);
            });
            dialog->open();
        },
        -1);
}

bool TQtScanPlatform::EditSourceSettings(TSourceSettings& Settings) {
    using TAnswer = std::optional<TSourceSettings>;
    // An empty optional means cancelled; Settings is then left untouched and false is returned.
    const TAnswer chosen = Ask<TAnswer>(
        [this, Settings](std::function<void(TAnswer)> Answer) {
            // The scan command's questions follow the confirmed settings.
            const auto confirmed = [this, Answer](TSourceSettings Chosen) {
                // Runs on the window's thread before the answer releases the scanning thread, so
                // the command's questions come before any page is read; false turns the
                // confirmation into a cancel.
                Answer(!OnSettingsChosen || OnSettingsChosen() ? TAnswer(std::move(Chosen)) : TAnswer());
            };
            if (OnEditSourceSettings) {
                TSourceSettings edited = Settings;
                if (OnEditSourceSettings(edited)) confirmed(std::move(edited));
                else Answer(TAnswer());
                return;
            }
            auto* dialog = new TScanSourceDialog(Settings);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            FDialog = dialog;
            Center(*dialog);
            connect(dialog, &QDialog::finished, this, [dialog, Answer, confirmed](int Result) {
                if (Result == QDialog::Accepted) confirmed(dialog->Result());
                else Answer(TAnswer());
            });
            dialog->open();
        },
        TAnswer());
    if (!chosen) return false;
    Settings = *chosen;
    return true;
}

bool TQtScanPlatform::ShowIndicator(int Percent) {
    // Only posted, so the scanning thread returns at once with the current cancel flag, which may
    // not yet reflect a click still queued.
    Post([this, Percent] {
        if (OnIndicator) OnIndicator(Percent);
        // Created on the first percentage of a page; after HideIndicator the QPointer is null and
        // the next page creates a new one.
        if (!FIndicator) {
            FIndicator = new TScanIndicator();
            connect(FIndicator, &TScanIndicator::CancelClicked, this, &TQtScanPlatform::Cancel);
            Center(*FIndicator);
            FIndicator->show();
        }
        FIndicator->SetPercent(Percent);
        // Clamped to 0..99, so the host's progress reaches 100 only in HideIndicator.
        FHost.ShowProgress(nullptr, uint8_t(std::clamp(Percent, 0, 99)));
    });
    return !FCancelRequested;
}

void TQtScanPlatform::HideIndicator() {
    Post([this] {
        // Deleting a null QPointer does nothing, so hiding twice is harmless.
        delete FIndicator;
        FHost.ShowProgress(nullptr, 100);
    });
}

void TQtScanPlatform::ShowMessage(const std::string& Text) {
    // Appended on the window's thread, the same thread TakeMessages runs on, so FMessages needs no
    // lock.
    Post([this, Text] { FMessages.push_back(Text); });
}

std::vector<std::string> TQtScanPlatform::TakeMessages() { return std::exchange(FMessages, {}); }

}  // namespace tessarin
