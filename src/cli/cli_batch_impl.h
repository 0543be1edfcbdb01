// RunOrdered: a oneTBB pipeline that reads in order, produces in parallel and consumes in order.
#pragma once

#include <oneapi/tbb/parallel_pipeline.h>

#include <utility>

namespace tessarin::cli {

template <typename T>
void RunOrdered(size_t Count, unsigned Jobs, const std::function<T(size_t Index)>& Produce,
                const std::function<void(size_t Index, T Result)>& Consume) {
    if (Jobs <= 1 || Count <= 1) {
        for (size_t i = 0; i < Count; ++i) Consume(i, Produce(i));
        return;
    }
    namespace tbb = oneapi::tbb;
    using TItem = std::pair<size_t, T>;
    size_t next = 0;
    // An exception in any stage cancels the pipeline: no further picture is started, the ones
    // in work finish, and the first exception leaves here once no thread runs a stage any more.
    RunWithThreads(Jobs, [&] {
        tbb::parallel_pipeline(
            size_t(Jobs) * 2,
            tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order,
                                           [&](tbb::flow_control& Control) -> size_t {
                                               if (next < Count) return next++;
                                               Control.stop();
                                               return 0;
                                           }) &
                tbb::make_filter<size_t, TItem>(tbb::filter_mode::parallel,
                                                [&](size_t i) { return TItem(i, Produce(i)); }) &
                tbb::make_filter<TItem, void>(tbb::filter_mode::serial_in_order,
                                              [&](TItem Item) { Consume(Item.first, std::move(Item.second)); }));
    });
}

}  // namespace tessarin::cli
