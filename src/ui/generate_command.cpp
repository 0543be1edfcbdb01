/*
 * Runs the hole-pattern command. It sets the Y reference, asks for a DXF name, and builds a job
 * from the dialog's tools and the simulation switch. It then calls MakeHolePattern while scoped
 * guards hold a wait cursor, the running counter, an input blocker, a paused animation and a
 * row-based progress bar. A simulation that comes back is shown in the simulation window together
 * with the holes, the report and the tool factor. Every guard is undone when its scope ends, also
 * when the run throws; only a run that returns normally reaches the final message.
 */
#include "ui/generate_command.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProgressBar>

#include "image/dib_graphic.h"
#include "punch/dxf_writer.h"
#include "punch/hole_pattern.h"
#include "ui/dialogs.h"
#include "ui/image_scroll_box.h"
#include "ui/main_window.h"
#include "ui/punch_dialog.h"
#include "ui/simulation_window.h"

namespace tessarin {

namespace {

// A nesting count rather than a bool, so GenerateRunning stays true while any TRunningFlag is
// alive.
int GRunDepth = 0;

// The destructor also runs while an exception unwinds, so the counter never stays raised after a
// failed run.
class TRunningFlag {
public:
    TRunningFlag() { ++GRunDepth; }
    ~TRunningFlag() { --GRunDepth; }
    TRunningFlag(const TRunningFlag&) = delete;
    TRunningFlag& operator=(const TRunningFlag&) = delete;
};

// Qt keeps a stack of override cursors; each set here is matched by exactly one restore.
class TWaitCursor {
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The status bar's progress runs over the picture's rows for one run; the other commands
// report percentages, so the bar gets its range back afterwards.
class TRowProgressBar {
public:
    // The caller passes height - 1, which is -1 for an empty picture and 0 for a one-row one.
    // std::max lifts both to a range of 0..1, since 0..0 would put the bar into busy mode.
    TRowProgressBar(QProgressBar* Bar, int32_t Maximum) : FBar(Bar) {
        if (!FBar) return;
        FMinimum = FBar->minimum();
        FMaximum = FBar->maximum();
        FBar->setRange(0, std::max(Maximum, 1));
        FBar->setValue(0);
    }
    ~TRowProgressBar() {
        if (!FBar) return;
        FBar->setRange(FMinimum, FMaximum);
        FBar->setValue(0);
    }
    TRowProgressBar(const TRowProgressBar&) = delete;
    TRowProgressBar& operator=(const TRowProgressBar&) = delete;
    void SetPosition(int32_t Value) {
        if (FBar) FBar->setValue(Value);
    }

private:
    // A QPointer becomes null if the bar is destroyed, for example during processEvents, so
    // SetPosition and the destructor then do nothing.
    QPointer<QProgressBar> FBar;
    int FMinimum = 0;
    int FMaximum = 100;
};

// An animated view swaps its picture's contents on a timer; the run must not see that.
class TAnimationPause {
public:
    // Only an animation that was running is stopped and later restarted; a still view is left
    // untouched.
    explicit TAnimationPause(TImageScrollBox& View) : FView(View), FWasAnimated(View.Animated()) {
        if (FWasAnimated) FView.SetAnimated(false);
    }
    ~TAnimationPause() {
        if (FWasAnimated) FView.SetAnimated(true);
    }
    TAnimationPause(const TAnimationPause&) = delete;
    TAnimationPause& operator=(const TAnimationPause&) = delete;

private:
    TImageScrollBox& FView;
    bool FWasAnimated;
};

// The DXF name proposed for a picture file: same folder and name, extension ".dxf".
QString ProposedDxfName(const std::string& PictureFile) {
    // An empty picture name proposes no file name at all.
    if (PictureFile.empty()) return {};
    const QFileInfo info(QFile::decodeName(PictureFile.c_str()));
    // completeBaseName drops only the last suffix: "/pics/a.b.png" becomes "/pics/a.b.dxf".
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".dxf"));
}

}  // namespace

bool GenerateRunning() { return GRunDepth > 0; }

// Installed on the application, the filter sees the events of every object until the destructor
// removes it.
TUserInputBlocker::TUserInputBlocker() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TUserInputBlocker::~TUserInputBlocker() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// Returning true swallows the event; returning false or the base result lets it through.
bool TUserInputBlocker::eventFilter(QObject* Watched, QEvent* Event) {
    switch (Event->type()) {
        case QEvent::ShortcutOverride:
            // Accepted means "the widget wants the key", so no shortcut fires; the key itself
            // is then swallowed below.
            Event->accept();
            return true;
        case QEvent::Shortcut:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
            // While the blocker exists, all of these input events are dropped. Paints, timers and
            // other events fall to the default case and pass.
            return true;
        case QEvent::Close:
            // Only the user's close box; the program's own closes go through.
            if (Event->spontaneous()) {
                Event->ignore();
                return true;
            }
            return false;
        default:
            return QObject::eventFilter(Watched, Event);
    }
}

TGenerateOutcome GenerateHolesCommand(TMain& Main, const TLochDialog& Settings,
                                      QPointer<TSimultForm>& SimulationWindow) {
    TImageScrollBox& view = Main.Image();
    const TDibGraphic& picture = view.Graphic();
    // An empty picture gives a height of 0, so the Y reference is 0 and the bar's range becomes
    // 0..1.
    const int32_t height = picture.IsEmpty() ? 0 : picture.Height();
    Main.SetYReference(height);
    // Created before the save dialog, so a cancelled dialog also returns through its destructor,
    // which restores the bar's old range.
    TRowProgressBar progress(Main.ProgressBar(), height - 1);

    TFileDialogOptions options;
    options.Title = QStringLiteral("DXF Datei speichern unter...");
    options.FileName = ProposedDxfName(Main.FileName());
    const QString chosen = Main.Dialogs().SaveFileName(options);
    // A cancel returns the default outcome: Written is false and no file name is set.
    if (chosen.isEmpty()) return {};

    // Read once: the run works with the tools and the switch as they were when it started.
    const PunchToolSettings tools = Settings.Settings();
    THolePatternJob job;
    // encodeName converts the chosen name into the local file-name encoding that the std::string
    // path expects.
    job.DxfFileName = DxfFileName(QFile::encodeName(chosen).toStdString());
    job.Simulate = Main.SimulationButton && Main.SimulationButton->isChecked();
    // The holes are kept only when simulating, because only the simulation form receives them.
    job.KeepHoles = job.Simulate;
    job.MinimumBridge = Settings.MinimumBridge();
    job.MaxMarks = 200000;
    // progress is captured by reference; this is valid because the job is used only within this
    // call. processEvents lets paints and timers run, while the blocker keeps user input out.
    job.OnRowProgress = [&progress](int32_t Y) {
        progress.SetPosition(Y);
        QCoreApplication::processEvents();
    };

    TGenerateOutcome outcome;
    {
        TWaitCursor cursor;
        TRunningFlag running;
        TUserInputBlocker blocker;
        TAnimationPause pause(view);
        THolePattern result = MakeHolePattern(picture, tools, job);
        outcome.HoleCount = result.HoleCount;
        if (result.Simulation) {
            TSimultForm& form = TSimultForm::ShowSimulation(SimulationWindow, &Main, std::move(result.Simulation),
                                                            result.HoleCount);
            // The form keeps this lambda and calls it later; it holds Main by reference.
            form.SetDialogsProvider([&Main]() -> IDialogs& { return Main.Dialogs(); });
            form.SetPattern(std::move(result.Holes), result.Report, tools.Factor());
        }
        progress.SetPosition(0);
        view.viewport()->update();
    }
    // Reached only when MakeHolePattern and the simulation display did not throw.
    outcome.Written = true;
    outcome.DxfFileName = job.DxfFileName;
    const std::string& written = outcome.DxfFileName;

    // The '\r' splits the message into the hole count and the file line.
    Main.Dialogs().Inform(QStringLiteral("Insgesammt wurden ") + QString::number(outcome.HoleCount) +
                          QStringLiteral(" Löcher ermittelt.") + QLatin1Char('\r') + QStringLiteral("Datei ") +
                          QFile::decodeName(written.c_str()) + QStringLiteral(" wurde erstellt."));
    return outcome;
}

}  // namespace tessarin
