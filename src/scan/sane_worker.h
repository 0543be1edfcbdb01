// The one thread that talks to SANE. Device calls can take seconds (discovery, lamp warm-up,
// reading a page); they run here while the caller's thread keeps the application's events going.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessarin {

class TSaneWorker {
public:
    TSaneWorker();
    ~TSaneWorker();
    TSaneWorker(const TSaneWorker&) = delete;
    TSaneWorker& operator=(const TSaneWorker&) = delete;

    // Runs Task on the worker and returns when it is done, meanwhile processing the application's
    // events and calling WhileWaiting (when given) on the calling thread. Exceptions of Task are
    // rethrown here. Without Pump the caller just waits (for clean-up from destructors).
    void Run(const std::function<void()>& Task, const std::function<void()>& WhileWaiting = {}, bool Pump = true);

private:
    void Loop();

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::function<void()> FTask;
    bool FTaskDone = false;
    std::exception_ptr FError;
    bool FStop = false;
    std::thread FThread;
};

}  // namespace tessarin
