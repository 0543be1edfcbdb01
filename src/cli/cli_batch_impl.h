// RunOrdered: producers on worker threads, consumer in order on the calling thread.
#pragma once

#include <condition_variable>
#include <optional>
#include <thread>
#include <vector>

namespace tessarin::cli {

template <typename T>
void RunOrdered(size_t Count, unsigned Jobs, const std::function<T(size_t Index)>& Produce,
                const std::function<void(size_t Index, T Result)>& Consume) {
    if (Jobs <= 1 || Count <= 1) {
        for (size_t i = 0; i < Count; ++i) Consume(i, Produce(i));
        return;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<T>> results(Count);
    size_t next = 0, consumed = 0;
    const size_t window = size_t(Jobs) * 2;
    auto worker = [&] {
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return next >= Count || next < consumed + window; });
                if (next >= Count) return;
                i = next++;
            }
            T result = Produce(i);
            {
                std::lock_guard<std::mutex> guard(lock);
                results[i].emplace(std::move(result));
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Jobs && t < Count; ++t) threads.emplace_back(worker);
    for (size_t i = 0; i < Count; ++i) {
        T result;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return results[i].has_value(); });
            result = std::move(*results[i]);
            results[i].reset();
            consumed = i + 1;
        }
        changed.notify_all();
        Consume(i, std::move(result));
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace tessarin::cli
