/*
 * Turns a row of any picture into Blue, Green, Red bytes, and splits row work into bands that
 * several threads share. ForRowBands hands out bands through an atomic counter, lets the calling
 * thread work too and report progress, and keeps the first exception to raise again after every
 * helper has been joined.
 */
#include "transforms/transform_rows.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tessarin::rows {

void ReadRowBgr(const TDibGraphic& Picture, int32_t Y, uint8_t* Bgr) {
    const uint8_t* row = Picture.ScanLine(Y);
    int32_t w = Picture.Width();
    if (Picture.ImageFormat() == ifTrueColor) {
        std::memcpy(Bgr, row, size_t(w) * 3);
        return;
    }
    const TMaxLogPalette& pal = Picture.Palette();
    uint8_t table[256][3];
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry& e = pal.palPalEntry[size_t(i)];
        table[i][0] = e.peBlue;
        table[i][1] = e.peGreen;
        table[i][2] = e.peRed;
    }
    TGetPixelFunc get = Picture.GetPixelFunc();
    // The & 0xFF keeps the index inside the table's 256 entries whatever the pixel function
    // returns.
    for (int32_t x = 0; x < w; ++x) std::memcpy(Bgr + size_t(x) * 3, table[get(row, x) & 0xFF], 3);
}

void ForRowBands(int32_t Height, int32_t BandRows, const std::function<void(int32_t First, int32_t End)>& Band,
                 const std::function<void(int32_t RowsDone)>& RowsDone) {
    if (Height <= 0) return;
    BandRows = std::max(BandRows, 1);
    // Rounds up: Height 1000 with BandRows 64 gives 16 bands, the last of them 40 rows.
    const int32_t bands = int32_t((int64_t(Height) + BandRows - 1) / BandRows);
    // At most 8 threads and never more than bands, minus the caller's own; 16 bands on 4 cores
    // gives 3 helpers.
    const int32_t helpers = std::min<int32_t>({int32_t(std::max(1u, std::thread::hardware_concurrency())), 8, bands}) - 1;
    if (helpers <= 0) {
        for (int32_t first = 0; first < Height; first += BandRows) {
            const int32_t end = int32_t(std::min<int64_t>(int64_t(first) + BandRows, Height));
            Band(first, end);
            RowsDone(end);
        }
        return;
    }
    std::atomic<int32_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto fail = [&] {
        std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
        stop = true;
    };
    // Takes the next band; false when none is left.
    auto work = [&]() -> bool {
        const int32_t band = next.fetch_add(1);
        // Once any band has failed, each thread finishes its current band and then takes no more.
        if (band >= bands || stop) return false;
        const int32_t first = band * BandRows, end = int32_t(std::min<int64_t>(int64_t(first) + BandRows, Height));
        Band(first, end);
        done += end - first;
        return true;
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(helpers));
    for (int32_t i = 0; i < helpers; ++i)
        threads.emplace_back([&] {
            try {
                while (work()) {
                }
            } catch (...) {
                fail();
            }
        });
    try {
        while (work()) RowsDone(done);
    } catch (...) {
        fail();
    }
    // Joining before raising keeps the captured locals alive while helpers still use them.
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
    // The caller's last report may have come before the helpers finished, so every row is reported
    // here.
    RowsDone(Height);
}

}  // namespace tessarin::rows
