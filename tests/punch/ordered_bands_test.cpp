#include "punch/ordered_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tessarin {
namespace {

// Bands come out in order, each exactly once, from a slot no later band has overwritten, and no
// more than Slots bands are measured ahead of the one put out.
TEST(OrderedBands, EveryBandOnceInOrderFromItsOwnSlot) {
    for (const auto& [count, bandSize, slots] :
         {std::tuple<int64_t, int64_t, int64_t>{1000, 7, 3}, {5, 10, 4}, {64, 1, 2}, {0, 3, 2}}) {
        std::mutex lock;
        std::vector<std::pair<int64_t, int64_t>> slot(size_t(slots), {-1, -1});
        std::atomic<int64_t> ahead{0};
        int64_t mostAhead = 0, nextFirst = 0;
        ForBandsInOrder(
            count, bandSize, slots,
            [&](int64_t First, int64_t End, int64_t Slot) {
                const int64_t now = ++ahead;
                std::this_thread::sleep_for(std::chrono::microseconds((First * 7919) % 50));
                std::lock_guard<std::mutex> guard(lock);
                mostAhead = std::max(mostAhead, now);
                slot[size_t(Slot)] = {First, End};
            },
            [&](int64_t First, int64_t End, int64_t Slot) {
                // Slower than measuring, so that the other cores would run far ahead if let.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard<std::mutex> guard(lock);
                EXPECT_EQ(First, nextFirst);
                EXPECT_EQ(slot[size_t(Slot)], std::make_pair(First, End));
                nextFirst = End;
                --ahead;
            });
        EXPECT_EQ(nextFirst, count) << count << " " << bandSize;
        EXPECT_LE(mostAhead, slots);
    }
}

TEST(OrderedBands, TheFirstFailureEndsTheRunAndIsRaised) {
    for (const bool inMeasure : {true, false}) {
        std::atomic<int64_t> lastEmitted{-1};
        try {
            ForBandsInOrder(
                500, 5, 4,
                [&](int64_t First, int64_t, int64_t) {
                    if (inMeasure && First == 250) throw std::runtime_error("measure");
                },
                [&](int64_t First, int64_t, int64_t) {
                    if (!inMeasure && First == 100) throw std::runtime_error("emit");
                    lastEmitted = First;
                });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), inMeasure ? "measure" : "emit");
        }
        // Nothing is put out after the failing band.
        EXPECT_LT(lastEmitted.load(), inMeasure ? 250 : 100);
    }
}

}  // namespace
}  // namespace tessarin
