// TPatternJob: the live pattern of the window. Each Start makes the hole pattern of a picture
// snapshot on a worker thread (the one road of making a pattern, without writing a file); a job
// started later stops the one still running and its result is dropped: the latest wins. The
// window never waits: Ready comes through the event loop when the latest job is done.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "punch/fabrication_report.h"
#include "punch/hole_pattern.h"
#include "punch/punch_tool_settings.h"
#include "punch/sheet_layout.h"

namespace tessarin {

class TDibGraphic;

struct TLivePattern {
    uint64_t Generation = 0;
    PunchToolSettings Settings;
    std::shared_ptr<const TPatternHoles> Holes;  // null on an error or for an empty picture
    TFabricationReport Report;
    int64_t Width = 0, Height = 0;  // the picture's pixels
    QString Error;                  // German, for the status bar
};

class TPatternJob : public QObject {
    Q_OBJECT

public:
    explicit TPatternJob(QObject* Parent = nullptr);
    ~TPatternJob() override;  // stops a running job and lets it end on its own

    // Starts a job for Picture (which nobody changes any more) with Settings and Layout.
    void Start(std::shared_ptr<const TDibGraphic> Picture, const PunchToolSettings& Settings,
               const TSheetLayout& Layout);
    // Stops the running job; its result is dropped.
    void Cancel();
    // The generation of the last Start; Ready's pattern carries it.
    uint64_t Generation() const { return FGeneration; }
    bool Busy() const { return FRunning > 0; }

    // Marks kept for drawing at most (narrow bridges are counted all the same).
    static constexpr size_t kMaxMarks = 200000;

    // Makes the pattern on this thread, as a job does (also for tests and the benchmark).
    static TLivePattern Make(const TDibGraphic& Picture, const PunchToolSettings& Settings, const TSheetLayout& Layout,
                             const std::atomic<bool>* Stop = nullptr);

signals:
    void Ready(const tessarin::TLivePattern& Pattern);
    // The running count went to zero (tests wait for the quiet state).
    void Idle();

private:
    uint64_t FGeneration = 0;
    std::shared_ptr<std::atomic<bool>> FStop;
    int FRunning = 0;
};

}  // namespace tessarin
