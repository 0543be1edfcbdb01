// The DXF files the generator writes, read back by an independent reader (ezdxf).
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "image/canvas.h"
#include "punch/dxf_writer.h"
#include "punch/hole_generator.h"
#include "punch/hole_pattern.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

TEST(DxfEzdxf, CirclesReadBackByEzdxf) {
    // The check exits with a nonzero status when python3 cannot import ezdxf, so the test is
    // skipped rather than failed on machines without it.
    if (test::RunCommand("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed";
    test::TempDir dir;
    // A gradient with a few shapes spreads the cells over many levels.
    TDibGraphic pic;
    pic.NewImage(180, 130, ifTrueColor, nullptr, 0, 0);
    for (int32_t y = 0; y < pic.Height(); ++y)
        for (int32_t x = 0; x < pic.Width(); ++x) {
            // g runs from 0 in the first column to 255 in the last (179 * 255 / 179); red and blue
            // follow it while green falls with y, and with 130 rows it never drops below 126.
            uint8_t g = uint8_t(x * 255 / (pic.Width() - 1));
            pic.SetRGB(x, y, MakeRgb(g, uint8_t(255 - y), g));
        }
    pic.Canvas().BrushColor = 0x202020;
    pic.Canvas().Ellipse(40, 30, 120, 100);

    PunchToolSettings settings;
    settings.SetCellSize(5);
    settings.SetFactor(1.5);
    settings.SetEnabled(4, false);
    struct Hole { double X, Y, R; };
    std::vector<Hole> expected;
    // The picture has no file of its own; the name only sets where the pattern's DXF is written.
    const std::string name = DxfFileName(dir.File("gradient.png"));
    THolePatternJob job;
    job.DxfFileName = name;
    MakeHolePattern(pic, settings, job);
    GenerateHoles(pic, settings, false, [&](const PunchHole& h) {
        // Y is turned upside down against the picture height to match the coordinates read back
        // from the file, and the radius is kept as the text the writer uses.
        expected.push_back({double(h.X), double(pic.Height()) - double(h.Y), std::stod(std::string(h.RadiusText()))});
    });
    ASSERT_GT(expected.size(), 300u);

    std::string out;
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 " + test::SourceDir() + "/tests/punch/dxf_circles.py '" + name + "'", &out),
              0);
    std::istringstream in(out);
    std::string word;
    // The reader script prints "errors N" first, then one "circle x y z r layer" record per
    // circle.
    int errors = -1;
    in >> word >> errors;
    EXPECT_EQ(word, "errors");
    EXPECT_EQ(errors, 0);
    std::vector<Hole> read;
    std::set<double> radii;
    while (in >> word) {
        ASSERT_EQ(word, "circle");
        double x, y, z, r;
        std::string layer;
        in >> x >> y >> z >> r >> layer;
        EXPECT_EQ(z, 0.0);
        EXPECT_EQ(layer, "CONTOUR");
        read.push_back({x, y, r});
        radii.insert(r);
    }
    // Circles are compared by position in the list, so the file must hold them in the order
    // GenerateHoles reports them.
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_NEAR(read[i].X, expected[i].X, 0.005) << i;
        EXPECT_NEAR(read[i].Y, expected[i].Y, 0.005) << i;
        // The radius must match exactly because its text goes into the file unchanged; X and Y are
        // allowed 0.005 for rounding to two decimals.
        EXPECT_EQ(read[i].R, expected[i].R) << i;
    }
    // More than eight distinct radii shows that the gradient really spread the cells over many
    // levels.
    EXPECT_GT(radii.size(), 8u);
}

}  // namespace
}  // namespace tessarin
