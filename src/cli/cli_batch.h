// Runs the pictures of one command line on worker threads and shows their progress.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace tessarin::cli {

// Progress on standard error, only when it is a terminal: one line that each picture updates.
class TBatchProgress {
public:
    TBatchProgress(std::string Verb, size_t Total);
    ~TBatchProgress();
    TBatchProgress(const TBatchProgress&) = delete;
    TBatchProgress& operator=(const TBatchProgress&) = delete;

    // Picture Index (0-based) named Name is Percent done.
    void Update(size_t Index, const std::string& Name, int Percent);
    void Finished(size_t Index);
    // Writes Line (a message) on its own line, above the progress.
    void Message(const std::string& Line);

private:
    void Clear();

    std::string FVerb;
    size_t FTotal;
    bool FActive;
    std::mutex FLock;
    size_t FDone = 0;
    int FLastPercent = -1;
    size_t FLastIndex = size_t(-1);
    bool FShown = false;
};

// Runs Body with up to Jobs threads (the calling one among them) for the parallel work inside it.
void RunWithThreads(unsigned Jobs, const std::function<void()>& Body);

// Calls Work(i) for i = 0 .. Count - 1 on up to Jobs threads. An exception from Work stops the
// pictures not yet started and leaves here once every thread is done.
void RunParallel(size_t Count, unsigned Jobs, const std::function<void(size_t Index)>& Work);

// Calls Produce(i) on up to Jobs threads and Consume(i, result) for i = 0, 1, ... in order,
// one thread at a time, with at most 2 * Jobs pictures in work or waiting, so a batch of large
// pictures does not pile up in memory. An exception from either stops the pictures not yet
// started and leaves here once every thread is done.
template <typename T>
void RunOrdered(size_t Count, unsigned Jobs, const std::function<T(size_t Index)>& Produce,
                const std::function<void(size_t Index, T Result)>& Consume);

// The number of worker threads when none is asked for: the machine's cores.
unsigned DefaultJobs();

}  // namespace tessarin::cli

#include "cli/cli_batch_impl.h"
