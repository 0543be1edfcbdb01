/*
 * Runs every SANE device call on one detached thread that lives as long as the process, while the
 * caller waits on its own thread. Run posts a task in FTask under FMutex and waits on FChanged
 * until FDone reaches the count it expects. Loop runs the task without the lock, keeps its
 * exception in FError, increments FDone and notifies. A task calls Beat after each backend call;
 * Run gives up when beats stop for longer than FLimit or a deadline passes, and sets FLost, which
 * refuses further tasks until the lost one ends.
 */
#include "scan/sane_worker.h"

#include <thread>
#include <utility>

#include "image/messages.h"
#include "scan/twain_glue.h"

namespace tessarin {

namespace {

int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// How often a waiting caller looks at the clock and calls its WhileWaiting.
constexpr std::chrono::milliseconds kTick{50};

}  // namespace

TSaneWorker& TSaneWorker::Instance() {
    // Never destroyed: its thread may be inside a backend that never returns.
    static TSaneWorker* const worker = new TSaneWorker();
    return *worker;
}

TSaneWorker::TSaneWorker() { std::thread([this] { Loop(); }).detach(); }

void TSaneWorker::Loop() {
    std::unique_lock lock(FMutex);
    for (;;) {
        // FBusy keeps a running task from being picked up twice, because FTask stays set until the
        // task has ended and so also tells Run that the worker is taken.
        FChanged.wait(lock, [this] { return FTask != nullptr && !FBusy; });
        FBusy = true;
        std::function<void()> task = FTask;
        lock.unlock();
        std::exception_ptr error;
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        // Drops the task's captures before the lock is taken again.
        task = nullptr;
        lock.lock();
        FTask = nullptr;
        FBusy = false;
        // This is the only place FLost is cleared, so a new Run is accepted only once a task that
        // was given up on has finally returned.
        FLost = false;
        FError = error;
        ++FDone;
        FChanged.notify_all();
    }
}

void TSaneWorker::Beat() { FLastBeat = Now(); }

void TSaneWorker::LimitTo(std::chrono::milliseconds Limit) {
    FDeadline = Now() + std::chrono::nanoseconds(Limit).count();
}

void TSaneWorker::Wake() {
    std::lock_guard lock(FMutex);
    FWoken = true;
    FChanged.notify_all();
}

void TSaneWorker::Run(std::function<void()> Task, const std::function<void()>& WhileWaiting,
                      std::chrono::milliseconds Limit) {
    std::unique_lock lock(FMutex);
    // A task that never came back still holds the backend.
    if (FLost || FTask) throw EScannerError(_("The scanner does not respond."));
    FTask = std::move(Task);
    // No other task can be pending here, so the one just posted is the next to end.
    const uint64_t done = FDone + 1;
    FError = nullptr;
    FDeadline = Limit.count() > 0 ? Now() + std::chrono::nanoseconds(Limit).count() : 0;
    Beat();
    FChanged.notify_all();
    while (FDone < done) {
        FChanged.wait_for(lock, kTick, [&] { return FDone >= done || FWoken; });
        if (FDone >= done) break;
        FWoken = false;
        if (WhileWaiting) {
            // WhileWaiting runs unlocked so that it may call Wake or LimitTo.
            lock.unlock();
            WhileWaiting();
            lock.lock();
            if (FDone >= done) break;
        }
        const int64_t now = Now(), deadline = FDeadline;
        // With the default 90 s limit, a last beat 91 s ago ends the wait even when no deadline is
        // set.
        if (now - FLastBeat > std::chrono::nanoseconds(FLimit.load()).count() || (deadline && now > deadline)) {
            FLost = true;
            throw EScannerError(_("The scanner does not respond."));
        }
    }
    FWoken = false;
    std::exception_ptr error = std::exchange(FError, nullptr);
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

}  // namespace tessarin
