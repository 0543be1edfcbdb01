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

// Calls Work(i) for i = 0 .. Count - 1 on up to Jobs threads. Work handles its own errors.
void RunParallel(size_t Count, unsigned Jobs, const std::function<void(size_t Index)>& Work);

// Calls Produce(i) on up to Jobs threads and Consume(i, result) for i = 0, 1, ... in order on the
// calling thread, with at most 2 * Jobs results waiting, so a batch of large pictures does not
// pile up in memory.
template <typename T>
void RunOrdered(size_t Count, unsigned Jobs, const std::function<T(size_t Index)>& Produce,
                const std::function<void(size_t Index, T Result)>& Consume);

// The number of worker threads when none is asked for: the machine's cores.
unsigned DefaultJobs();

}  // namespace tessarin::cli

#include "cli/cli_batch_impl.h"
