#include "scan/sane_worker.h"

#include <chrono>

#include "image/host_hooks.h"
#include "scan/scan_platform.h"

namespace tessarin {

TSaneWorker::TSaneWorker() : FThread([this] { Loop(); }) {}

TSaneWorker::~TSaneWorker() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TSaneWorker::Loop() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [this] { return FStop || (FTask && !FTaskDone); });
        if (FStop) return;
        std::function<void()> task = FTask;
        lock.unlock();
        std::exception_ptr error;
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        FError = error;
        FTaskDone = true;
        FChanged.notify_all();
    }
}

void TSaneWorker::Run(const std::function<void()>& Task, const std::function<void()>& WhileWaiting, bool Pump) {
    std::unique_lock lock(FMutex);
    FTask = Task;
    FTaskDone = false;
    FError = nullptr;
    FChanged.notify_all();
    // Short waits on the task, the application's events in between.
    while (!FChanged.wait_for(lock, std::chrono::milliseconds(15), [this] { return FTaskDone; })) {
        lock.unlock();
        if (WhileWaiting) WhileWaiting();
        if (Pump) ScanPlatform().ProcessMessages(0);
        lock.lock();
    }
    FTask = nullptr;
    std::exception_ptr error = FError;
    FError = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

}  // namespace tessarin

