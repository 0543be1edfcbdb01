// The one thread that talks to SANE, for the whole process. Device calls can take seconds
// (discovery, lamp warm-up, reading a page); the caller waits for them on its own thread (never
// the window's), within a time limit: a backend that does not answer in time gives "The scanner
// does not respond." instead of a hang. The thread is never stopped: a backend call that never
// returns keeps it, and what that call uses is then kept too (see Lost).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace tessarin {

class TSaneWorker {
public:
    // The process's worker, started on the first call.
    static TSaneWorker& Instance();

    // Runs Task on the worker and returns when it is done; exceptions of Task are rethrown here.
    // Meanwhile WhileWaiting (when given) is called on the calling thread now and then, and at
    // once after Wake. Raises EScannerError "The scanner does not respond." when the backend
    // gives no sign of life (Beat) within the time limit; the task then still runs, so it may
    // only use what outlives it (see Lost). A Limit gives the task at most that long, beats or
    // not (a cancel, which the backend answers at once or not at all).
    void Run(std::function<void()> Task, const std::function<void()>& WhileWaiting = {},
             std::chrono::milliseconds Limit = {});
    // Run for a task with a result. The task runs on after a time-out, so it must hold what it
    // uses by value (or what outlives it, as a source that is kept while Lost).
    template <class F>
    auto Call(F Task, const std::function<void()>& WhileWaiting = {}) {
        using R = decltype(Task());
        if constexpr (std::is_void_v<R>) {
            Run(std::move(Task), WhileWaiting);
        } else {
            auto result = std::make_shared<std::optional<R>>();
            Run([result, Task]() mutable { result->emplace(Task()); }, WhileWaiting);
            return std::move(**result);
        }
    }
    // Called by a task after each backend call that returned: the backend lives.
    void Beat();
    // Wakes a waiting Run so that it calls WhileWaiting at once (a cancel from the window).
    void Wake();
    // Gives the task that Run waits for at most Limit from now, beats or not (a cancelled read).
    void LimitTo(std::chrono::milliseconds Limit);
    // True while a task whose caller gave up on it still runs: what it uses must not be freed.
    bool Lost() const { return FLost; }

    // How long a backend may stay silent.
    void SetTimeLimit(std::chrono::milliseconds Limit) { FLimit = Limit; }
    std::chrono::milliseconds TimeLimit() const { return FLimit; }

private:
    TSaneWorker();
    void Loop();

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::function<void()> FTask;  // the task waiting to run or running
    bool FBusy = false;
    uint64_t FDone = 0;  // tasks ended
    std::exception_ptr FError;
    bool FWoken = false;
    std::atomic<int64_t> FLastBeat{0};  // steady clock, nanoseconds
    std::atomic<int64_t> FDeadline{0};  // 0: none
    std::atomic<bool> FLost{false};
    std::atomic<std::chrono::milliseconds> FLimit{std::chrono::seconds(90)};
};

}  // namespace tessarin
