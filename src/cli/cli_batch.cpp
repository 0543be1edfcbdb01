#include "cli/cli_batch.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli/cli_text.h"

namespace tessarin::cli {

TBatchProgress::TBatchProgress(std::string Verb, size_t Total)
    : FVerb(std::move(Verb)), FTotal(Total), FActive(::isatty(STDERR_FILENO) == 1) {}

TBatchProgress::~TBatchProgress() {
    std::lock_guard<std::mutex> guard(FLock);
    Clear();
}

void TBatchProgress::Clear() {
    if (FActive && FShown) std::fputs("\r\033[K", stderr);
    FShown = false;
}

void TBatchProgress::Update(size_t Index, const std::string& Name, int Percent) {
    if (!FActive) return;
    std::lock_guard<std::mutex> guard(FLock);
    if (Percent == FLastPercent && Index == FLastIndex) return;
    FLastPercent = Percent;
    FLastIndex = Index;
    FShown = true;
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
    FLastIndex = size_t(-1);
}

void RunParallel(size_t Count, unsigned Jobs, const std::function<void(size_t Index)>& Work) {
    if (Jobs <= 1 || Count <= 1) {
        for (size_t i = 0; i < Count; ++i) Work(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Jobs && t < Count; ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < Count;) Work(i);
        });
    for (std::thread& t : threads) t.join();
}

unsigned DefaultJobs() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

}  // namespace tessarin::cli
