/*
 * Shows batch progress on standard error and runs per-picture work on TBB worker threads.
 * TBatchProgress keeps one line that Update, Finished and Message redraw under a single mutex, so
 * worker threads can call it at the same time. RunParallel runs inline for one job or one picture;
 * otherwise it spreads the indices over RunWithThreads, which caps TBB both globally and in an
 * arena of Jobs slots.
 */
#include "cli/cli_batch.h"

#include <unistd.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cstdio>
#include <thread>

#include "cli/cli_text.h"

namespace tessarin::cli {

namespace tbb = oneapi::tbb;

TBatchProgress::TBatchProgress(std::string Verb, size_t Total)
    : FVerb(std::move(Verb)), FTotal(Total), FActive(::isatty(STDERR_FILENO) == 1) {}

TBatchProgress::~TBatchProgress() {
    std::lock_guard<std::mutex> guard(FLock);
    Clear();
}

void TBatchProgress::Clear() {
    // "\r\033[K" moves to the start of the line and erases it.
    if (FActive && FShown) std::fputs("\r\033[K", stderr);
    FShown = false;
}

void TBatchProgress::Update(size_t Index, const std::string& Name, int Percent) {
    if (!FActive) return;
    std::lock_guard<std::mutex> guard(FLock);
    // Repeated calls with the same picture and percent print nothing, which avoids flooding the
    // terminal.
    if (Percent == FLastPercent && Index == FLastIndex) return;
    FLastPercent = Percent;
    FLastIndex = Index;
    FShown = true;
    // A single picture shows only the verb and percent, with no counter or name.
    if (FTotal == 1)
        std::fprintf(stderr, "\r%s: %3d%%", FVerb.c_str(), Percent);
    else
        std::fprintf(stderr, "\r\033[K[%zu/%zu done] %s %s: %3d%%", FDone, FTotal, FVerb.c_str(), Printable(Name).c_str(),
                     Percent);
    std::fflush(stderr);
}

void TBatchProgress::Finished(size_t) {
    std::lock_guard<std::mutex> guard(FLock);
    ++FDone;
    if (!FActive || FTotal == 1) return;
    FShown = true;
    std::fprintf(stderr, "\r\033[K[%zu/%zu done]", FDone, FTotal);
    std::fflush(stderr);
}

void TBatchProgress::Message(const std::string& Line) {
    std::lock_guard<std::mutex> guard(FLock);
    Clear();
    std::fprintf(stderr, "%s\n", Printable(Line).c_str());
    std::fflush(stderr);
    // Resetting the last index makes the next Update print again, even at an unchanged percent.
    FLastIndex = size_t(-1);
}

void RunWithThreads(unsigned Jobs, const std::function<void()>& Body) {
    // '-j' may ask for more threads than the machine has cores; TBB would hold them to the cores.
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, Jobs);
    tbb::task_arena arena{static_cast<int>(Jobs)};
    arena.execute(Body);
}

void RunParallel(size_t Count, unsigned Jobs, const std::function<void(size_t Index)>& Work) {
    if (Jobs <= 1 || Count <= 1) {
        for (size_t i = 0; i < Count; ++i) Work(i);
        return;
    }
    // One picture a task: pictures differ in size too much for larger chunks.
    RunWithThreads(Jobs, [&] {
        // A grain of 1 with simple_partitioner splits the range down to single indices.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, Count, 1),
                          [&](const tbb::blocked_range<size_t>& Range) {
                              for (size_t i = Range.begin(); i != Range.end(); ++i) Work(i);
                          },
                          tbb::simple_partitioner());
    });
}

unsigned DefaultJobs() {
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown; one thread is used then.
    return n ? n : 1;
}

}  // namespace tessarin::cli
