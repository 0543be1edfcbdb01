// Rows shared out to the cores: every row once, progress on the caller's thread, failures raised.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "transforms/transform_rows.h"

namespace tessarin {
namespace {

TEST(RowBands, EveryRowOnceAndProgressOnTheCallersThread) {
    struct Case {
        int32_t Height, BandRows;
    };
    // One row in a large band, a band one row short, exactly one band, 1000 rows in bands of 7
    // (the last holding 6), many full bands, and a band size of 0, which must still cover every
    // row.
    for (const Case& c : {Case{1, 64}, Case{63, 64}, Case{64, 64}, Case{1000, 7}, Case{4000, 64}, Case{5, 0}}) {
        // Atomic counters, because bands may run on several threads at once. Each row must end at
        // exactly 1.
        std::vector<std::atomic<int>> visits(size_t(c.Height));
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<int32_t> reports;
        rows::ForRowBands(
            c.Height, c.BandRows,
            [&](int32_t First, int32_t End) {
                ASSERT_LT(First, End);
                for (int32_t y = First; y < End; ++y) ++visits[size_t(y)];
            },
            [&](int32_t Done) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                reports.push_back(Done);
            });
        for (int32_t y = 0; y < c.Height; ++y) ASSERT_EQ(visits[size_t(y)], 1) << "row " << y << " of " << c.Height;
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), c.Height);
        // Reports never go down, and the last one is the full height.
        for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]);
    }
}

TEST(RowBands, AFailureInABandOrInTheReportIsRaisedAfterAllThreadsEnd) {
    std::atomic<int> running{0};
    EXPECT_THROW(rows::ForRowBands(
                     2000, 10,
                     [&](int32_t First, int32_t) {
                         ++running;
                         std::this_thread::yield();
                         --running;
                         // Bands start at multiples of 10, so the band at row 500 throws. running
                         // back at 0 shows no band was still inside the callback when the
                         // exception reached the caller.
                         if (First == 500) throw std::runtime_error("band failed");
                     },
                     [](int32_t) {}),
                 std::runtime_error);
    EXPECT_EQ(running, 0);

    // A cancelled progress report stops the work as well.
    std::atomic<int> bands{0};
    EXPECT_THROW(rows::ForRowBands(
                     2000, 10,
                     [&](int32_t, int32_t) {
                         ++bands;
                         std::this_thread::sleep_for(std::chrono::microseconds(500));
                     },
                     [](int32_t Done) {
                         if (Done >= 100) throw std::runtime_error("cancelled");
                     }),
                 std::runtime_error);
    // 2000 rows in bands of 10 make 200 bands of at least 500 µs each. The report throws once 100
    // rows are done, so fewer than 200 bands shows the rest never ran.
    EXPECT_LT(bands, 200);
}

}  // namespace
}  // namespace tessarin
