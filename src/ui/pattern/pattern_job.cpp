/*
 * Builds hole patterns for the live view, either on the calling thread through Make or on a worker
 * thread through Start. Make checks the settings and the sheet size, runs MakeHolePattern and
 * turns any std::exception into the pattern's Error text. A stop flag polled at each row unwinds
 * the build with TJobStopped instead. Start cancels the previous job, raises the generation
 * counter and hands a fresh stop flag to the worker. The watcher's finished handler counts the job
 * down, emits Ready only for the newest generation, and emits Idle once nothing is running.
 */
#include "ui/pattern/pattern_job.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "punch/punch_settings_table.h"

namespace tessarin {

namespace {

// Thrown from the row progress of a job that a later one replaced.
struct TJobStopped {};

}  // namespace

TPatternJob::TPatternJob(QObject* Parent) : QObject(Parent) {}

// Cancel only raises the stop flag; it does not wait for the worker to end.
TPatternJob::~TPatternJob() { Cancel(); }

TLivePattern TPatternJob::Make(const TDibGraphic& Picture, const PunchToolSettings& Settings, const TSheetLayout& Layout,
                               const std::atomic<bool>* Stop) {
    TLivePattern out;
    out.Settings = Settings;
    // An empty picture gives a pattern with null Holes and no Error.
    if (Picture.IsEmpty()) return out;
    out.Width = Picture.Width();
    out.Height = Picture.Height();
    try {
        std::string error = PunchSettingsRangeError(Settings);
        // The sheet size is checked only when the settings are in range, so only the first error
        // found is reported.
        if (error.empty()) error = SheetSizeError(out.Width, out.Height, Settings.Factor());
        if (!error.empty()) throw EVadareduError(error);
        THolePatternJob job;
        job.Layout = Layout;
        job.KeepHoles = true;
        job.MinimumBridge = Settings.MinimumBridge();
        job.MaxMarks = kMaxMarks;
        if (Stop)
            job.OnRowProgress = [Stop](int32_t) {
                // The flag carries no other data, so a relaxed load is enough; throwing from the
                // row callback is how a stopped job leaves MakeHolePattern partway through.
                if (Stop->load(std::memory_order_relaxed)) throw TJobStopped();
            };
        THolePattern pattern = MakeHolePattern(Picture, Settings, job);
        out.Holes = std::move(pattern.Holes);
        out.Report = std::move(pattern.Report);
    } catch (const TJobStopped&) {
        // Rethrown so that the worker lambda in Start yields a null result; TJobStopped is not a
        // std::exception, so the handler below would not catch it anyway.
        throw;
    } catch (const std::exception& e) {
        out.Error = QString::fromStdString(e.what());
    }
    return out;
}

void TPatternJob::Start(std::shared_ptr<const TDibGraphic> Picture, const PunchToolSettings& Settings,
                        const TSheetLayout& Layout) {
    // Cancelling first stops the older job early; its result would be dropped by the generation
    // check in any case.
    Cancel();
    const uint64_t generation = ++FGeneration;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    FStop = stop;
    ++FRunning;
    auto* watcher = new QFutureWatcher<std::shared_ptr<TLivePattern>>(this);
    // The handler runs in this object's thread because this is the connection's context, so
    // FRunning and FGeneration are only touched there.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        std::shared_ptr<TLivePattern> result;
        // A stopped job returns null and a cancelled future has no result; either way result stays
        // null, yet FRunning still counts down.
        if (!watcher->future().isCanceled() && watcher->future().resultCount() > 0) result = watcher->result();
        watcher->deleteLater();
        --FRunning;
        // Only the latest job's pattern is shown.
        if (result && generation == FGeneration) emit Ready(*result);
        if (FRunning == 0) emit Idle();
    });
    // The picture and the stop flag are captured by value, so both outlive this call and any later
    // Cancel.
    watcher->setFuture(QtConcurrent::run([Picture = std::move(Picture), Settings, Layout, stop, generation] {
        std::shared_ptr<TLivePattern> out;
        try {
            out = std::make_shared<TLivePattern>(Make(*Picture, Settings, Layout, stop.get()));
            out->Generation = generation;
        } catch (const TJobStopped&) {
        }
        return out;
    }));
}

void TPatternJob::Cancel() {
    if (FStop) FStop->store(true);
    FStop.reset();
}

}  // namespace tessarin
