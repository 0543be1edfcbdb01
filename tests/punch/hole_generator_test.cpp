/*
 * Tests how a picture becomes punch holes. BrightnessCode and LuminanceCode map a pixel to 0 to
 * 255. LevelTable::Build turns PunchToolSettings into one entry per level, and ChooseLevel picks
 * an entry for a cell's brightness and the tolerance. GenerateHoles walks the cells row by row,
 * hands each hole to a receiver, reports each row's Y and can paint a simulated sheet. Most checks
 * go through the helper GeneratedHoles; the random and big-picture cases hold it against
 * ReferenceHoles, a per-pixel reference. Settings index i is table entry i + 1 with level 200 -
 * 10·i, so entry 1 is level 200 and entry 21 is level 0.
 */
#include "punch/hole_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include "image/canvas.h"
#include "image/errors.h"
#include "punch/reference_generator.h"

namespace tessarin {
namespace {

using test::GeneratedHoles;
using test::ReferenceHoles;
using test::RefHole;

// Builds a true-colour W by H picture filled with one colour and hands ownership to the caller, so
// that every cell measures the same apart from cells at the edges.
std::unique_ptr<TDibGraphic> SolidPicture(int32_t W, int32_t H, TRgb Color) {
    auto pic = std::make_unique<TDibGraphic>();
    pic->NewImage(W, H, ifTrueColor, nullptr, 0, 0);
    pic->Fill(Color);
    return pic;
}


// Greys change code only at multiples of 32. Every expected value fits red/64 + 4·(green/32) +
// 32·(blue/32) in whole numbers: grey 64 gives 1 + 8 + 64 = 73, and pure blue gives 32·7 = 224.
// Blue weighs most and red least.
TEST(BrightnessCode, GreyStepsAndPrimaries) {
    struct Case { int Grey; int Code; };
    for (Case c : {Case{0, 0}, {31, 0}, {32, 36}, {63, 36}, {64, 73}, {96, 109}, {128, 146}, {159, 146},
                   {160, 182}, {192, 219}, {224, 255}, {255, 255}}) {
        EXPECT_EQ(BrightnessCode(uint8_t(c.Grey), uint8_t(c.Grey), uint8_t(c.Grey)), c.Code) << c.Grey;
    }
    EXPECT_EQ(BrightnessCode(255, 0, 0), 3);
    EXPECT_EQ(BrightnessCode(0, 255, 0), 28);
    EXPECT_EQ(BrightnessCode(0, 0, 255), 224);
}

// Settings index 20 is table entry 21, level 0. SimSize is the diameter rounded to whole pixels
// with halves going to the even neighbour (2.5 to 2, 3.5 to 4), and surrounding blanks are
// ignored. RadiusText is half the diameter: 10.7 gives 5.35, and 250 gives 125.0 with a single
// decimal.
TEST(LevelTable, SimSizeAndRadiusText) {
    struct Case { const char* Diameter; uint8_t SimSize; const char* Radius; };
    PunchToolSettings s;
    const Case cases[] = {{"1.0", 1, "0.50"}, {"5.0", 5, "2.50"}, {"10.7", 11, "5.35"}, {"0.4", 0, "0.20"},
                          {"2.5", 2, "1.25"}, {"3.5", 4, "1.75"}, {"250", 250, "125.0"}, {" 2.35 ", 2, "1.17"}};
    for (const Case& c : cases) {
        s.SetDiameter(20, c.Diameter);
        LevelTable t = LevelTable::Build(s);
        EXPECT_EQ(t[21].Level, 0);
        EXPECT_EQ(t[21].SimSize, c.SimSize) << c.Diameter;
        EXPECT_EQ(t[21].RadiusText(), c.Radius) << c.Diameter;
    }
    // With untouched settings, entry 1 is level 200, and its default diameter 1.0 gives radius
    // 0.50.
    LevelTable t = LevelTable::Build(PunchToolSettings{});
    EXPECT_EQ(t[1].Level, 200);
    EXPECT_EQ(t[1].RadiusText(), "0.50");
}

// A diameter text is parsed only for levels that can receive holes. A disabled level may hold any
// text, but level 0 is always in use, so an empty diameter there fails with the level named in the
// message.
TEST(LevelTable, DiameterThatIsNoNumber) {
    PunchToolSettings s;
    s.SetDiameter(10, "abc");  // level 100, enabled
    EXPECT_THROW(LevelTable::Build(s), EVadareduError);
    s.SetEnabled(10, false);  // a level that never takes a hole may hold anything
    EXPECT_NO_THROW(LevelTable::Build(s));
    s.SetDiameter(20, "");  // level 0 takes holes even when switched off
    s.SetEnabled(20, false);
    try {
        LevelTable::Build(s);
        FAIL();
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Invalid hole diameter \"\" for level 0");
    }
    // ParseDiameter takes a plain decimal with a point and an optional plus sign. A minus sign,
    // nan, inf, a decimal comma and a unit suffix each give no value.
    for (const char* bad : {"-1.0", "nan", "inf", "1,5", "1.5mm"}) EXPECT_FALSE(ParseDiameter(bad)) << bad;
    EXPECT_EQ(ParseDiameter("+2"), 2.0f);
}

// ChooseLevel(A, T) returns the last entry whose Level + 10 + T is above A, or 0 for no hole. With
// T = 0, 210 gives 0 and 209 gives entry 1 (209 < 210). 146 stops at entry 7, level 140, because
// 146 < 150 but not < 140. 9 reaches entry 21 (9 < 10). T = 50 lifts every threshold, so 255 < 260
// takes entry 1. T = -50 lowers level 200's threshold to 160.
TEST(LevelTable, ChooseLevel) {
    LevelTable t = LevelTable::Build(PunchToolSettings{});
    struct Case { int A; int T; int K; };
    for (Case c : {Case{255, 0, 0}, {210, 0, 0}, {209, 0, 1}, {200, 0, 1}, {199, 0, 2}, {146, 0, 7}, {10, 0, 20},
                   {9, 0, 21}, {0, 0, 21}, {255, 50, 1}, {160, -50, 0}, {159, -50, 1}})
        EXPECT_EQ(t.ChooseLevel(c.A, c.T), c.K) << c.A << " " << c.T;
}

// With N = 6, rows lie at Y = 1, 7, 13, 19 and their holes lie 6 apart. Odd rows start N/2 = 3
// further right, at X = 10 instead of 7, and each row here holds five holes.
TEST(GenerateHoles, PositionsOfEvenCells) {
    PunchToolSettings s;  // N = 6
    auto pic = SolidPicture(30, 26, MakeRgb(0, 0, 0));  // the row at y = 25 is too bright: no holes
    auto holes = GeneratedHoles(*pic, s);
    std::vector<std::pair<float, float>> first;
    for (const RefHole& h : holes) first.emplace_back(h.X, h.Y);
    std::vector<std::pair<float, float>> expected = {{7, 1},  {13, 1}, {19, 1}, {25, 1}, {31, 1},
                                                     {10, 7}, {16, 7}, {22, 7}, {28, 7}, {34, 7},
                                                     {7, 13}, {13, 13}, {19, 13}, {25, 13}, {31, 13},
                                                     {10, 19}, {16, 19}, {22, 19}, {28, 19}, {34, 19}};
    EXPECT_EQ(first, expected);
}

// With odd N = 5 the half shift is 2.5, so the offset row starts at 6 + 2.5 = 8.5.
TEST(GenerateHoles, OddCellsShiftOffsetRowsByAHalf) {
    PunchToolSettings s;
    s.SetCellSize(5);
    auto pic = SolidPicture(20, 12, MakeRgb(0, 0, 0));
    auto holes = GeneratedHoles(*pic, s);
    ASSERT_GE(holes.size(), 8u);
    // Rows at y = 1, 6, 11: the second has offset 2 plus a half.
    std::vector<float> second;
    for (const RefHole& h : holes)
        if (h.Y == 6) second.push_back(h.X);
    EXPECT_EQ(second, (std::vector<float>{8.5f, 13.5f, 18.5f, 23.5f}));
    // X has a fraction exactly for holes of the offset row at Y = 6; holes of the other rows stay
    // whole.
    for (const RefHole& h : holes)
        EXPECT_EQ(h.X != std::floor(h.X), h.Y == 6) << h;
}

// Grey 128 has code 146, which falls to level 140 (entry 7, default diameter 2.2, radius 1.10).
// Disabling settings index 6 hands the cell on to the next darker enabled level, 130 at entry 8,
// rather than dropping it.
TEST(GenerateHoles, GreyLevelWithAndWithoutLevel140) {
    PunchToolSettings s;
    auto pic = SolidPicture(40, 40, MakeRgb(128, 128, 128));
    auto holes = GeneratedHoles(*pic, s);
    ASSERT_FALSE(holes.empty());
    EXPECT_EQ(holes[0].Index, 7);  // level 140, fully inside
    EXPECT_EQ(holes[0].Radius, "1.10");
    s.SetEnabled(6, false);
    holes = GeneratedHoles(*pic, s);
    EXPECT_EQ(holes[0].Index, 8);  // passed on to level 130
}

// White measures 255, which no threshold exceeds at T = 0, so there are no holes. The tolerance
// moves every threshold and leaves the picture's values as they are.
TEST(GenerateHoles, ToleranceShiftsEveryThreshold) {
    PunchToolSettings s;
    auto white = SolidPicture(20, 20, MakeRgb(255, 255, 255));
    EXPECT_TRUE(GeneratedHoles(*white, s).empty());
    s.SetTolerance(50);
    auto holes = GeneratedHoles(*white, s);
    ASSERT_FALSE(holes.empty());
    for (const RefHole& h : holes) EXPECT_EQ(h.Index, 1);  // 255 < 260: level 200

    // Blue 0xA0 gives code 32·5 = 160, exactly level 200's threshold at T = -50. No cell may get a
    // hole, not even an edge cell whose outside samples read brighter. At T = -49 the threshold
    // becomes 161 and admits the cells.
    auto code160 = SolidPicture(20, 20, MakeRgb(0, 0, 0xA0));
    ASSERT_EQ(BrightnessCode(0, 0, 0xA0), 160);
    s.SetTolerance(-50);
    for (const RefHole& h : GeneratedHoles(*code160, s)) ADD_FAILURE() << "edge or inside cell got a hole " << h;
    s.SetTolerance(-49);
    holes = GeneratedHoles(*code160, s);
    ASSERT_FALSE(holes.empty());
    EXPECT_EQ(holes[0].Index, 1);
}

// A 24 by 24 black picture with N = 6 gives four rows of four holes. Level 0 still receives cells
// with all 21 levels switched off. Cells that would have gone to a lighter level fall through to
// level 0, because no enabled level takes them.
TEST(GenerateHoles, BlackCellsAreLevelZeroWhateverTheSwitches) {
    auto black = SolidPicture(24, 24, MakeRgb(0, 0, 0));
    PunchToolSettings s;
    auto holes = GeneratedHoles(*black, s);
    ASSERT_EQ(holes.size(), 16u);
    EXPECT_EQ(holes[0].Index, 21);  // a = 0 < 10
    // The value a = 72 lands on entry 14, level 70, because 72 < 80 but not < 70.
    EXPECT_EQ(holes[3].Index, 14);  // right edge cell: two columns of 255 give a = 72
    for (int i = 0; i < 20; ++i) s.SetEnabled(i, false);
    s.SetEnabled(20, false);
    holes = GeneratedHoles(*black, s);
    ASSERT_EQ(holes.size(), 16u);  // edge cells too: no enabled level takes them
    for (const RefHole& h : holes) EXPECT_EQ(h.Index, 21);
}

// Negative mode inverts brightness. A black picture is then bright inside, and only cells reaching
// past pixel 29 get holes. A white one becomes all level 0, five rows of five.
TEST(GenerateHoles, NegativeTurnsBlackIntoNoHoles) {
    PunchToolSettings s;
    s.SetNegative(true);
    auto black = SolidPicture(30, 30, MakeRgb(0, 0, 0));
    // Edge cells read outside samples as 255, which the negative makes dark.
    auto edgeHoles = GeneratedHoles(*black, s);
    EXPECT_FALSE(edgeHoles.empty());
    for (const RefHole& h : edgeHoles) {
        // Recovers the cell's start from the hole: X minus N, minus the half shift of 3 on odd
        // rows, where the row number is (Y - 1) / 6. Start plus N must pass the last pixel, 29, in
        // x or y.
        int32_t y = int32_t(h.Y), cell = int32_t(h.X) - 6 - (((y - 1) / 6) % 2 ? 3 : 0);
        EXPECT_TRUE(cell + 6 > 29 || y + 6 > 29) << h;
    }
    auto white = SolidPicture(30, 30, MakeRgb(255, 255, 255));
    auto holes = GeneratedHoles(*white, s);
    EXPECT_EQ(holes.size(), 25u);
    EXPECT_EQ(holes[0].Index, 21);
}

// Even a 1 by 1 picture, smaller than one cell, gets its first row reported and its first cell
// measured. Tolerance 50 makes the white pixel dark enough for level 200.
TEST(GenerateHoles, FirstCellAndRowAreAlwaysMeasured) {
    PunchToolSettings s;
    s.SetTolerance(50);  // white (255) makes holes
    auto tiny = SolidPicture(1, 1, MakeRgb(255, 255, 255));
    int rows = 0;
    std::vector<RefHole> holes;
    // GenerateHoles takes the picture, the settings, whether to paint a simulation, a receiver for
    // each hole and an optional callback with each row's Y. Its result carries HoleCount and
    // Simulation.
    auto r = GenerateHoles(*tiny, s, false, [&](const PunchHole& h) { holes.push_back({h.X, h.Y, h.Index, ""}); },
                           [&](int32_t) { ++rows; });
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(r.HoleCount, 1);
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].X, 7);
    EXPECT_EQ(holes[0].Y, 1);
}

// A picture with no image gives nothing, even with tolerance 100 and negative mode, which would
// otherwise make every cell a hole. The receiver is never called, and no simulation is made
// although one was asked for.
TEST(GenerateHoles, EmptyPictureGivesNoHoles) {
    TDibGraphic empty;
    PunchToolSettings s;
    s.SetTolerance(100);
    s.SetNegative(true);
    auto r = GenerateHoles(empty, s, true, [](const PunchHole&) { ADD_FAILURE(); });
    EXPECT_EQ(r.HoleCount, 0);
    EXPECT_EQ(r.Simulation, nullptr);
}

// Cell sizes outside 1 to 65535 throw EVadareduError whether or not a simulation is asked for. The
// message names the size and the range.
TEST(GenerateHoles, RefusesCellSizesOutsideOneTo65535) {
    auto pic = SolidPicture(10, 10, MakeRgb(0, 0, 0));
    PunchToolSettings s;
    for (int32_t n : {0, -1, 65536}) {
        s.SetCellSize(n);
        EXPECT_THROW(GenerateHoles(*pic, s, true, [](const PunchHole&) {}), EVadareduError) << n;
    }
    s.SetCellSize(0);
    try {
        GenerateHoles(*pic, s, false, [](const PunchHole&) {});
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Invalid cell size 0: a cell must be 1 to 65535 pixels wide");
    }
}

// The receiver's exception propagates out of GenerateHoles and stops it; the count staying at 3
// shows that no further hole was handed over.
TEST(GenerateHoles, ReceiverErrorEndsTheRun) {
    auto pic = SolidPicture(60, 60, MakeRgb(0, 0, 0));
    int calls = 0;
    EXPECT_THROW(GenerateHoles(*pic, PunchToolSettings{}, true,
                               [&](const PunchHole&) {
                                   if (++calls == 3) throw std::runtime_error("disk full");
                               }),
                 std::runtime_error);
    EXPECT_EQ(calls, 3);
}

// Progress comes once per row of cells with the row's Y, also for rows without holes. White 10 by
// 20 has no holes, yet Y = 1, 7, 13, 19 are reported.
TEST(GenerateHoles, ProgressOncePerRowWithItsY) {
    auto pic = SolidPicture(10, 20, MakeRgb(255, 255, 255));
    std::vector<int32_t> rows;
    GenerateHoles(*pic, PunchToolSettings{}, false, [](const PunchHole&) {}, [&](int32_t y) { rows.push_back(y); });
    EXPECT_EQ(rows, (std::vector<int32_t>{1, 7, 13, 19}));
}

// The simulation: a black disk with a white rim, bounding box from (X - N, Y + N).
TEST(GenerateHoles, SimulationDiskOfTheFirstHole) {
    // The picture is white except for an 8 by 8 black square at the top left, so only the first
    // cell, at X = 7 and Y = 1, becomes a level-0 hole. Its disk spans (1,7) to (6,12), and inside
    // the white rim only x 2 to 4 and y 8 to 10 are dark.
    auto pic = SolidPicture(40, 40, MakeRgb(255, 255, 255));
    pic->Canvas().BrushColor = 0;
    pic->Canvas().FillRect(TRect{0, 0, 8, 8});
    std::unique_ptr<TDibGraphic> sim;
    auto holes = GeneratedHoles(*pic, PunchToolSettings{}, &sim);
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].Index, 21);
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->ImageFormat(), ifTrueColor);
    EXPECT_EQ(sim->Width(), 40);
    int black = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            if (sim->RGB(x, y) == MakeRgb(255, 255, 255)) continue;
            ++black;
            EXPECT_TRUE(x > 1 && x < 5 && y > 7 && y < 11) << x << "," << y;  // inside the rim of (1,7)-(6,12)
        }
    EXPECT_GT(black, 0);
}

// Negative mode makes the white sheet all level-0 holes, and diameter 0.4 rounds to SimSize 0.
// h.Entry points into the run's level table: the first hole still sees 0, then painting raises the
// shared entry to 1 for later holes. The one-pixel disk lands at (1, 7), with (2, 7) left white.
TEST(GenerateHoles, SimSizeZeroIsPaintedAsOnePixel) {
    PunchToolSettings s;
    s.SetNegative(true);  // white picture: level-0 holes, black rim
    s.SetDiameter(20, "0.4");
    auto pic = SolidPicture(20, 20, MakeRgb(255, 255, 255));
    std::unique_ptr<TDibGraphic> sim;
    std::vector<int> sizes;
    auto r = GenerateHoles(*pic, s, true, [&](const PunchHole& h) { sizes.push_back(h.Entry->SimSize); });
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], 0);  // raised to 1 when the first hole is painted
    EXPECT_EQ(sizes[1], 1);
    EXPECT_EQ(r.Simulation->RGB(1, 7), MakeRgb(0, 0, 0));
    EXPECT_EQ(r.Simulation->RGB(2, 7), MakeRgb(255, 255, 255));
}

// Random pictures of every format against the per-pixel reference: holes and simulation.
TEST(GenerateHoles, MatchesThePerPixelReference) {
    // A fixed seed keeps the 150 rounds repeatable. They cycle through the six formats with random
    // sizes up to 48 by 48, and each palette format gets 1 to min(2^bits, 256) random colours.
    std::mt19937 rng(20240611);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const TImageFormat formats[] = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor};
    const double factors[] = {1.0, 1.5, 2.54, 1.1, 3.3, 1.0625};
    for (int round = 0; round < 150; ++round) {
        TImageFormat format = formats[round % 6];
        int32_t W = rnd(1, 48), H = rnd(1, 48);
        TMaxLogPalette palette{};
        palette.palVersion = 0x300;
        int maxEntries = 1 << ImageFormatBitCount(format);
        if (format != ifTrueColor) {
            palette.palNumEntries = uint16_t(rnd(1, std::min(maxEntries, 256)));
            for (auto& e : palette.palPalEntry) e = TPaletteEntry{uint8_t(rnd(0, 255)), uint8_t(rnd(0, 255)),
                                                                   uint8_t(rnd(0, 255)), 0};
        }
        TDibGraphic pic;
        pic.NewImage(W, H, format, format == ifTrueColor ? nullptr : &palette, 0, 0);
        // Blocks of one value with some noise, so that cells spread over many levels.
        int block = rnd(1, 9);
        // A 64 by 64 grid of block values covers every block, since W and H are at most 48 and a
        // block is at least 1 pixel. One pixel in eight takes a fresh random value instead.
        std::vector<uint32_t> blockValues(64 * 64);
        for (auto& v : blockValues) v = uint32_t(rng());
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                uint32_t v = blockValues[size_t((y / block) * 64 + x / block)];
                if (rnd(0, 7) == 0) v = uint32_t(rng());
                // True colour takes the low three bytes of the value; palette formats take the
                // value modulo 2^bits of the format.
                if (format == ifTrueColor) pic.SetRGB(x, y, TRgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0});
                else pic.SetPaletteIndex(x, y, int(v % uint32_t(maxEntries)));
            }
        PunchToolSettings s;
        // Cell size is mostly 1 to 9, and one round in seven uses 10 to 60, so cells larger than a
        // small picture occur too.
        s.SetCellSize(rnd(0, 6) == 0 ? rnd(10, 60) : rnd(1, 9));
        s.SetTolerance(rnd(-60, 60));
        s.SetNegative(rnd(0, 1) == 1);
        s.SetFactor(factors[size_t(rnd(0, 5))]);
        // Each level is on with chance 3 in 4, and one in five gets a random list position up to
        // 110. Sometimes one level gets diameter 0.4, whose SimSize is 0.
        for (int i = 0; i < kPunchLevelCount; ++i) {
            s.SetEnabled(i, rnd(0, 3) != 0);
            if (rnd(0, 4) == 0) s.SetItemIndex(i, rnd(0, 110));
        }
        if (rnd(0, 3) == 0) s.SetDiameter(rnd(0, 20), "0.4");

        // Every third round also paints both simulations and compares them pixel by pixel over the
        // picture's area.
        bool simulate = round % 3 == 0;
        std::unique_ptr<TDibGraphic> fastSim, refSim;
        auto fast = GeneratedHoles(pic, s, simulate ? &fastSim : nullptr);
        auto ref = ReferenceHoles(pic, s, simulate ? &refSim : nullptr);
        ASSERT_EQ(fast, ref) << "round " << round << " format " << format << " " << W << "x" << H << " N "
                             << s.CellSize();
        if (simulate) {
            ASSERT_TRUE(fastSim && refSim);
            ASSERT_EQ(fastSim->Width(), refSim->Width());
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x)
                    ASSERT_EQ(fastSim->RGB(x, y), refSim->RGB(x, y)) << "round " << round << " at " << x << "," << y;
        }
    }
}

// Pictures of several million pixels are measured in bands on all cores; the holes still come
// in scan order, each band's as the reference has them, and a receiver error in a late band
// ends the run with nothing emitted after it.
TEST(GenerateHoles, BigPicturesMatchTheReferenceAcrossBands) {
    // Three cell sizes on 1500 by (1400 + n) pictures. For n = 2 the picture is 256-grey, rebuilt
    // with an explicit grey palette so that index and grey agree; the others are true colour.
    std::mt19937 rng(7);
    for (int32_t n : {1, 2, 7}) {
        TDibGraphic pic;
        pic.NewImage(1500, 1400 + n, n == 2 ? ifGray256 : ifTrueColor, nullptr, 0, 0);
        if (pic.ImageFormat() == ifGray256) {
            TMaxLogPalette grey{};
            grey.palVersion = 0x300;
            grey.palNumEntries = 256;
            for (int i = 0; i < 256; ++i) grey.palPalEntry[size_t(i)] = TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
            pic.NewImage(pic.Width(), pic.Height(), ifGray256, &grey, 0, 0);
        }
        for (int32_t y = 0; y < pic.Height(); ++y) {
            uint8_t* row = pic.ScanLine(y);
            // Rows are written raw: three bytes a pixel for true colour and one for the grey
            // palette.
            const size_t bytes = pic.ImageFormat() == ifTrueColor ? size_t(pic.Width()) * 3 : size_t(pic.Width());
            // Bands of brightness down the picture, with noise, so that every band has holes.
            for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t((y * 255) / pic.Height() + int(rng() % 64) - 32);
        }
        PunchToolSettings s;
        s.SetCellSize(n);
        std::unique_ptr<TDibGraphic> fastSim, refSim;
        // The simulation is compared only for N = 7, byte by byte over each row's W·3 bytes.
        const auto fast = GeneratedHoles(pic, s, n == 7 ? &fastSim : nullptr);
        const auto ref = ReferenceHoles(pic, s, n == 7 ? &refSim : nullptr);
        ASSERT_GT(ref.size(), 1000u);
        ASSERT_EQ(fast, ref) << "N " << n;
        if (n == 7) {
            ASSERT_TRUE(fastSim && refSim);
            for (int32_t y = 0; y < pic.Height(); ++y)
                ASSERT_EQ(std::memcmp(fastSim->ScanLine(y), refSim->ScanLine(y), size_t(pic.Width()) * 3), 0) << y;
        }

        // A receiver failing at 90 percent of the holes fails in a late band. The count staying at
        // stopAt shows that no later hole reached the receiver after the throw.
        const size_t stopAt = ref.size() * 9 / 10;
        size_t calls = 0;
        EXPECT_THROW(GenerateHoles(pic, s, false,
                                   [&](const PunchHole&) {
                                       if (++calls == stopAt) throw std::runtime_error("disk full");
                                   }),
                     std::runtime_error);
        EXPECT_EQ(calls, stopAt);
    }
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// A bar from blue on the left to yellow on the right. The colour code reads blue as bright
// (small or no holes) and yellow as dark; luminance the other way round.
TEST(GenerateHoles, LuminanceTurnsABlueToYellowBarAround) {
    TDibGraphic bar;
    bar.NewImage(121, 20, ifTrueColor, nullptr, 0, 0);
    for (int32_t y = 0; y < bar.Height(); ++y)
        for (int32_t x = 0; x < bar.Width(); ++x) {
            // t runs from 0 at x = 0 to 255 at x = 120, so the colour goes from pure blue (0, 0,
            // 255) to pure yellow (255, 255, 0).
            const uint8_t t = uint8_t(x * 255 / (bar.Width() - 1));
            bar.SetRGB(x, y, MakeRgb(t, t, uint8_t(255 - t)));
        }
    // The diameter of the first and last hole of the first row (0 for none there).
    auto ends = [&bar](TBrightnessSource From) {
        PunchToolSettings s;
        s.SetBrightness(From);
        float first = 0, last = 0;
        GenerateHoles(bar, s, false, [&](const PunchHole& h) {
            // Only the first row counts, and columns 0 and 19 are its first and last cells. A
            // diameter left at 0 means no hole there.
            if (h.Row != 0) return;
            if (h.Column == 0) first = h.Entry->Diameter;
            if (h.Column == 19) last = h.Entry->Diameter;
        });
        return std::pair{first, last};
    };
    const auto [codeBlue, codeYellow] = ends(TBrightnessSource::bsCode);
    // By code, near-blue measures about 224, beyond level 200's threshold of 210, so there is no
    // hole. Yellow measures only 3 + 28 = 31 and gets a large hole.
    EXPECT_EQ(codeBlue, 0.0f);
    EXPECT_GT(codeYellow, 3.0f);
    const auto [lumaBlue, lumaYellow] = ends(TBrightnessSource::bsLuminance);
    // Luminance reverses this: blue is dark at 18 and yellow bright at 237.
    EXPECT_GT(lumaBlue, 3.0f);
    EXPECT_EQ(lumaYellow, 0.0f);

    // Palette pictures are measured the same way.
    EXPECT_EQ(LuminanceCode(0, 0, 255), 18);
    EXPECT_EQ(LuminanceCode(255, 255, 0), 237);
    EXPECT_EQ(LuminanceCode(255, 255, 255), 255);
    // A 256-grey palette picture with every index at 130. Its code is 146 and falls to level 140,
    // while luminance 130 falls to level 130 (130 < 140 but not < 130).
    TDibGraphic grey;
    grey.NewImage(30, 30, ifGray256, nullptr, 0, 0);
    std::memset(grey.Bits(), 130, size_t(grey.ImageSize()));
    auto firstLevel = [&grey](TBrightnessSource From) {
        PunchToolSettings s;
        s.SetBrightness(From);
        int level = -1;
        GenerateHoles(grey, s, false, [&](const PunchHole& h) {
            if (level < 0) level = h.Entry->Level;
        });
        return level;
    };
    EXPECT_EQ(firstLevel(TBrightnessSource::bsCode), 140);       // code 146
    EXPECT_EQ(firstLevel(TBrightnessSource::bsLuminance), 130);  // luminance 130
}

}  // namespace
}  // namespace tessarin
