/*
 * Tests MakeHolePattern, which runs the hole generator for a THolePatternJob. The holes it counts
 * per level and passes to OnHole must match a direct GenerateHoles run, and a DXF file must appear
 * under DxfFileName. The simulated sheet is kept only when asked for. An exception from
 * BeforeCommit must leave an existing drawing as it was, with no second file in its folder.
 */
#include "punch/hole_pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "image/canvas.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

// Returns the whole file as bytes, read through the stream buffer.
std::string ReadText(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Pictures count as equal only with the same size, format and image bytes. The size checks come
// first, so memcmp never reads past the shorter image.
bool SamePixels(const TDibGraphic& A, const TDibGraphic& B) {
    return A.Width() == B.Width() && A.Height() == B.Height() && A.ImageFormat() == B.ImageFormat() &&
           A.ImageSize() == B.ImageSize() && std::memcmp(A.Bits(), B.Bits(), A.ImageSize()) == 0;
}

// A grey ramp with a dark disk: holes on many levels.
std::unique_ptr<TDibGraphic> RampPicture() {
    auto picture = std::make_unique<TDibGraphic>();
    TDibGraphic& pic = *picture;
    pic.NewImage(90, 70, ifTrueColor, nullptr, 0, 0);
    // Grey rises by 2 a column up to 178 at x = 89, and the ellipse paints a near-black disk over
    // it, so the cells spread over many levels.
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 90; ++x) pic.SetRGB(x, y, MakeRgb(uint8_t(x * 2), uint8_t(x * 2), uint8_t(x * 2)));
    pic.Canvas().BrushColor = 0x101010;
    pic.Canvas().Ellipse(20, 10, 60, 50);
    return picture;
}

// The job gives the generator's holes, counted per level, and its simulated sheet.
TEST(HolePattern, CountsPerLevelAndSimulationOfTheGenerator) {
    test::TempDir dir;
    const std::unique_ptr<TDibGraphic> ramp = RampPicture();
    const TDibGraphic& pic = *ramp;
    PunchToolSettings tools;
    tools.SetCellSize(3);
    // One counter per table index from 0 to kCount, filled by the direct run for comparison with
    // HolesPerLevel.
    std::array<int64_t, LevelTable::kCount + 1> perLevel{};
    GenerateHolesResult direct =
        GenerateHoles(pic, tools, true, [&](const PunchHole& h) { ++perLevel[size_t(h.Index)]; });

    // With and without simulation, the pattern must agree with the direct run, and a kept
    // simulation must have the same pixels.
    for (bool simulate : {false, true}) {
        THolePatternJob job;
        job.DxfFileName = dir.File("ramp.Dxf");
        job.Simulate = simulate;
        int rows = 0;
        job.OnRowProgress = [&](int32_t) { ++rows; };
        int64_t passedOn = 0;
        job.OnHole = [&](const PunchHole&) { ++passedOn; };
        THolePattern pattern = MakeHolePattern(pic, tools, job);
        EXPECT_EQ(pattern.HoleCount, direct.HoleCount);
        EXPECT_EQ(pattern.HolesPerLevel, perLevel);
        EXPECT_EQ(passedOn, direct.HoleCount);
        EXPECT_GT(rows, 1);
        EXPECT_TRUE(std::filesystem::exists(dir.File("ramp.Dxf")));
        ASSERT_EQ(bool(pattern.Simulation), simulate);
        if (simulate) {
            EXPECT_TRUE(SamePixels(*pattern.Simulation, *direct.Simulation));
        }
    }
}

// A failure in the caller's last step leaves the old drawing and nothing beside it.
TEST(HolePattern, FailureBeforeCommitKeepsTheOldDxf) {
    test::TempDir dir;
    const std::string target = dir.File("ramp.Dxf");
    { std::ofstream(target) << "old drawing"; }
    THolePatternJob job;
    job.DxfFileName = target;
    job.Simulate = true;
    bool sawSimulation = false;
    // Runs once the simulation exists but before the new DXF replaces the old one; throwing here
    // must stop the replacement.
    job.BeforeCommit = [&](THolePattern& pattern) {
        sawSimulation = bool(pattern.Simulation);
        throw std::runtime_error("cannot write the simulation");
    };
    EXPECT_THROW(MakeHolePattern(*RampPicture(), PunchToolSettings{}, job), std::runtime_error);
    EXPECT_TRUE(sawSimulation);
    EXPECT_EQ(ReadText(target), "old drawing");
    // Only the old file may remain, so anything written for the new drawing must be gone.
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace tessarin
