/*
 * Splits 0 .. Count - 1 into bands that helper threads and the caller measure ahead while the
 * caller emits them strictly in order. One mutex guards the next band to take, the number emitted,
 * the ready flags, stop and the first failure; one condition variable announces every change. A
 * band may be taken only while next < emitted + Slots, so its slot (band % Slots) is not reused
 * before the band that held it was emitted.
 */
#include "punch/ordered_bands.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tessarin {

void ForBandsInOrder(int64_t Count, int64_t BandSize, int64_t Slots, const TBandWork& Measure, const TBandWork& Emit) {
    // Rounded up: Count 10 with BandSize 4 gives bands [0, 4), [4, 8) and [8, 10).
    const int64_t bands = (Count + BandSize - 1) / BandSize;
    // The caller counts as one worker, hence the - 1; a reported concurrency of 0 is treated as 1.
    const int64_t helpers =
        std::min<int64_t>({int64_t(std::max(1u, std::thread::hardware_concurrency())), 8, bands, Slots}) - 1;
    auto run = [&](const TBandWork& Work, int64_t Band) {
        Work(Band * BandSize, std::min(Count, (Band + 1) * BandSize), Band % Slots);
    };
    // No helpers: measure and emit each band in turn, where the slot limit never binds.
    if (helpers <= 0) {
        for (int64_t b = 0; b < bands; ++b) {
            run(Measure, b);
            run(Emit, b);
        }
        return;
    }
    std::mutex lock;
    std::condition_variable changed;
    int64_t next = 0, emitted = 0;  // guarded by lock
    std::vector<char> ready(size_t(bands), 0);
    bool stop = false;
    std::exception_ptr failure;
    // Only the first exception is kept; stop wakes every waiter so all threads wind down.
    auto fail = [&] {
        std::lock_guard<std::mutex> guard(lock);
        if (!failure) failure = std::current_exception();
        stop = true;
        changed.notify_all();
    };
    auto measured = [&](int64_t Band) {
        {
            std::lock_guard<std::mutex> guard(lock);
            ready[size_t(Band)] = 1;
        }
        changed.notify_all();
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(helpers));
    // Measures bands until none is left that may be taken.
    auto help = [&] {
        try {
            for (;;) {
                int64_t b;
                {
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait(guard, [&] { return stop || next >= bands || next < emitted + Slots; });
                    if (stop || next >= bands) return;
                    b = next++;
                }
                run(Measure, b);
                measured(b);
            }
        } catch (...) {
            fail();
        }
    };
    // A thread that cannot be started ends the spawning; the caller still takes bands itself.
    for (int64_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(help);
        } catch (const std::system_error&) {
            break;  // fewer helpers: this thread measures what they leave
        }
    }
    try {
        for (int64_t b = 0; b < bands; ++b) {
            // Until band b is measured, this thread measures the next free band itself (b first
            // if nobody has taken it), or waits when there is none it may take.
            for (;;) {
                int64_t take = -1;
                {
                    std::unique_lock<std::mutex> guard(lock);
                    if (stop || ready[size_t(b)]) break;
                    // The caller takes free bands too, so the run progresses even when no helper
                    // started.
                    if (next < bands && next < emitted + Slots) {
                        take = next++;
                    } else {
                        changed.wait(guard, [&] {
                            return stop || ready[size_t(b)] || (next < bands && next < emitted + Slots);
                        });
                        continue;
                    }
                }
                run(Measure, take);
                measured(take);
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                // After a failure band b is not emitted, even if it was measured.
                if (stop) break;
            }
            run(Emit, b);
            {
                std::lock_guard<std::mutex> guard(lock);
                // Emitting band b frees its slot for band b + Slots, which the notify lets a
                // waiter take.
                emitted = b + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        fail();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set even on success, so helpers waiting for a band return before they are joined.
        stop = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
    // Raised only after every helper has been joined.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tessarin
