/*
 * Tests the palette builder. It counts a picture's colours in 32768 buckets of 5 bits per channel
 * and keeps the buckets hit more often than a threshold that rises with the number of distinct
 * buckets. When more remain than were asked for, it picks them one by one, starting nearest white.
 * NaiveSelection spells that selection out so a noisy picture can be compared entry by entry.
 * Further tests cover the background quantize thread that builds a display palette once when
 * palette display is on, and a nearest-colour finder checked against a plain search.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "image/dib_graphic.h"
#include "image/palette_builder.h"

using namespace tessarin;

namespace {

// Inverts the bucket index: bits 0-4 are red, 5-9 green, 10-14 blue, each times 8, so 31 gives
// (248, 0, 0) and 32767 gives (248, 248, 248).
TRgb Color15(int Index) {
    return MakeRgb(uint8_t((Index & 31) * 8), uint8_t(((Index >> 5) & 31) * 8), uint8_t(((Index >> 10) & 31) * 8));
}

// A one-row true-colour picture with each colour repeated as often as asked.
std::unique_ptr<TDibGraphic> PictureOf(const std::vector<std::pair<TRgb, int>>& Counts) {
    // The width is the sum of all counts, so every pixel gets exactly one listed colour.
    int total = 0;
    for (auto& c : Counts) total += c.second;
    auto g = std::make_unique<TDibGraphic>();
    g->NewImage(total, 1, ifTrueColor, nullptr, 72, 72);
    int x = 0;
    for (auto& [color, n] : Counts)
        for (int i = 0; i < n; ++i) g->SetRGB(x++, 0, color);
    return g;
}

// The fourth field is 0 in every entry the builder is expected to write.
TPaletteEntry Entry(TRgb c) { return {c.Red, c.Green, c.Blue, 0}; }

// The selection as written out: every score summed afresh over the chosen candidates.
std::vector<TPaletteEntry> NaiveSelection(const TDibGraphic& g, int Count, int* Candidates = nullptr) {
    // Counts stop at 65535 instead of wrapping.
    std::vector<int> hist(32768, 0);
    for (int y = 0; y < g.Height(); ++y)
        for (int x = 0; x < g.Width(); ++x) {
            TRgb c = g.RGB(x, y);
            int i = (c.Red >> 3) | ((c.Green >> 3) << 5) | ((c.Blue >> 3) << 10);
            if (hist[size_t(i)] < 65535) ++hist[size_t(i)];
        }
    int d = 0;
    for (int h : hist) d += h != 0;
    // A bucket must be seen more than t times; 1249 distinct buckets give t = 2, while 1250
    // already give 5.
    int t = d < 1250 ? 2 : d < 2500 ? 5 : d < 5000 ? 10 : d < 10000 ? 15 : 20;
    std::vector<TPaletteEntry> cand;
    // Candidates stay in bucket-index order, each snapped to its bucket's lower edge.
    for (int i = 0; i < 32768; ++i)
        if (hist[size_t(i)] > t) cand.push_back(Entry(Color15(i)));
    auto dist = [](const TPaletteEntry& a, const TPaletteEntry& b) {
        int dr = a.peRed - b.peRed, dg = a.peGreen - b.peGreen, db = a.peBlue - b.peBlue;
        return int64_t(dr * dr + dg * dg + db * db);
    };
    int k = int(cand.size());
    if (Candidates) *Candidates = k;
    // With no more candidates than Count, all of them are kept in index order and no selection
    // runs.
    if (Count < k) {
        TPaletteEntry white{255, 255, 255, 0};
        int pick = 0;
        // Strict < keeps the lowest index among candidates equally near white.
        for (int j = 1; j < k; ++j)
            if (dist(cand[size_t(j)], white) < dist(cand[size_t(pick)], white)) pick = j;
        for (int i = 0; i < Count; ++i) {
            // The pick is swapped into slot i, so slots 0..i hold the chosen colours and j runs
            // over the rest.
            std::swap(cand[size_t(i)], cand[size_t(pick)]);
            // If every remaining score reaches the cap of 2^30, the next candidate in line is
            // taken.
            pick = i + 1;
            int64_t best = int64_t(1) << 30;
            for (int j = i + 1; j < k; ++j) {
                // The score sums 2^30 divided by the squared distance to each chosen colour, so a
                // candidate far from all of them scores low; a zero distance scores the cap.
                int64_t s = 0;
                for (int c = 0; c <= i; ++c) {
                    int64_t dd = dist(cand[size_t(j)], cand[size_t(c)]);
                    if (dd == 0) {
                        s = int64_t(1) << 30;
                        break;
                    }
                    s += (int64_t(1) << 30) / dd;
                }
                // Strict < keeps the lowest index on equal scores.
                if (s < best) {
                    best = s;
                    pick = j;
                }
            }
        }
    }
    // Only Count entries are returned; with fewer candidates all of them are.
    cand.resize(size_t(std::min(Count, k)));
    return cand;
}

}  // namespace

TEST(PaletteBuilder, FewColoursAllBecomeCandidatesInIndexOrder) {
    // Counts above the threshold 2 enter; a colour seen only twice does not.
    auto g = PictureOf({{MakeRgb(255, 0, 0), 3}, {MakeRgb(0, 0, 255), 5}, {MakeRgb(0, 255, 0), 4},
                        {MakeRgb(100, 100, 100), 2}});
    TMaxLogPalette pal;
    int last = -1;
    // Four distinct buckets keep the threshold at 2; with 3 candidates for 256 slots there is no
    // selection.
    BuildPalette(*g, pal, 256, last);
    EXPECT_EQ(pal.palVersion, 0x300);
    // The entry count is the asked count even though only three slots are filled; the rest stay
    // zero.
    EXPECT_EQ(pal.palNumEntries, 256);
    // 15-bit index order: red (31), green (31 << 5), blue (31 << 10); colours snapped to 8 steps.
    EXPECT_EQ(pal.palPalEntry[0], (TPaletteEntry{248, 0, 0, 0}));
    EXPECT_EQ(pal.palPalEntry[1], (TPaletteEntry{0, 248, 0, 0}));
    EXPECT_EQ(pal.palPalEntry[2], (TPaletteEntry{0, 0, 248, 0}));
    for (int i = 3; i < 256; ++i) EXPECT_EQ(pal.palPalEntry[size_t(i)], TPaletteEntry{}) << i;
    EXPECT_EQ(last, -1);  // no selection, no progress
}

TEST(PaletteBuilder, CountIsCappedAt256) {
    auto g = PictureOf({{MakeRgb(10, 20, 30), 5}});
    TMaxLogPalette pal;
    int last = -1;
    // Counts above 256 are cut to 256, and the negative count below becomes 0.
    BuildPalette(*g, pal, 1000, last);
    EXPECT_EQ(pal.palNumEntries, 256);
    BuildPalette(*g, pal, -3, last);
    EXPECT_EQ(pal.palNumEntries, 0);
}

struct ThresholdCase {
    int Distinct;
    int Threshold;
};

class PaletteThreshold : public testing::TestWithParam<ThresholdCase> {};

TEST_P(PaletteThreshold, ColourNeedsMoreThanThresholdHits) {
    // Fillers use bucket indices 1 to distinct - 2 and the probes use 32766 and 32767, so the
    // picture has exactly distinct buckets.
    const auto [distinct, threshold] = GetParam();
    // distinct - 2 fillers seen once, one probe seen exactly T times and one seen T + 1 times.
    std::vector<std::pair<TRgb, int>> counts;
    for (int i = 1; i <= distinct - 2; ++i) counts.push_back({Color15(i), 1});
    const TRgb atThreshold = Color15(32767), above = Color15(32766);
    counts.push_back({atThreshold, threshold});
    counts.push_back({above, threshold + 1});
    auto g = PictureOf(counts);
    TMaxLogPalette pal;
    int last = -1;
    // Fillers seen once never pass any threshold, so only the probe seen T + 1 times is a
    // candidate; alone for 16 slots, it lands first without selection.
    BuildPalette(*g, pal, 16, last);
    EXPECT_EQ(pal.palPalEntry[0], Entry(above));
    for (int i = 1; i < 16; ++i) EXPECT_EQ(pal.palPalEntry[size_t(i)], TPaletteEntry{}) << i;
}

// Each tier is checked on both sides of its boundary: 1249/1250, 2499/2500, 4999/5000 and
// 9999/10000.
INSTANTIATE_TEST_SUITE_P(Tiers, PaletteThreshold,
                         testing::Values(ThresholdCase{1249, 2}, ThresholdCase{1250, 5}, ThresholdCase{2499, 5},
                                         ThresholdCase{2500, 10}, ThresholdCase{4999, 10},
                                         ThresholdCase{5000, 15}, ThresholdCase{9999, 15},
                                         ThresholdCase{10000, 20}));

TEST(PaletteBuilder, CounterSaturatesInsteadOfWrapping) {
    // 65536 pixels of one colour: a wrapping 16-bit counter would read 0 and drop the colour.
    TDibGraphic g;
    // 256 by 256 is 65536 pixels, one more than a 16-bit counter holds.
    g.NewImage(256, 256, ifTrueColor, nullptr, 72, 72);
    g.Fill(MakeRgb(64, 128, 192));
    TMaxLogPalette pal;
    int last = -1;
    BuildPalette(g, pal, 4, last);
    // The colour already lies on the 8-step grid, so snapping leaves it unchanged.
    EXPECT_EQ(pal.palPalEntry[0], (TPaletteEntry{64, 128, 192, 0}));
}

TEST(PaletteBuilder, SelectionStartsNearWhiteThenLeastCrowded) {
    // All five colours are seen 3 times, above the threshold of 2, so 5 candidates compete for 2
    // slots.
    auto g = PictureOf({{MakeRgb(0, 0, 0), 3}, {MakeRgb(128, 128, 128), 3}, {MakeRgb(248, 0, 0), 3},
                        {MakeRgb(240, 240, 240), 3}, {MakeRgb(248, 248, 240), 3}});
    TMaxLogPalette pal;
    std::vector<int> reports;
    int last = -1;
    BuildPalette(*g, pal, 2, last, [&](const void* Sender, uint8_t p) {
        EXPECT_EQ(Sender, nullptr);
        reports.push_back(p);
    });
    EXPECT_EQ(pal.palNumEntries, 2);
    // (248, 248, 240) has squared distance 323 to white, against 675 for (240, 240, 240).
    EXPECT_EQ(pal.palPalEntry[0], (TPaletteEntry{248, 248, 240, 0}));
    // Squared distance 180608 from the first entry, against 119104 for (248, 0, 0) and 128 for
    // (240, 240, 240), gives black the lowest score.
    EXPECT_EQ(pal.palPalEntry[1], (TPaletteEntry{0, 0, 0, 0}));  // farthest from the first
    // Two chosen entries give two reports, 0 and 50, and last ends at the final one.
    EXPECT_EQ(reports, (std::vector<int>{0, 50}));
    EXPECT_EQ(last, 50);
}

TEST(PaletteBuilder, MatchesWrittenOutSelectionOnNoisyPicture) {
    TDibGraphic g;
    g.NewImage(300, 200, ifTrueColor, nullptr, 72, 72);
    // The fixed seed makes the picture the same in every run.
    std::mt19937 rng(7);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            // Coarse colour patches with noise: several hundred buckets above the threshold.
            int r = (x / 12) * 10, gg = (y / 10) * 12, b = ((x + y) / 37 % 4) * 64 + int(rng() % 12);
            g.SetRGB(x, y, MakeRgb(uint8_t(r), uint8_t(gg), uint8_t(b)));
        }
    // Counts 1, 16 and 120 cover the first pick alone, a short greedy run and a long one.
    for (int count : {1, 16, 120}) {
        TMaxLogPalette pal;
        int last = -1;
        BuildPalette(g, pal, count, last);
        int candidates = 0;
        auto expected = NaiveSelection(g, count, &candidates);
        ASSERT_GT(candidates, 256);  // so that every count selects
        ASSERT_EQ(expected.size(), size_t(count));
        // Only the chosen entries are compared; the builder's remaining slots are not checked
        // here.
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(pal.palPalEntry[i], expected[i]) << count << " " << i;
    }
}

TEST(PaletteBuilder, ReadsPaletteFormatsThroughTheirColours) {
    TDibGraphic g;
    g.NewImage(4, 4, ifBlackWhite, nullptr, 72, 72);
    g.Fill(MakeRgb(255, 255, 255));
    // Palette index 0 reads as black, as the first expected entry shows; 4 black and 12 white
    // pixels both pass the threshold of 2.
    for (int x = 0; x < 4; ++x) g.SetPaletteIndex(x, 0, 0);
    TMaxLogPalette pal;
    int last = -1;
    BuildPalette(g, pal, 16, last);
    EXPECT_EQ(pal.palPalEntry[0], (TPaletteEntry{0, 0, 0, 0}));
    // White snaps to 248 per channel, and its bucket 32767 follows black's bucket 0.
    EXPECT_EQ(pal.palPalEntry[1], (TPaletteEntry{248, 248, 248, 0}));
}

TEST(DisplayPalette, NeverStartsWithoutPaletteDisplay) {
    // Palette display is a global switch, so each test sets it, and the test below turns it off
    // again at its end.
    SetPaletteDisplay(false);
    TDibGraphic g;
    g.NewImage(8, 8, ifTrueColor, nullptr, 72, 72);
    std::unique_ptr<TQuantizeThread> slot;
    // With display off no thread is started, and there is nothing to collect.
    CreateOptimizedPalette(g, slot);
    EXPECT_FALSE(slot);
    EXPECT_FALSE(CollectOptimizedPalette(g, slot));
}

TEST(DisplayPalette, BuildsOnceOnPaletteDisplay) {
    SetPaletteDisplay(true);
    TDibGraphic g;
    g.NewImage(8, 8, ifTrueColor, nullptr, 72, 72);
    g.Fill(MakeRgb(200, 100, 50));
    int changes = 0;
    g.OnChange = [&](TDibGraphic*) { ++changes; };
    std::unique_ptr<TQuantizeThread> slot;
    CreateOptimizedPalette(g, slot);
    ASSERT_TRUE(slot);
    TQuantizeThread* first = slot.get();
    // A second call while a thread sits in the slot keeps that thread instead of starting another.
    CreateOptimizedPalette(g, slot);
    EXPECT_EQ(slot.get(), first);
    while (!slot->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Collecting installs the finished palette into the picture and fires OnChange once; a second
    // call finds nothing to collect.
    EXPECT_TRUE(CollectOptimizedPalette(g, slot));
    EXPECT_FALSE(CollectOptimizedPalette(g, slot));
    ASSERT_NE(g.PaletteHandle(), nullptr);
    EXPECT_EQ(g.PaletteHandle()->palNumEntries, 256);
    // (200, 100, 50) snaps to (200, 96, 48), the picture's only bucket, which fills the first
    // entry.
    EXPECT_EQ(g.PaletteHandle()->palPalEntry[0], (TPaletteEntry{200, 96, 48, 0}));
    EXPECT_EQ(changes, 1);
    // Destroying removes the palette from the picture again.
    DestroyOptimizedPalette(g);
    EXPECT_EQ(g.PaletteHandle(), nullptr);
    SetPaletteDisplay(false);
}

TEST(NearestColorFinder, AgreesWithPlainSearchIncludingTies) {
    std::mt19937 rng(11);
    // The palettes are the defaults, one with every colour twice, a three-entry one with an exact
    // midpoint, and an empty one with zero entries.
    std::vector<TMaxLogPalette> palettes = {DefaultPalette(ifColor256), DefaultPalette(ifColor16),
                                            DefaultPalette(ifGray16), DefaultPalette(ifBlackWhite)};
    TMaxLogPalette random{};
    random.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        // Every entry twice, so equal distances must go to the lower index.
        int j = i / 2;
        random.palPalEntry[size_t(i)] = {uint8_t(j * 37 % 256), uint8_t(j * 91 % 256), uint8_t(j * 13 % 256), 0};
    }
    palettes.push_back(random);
    TMaxLogPalette few{};
    few.palNumEntries = 3;
    few.palPalEntry[0] = {10, 10, 10, 0};
    few.palPalEntry[1] = {20, 20, 20, 0};  // exactly between: (15, 15, 15) goes to entry 0
    few.palPalEntry[2] = {250, 0, 0, 0};
    palettes.push_back(few);
    palettes.push_back(TMaxLogPalette{});
    for (const TMaxLogPalette& pal : palettes) {
        TNearestColorFinder finder(pal);
        auto check = [&](int r, int g, int b) {
            TRgb c = MakeRgb(uint8_t(r), uint8_t(g), uint8_t(b));
            // The finder must return the same index as NearestPaletteIndex, including the lower
            // index on ties.
            ASSERT_EQ(finder.Index(c.Red, c.Green, c.Blue), NearestPaletteIndex(pal, c)) << r << " " << g << " " << b;
        };
        check(15, 15, 15);
        // Both sides of cell borders, and random colours.
        const int edges[] = {0, 7, 8, 63, 64, 71, 120, 127, 128, 135, 191, 192, 247, 248, 255};
        for (int r : edges)
            for (int g : edges)
                for (int b : edges) check(r, g, b);
        // 3000 random colours from a seeded generator, the same in each run.
        for (int n = 0; n < 3000; ++n) check(int(rng() % 256), int(rng() % 256), int(rng() % 256));
    }
}
