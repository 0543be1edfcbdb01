// The true view of the punched sheet: every hole of the DXF file shown (none missing, none
// extra), the red marks on a layer of their own, the report line, and how the simulation window
// switches between the true view and the simulation picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>

#include <cstring>
#include <sstream>
#include <vector>

#include "formats/picture_open.h"
#include "formats/register_formats.h"
#include "image/dib_graphic.h"
#include "punch/hole_pattern.h"
#include "support/test_support.h"
#include "ui/pattern/hole_preview.h"
#include "ui/pattern/simulation_window.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"

using namespace tessarin;

namespace {

struct TCircle {
    double X, Y, R;
};

// The circles of a DXF file as ezdxf reads them.
std::vector<TCircle> ReadCircles(const std::string& Dxf) {
    // The helper script prints a word and an error count first, then one record per circle: a
    // word, x, y, z, radius and layer; only x, y and radius are kept.
    std::string out;
    EXPECT_EQ(test::RunCommand("/usr/bin/python3 " + test::SourceDir() + "/tests/punch/dxf_circles.py '" + Dxf + "'", &out),
              0);
    std::istringstream in(out);
    std::string word;
    int errors = 0;
    in >> word >> errors;
    std::vector<TCircle> circles;
    while (in >> word) {
        double x, y, z, r;
        std::string layer;
        in >> x >> y >> z >> r >> layer;
        circles.push_back({x, y, r});
    }
    return circles;
}

// A pixel counts as part of a hole when its grey value is below 100.
bool Dark(const QImage& Image, int X, int Y) { return qGray(Image.pixel(X, Y)) < 100; }

// Connected areas of dark pixels, each with the number of circle centres in it.
std::vector<int> DarkAreas(const QImage& Image, const std::vector<QPoint>& Centres) {
    const int w = Image.width(), h = Image.height();
    // A label of -1 marks a pixel not yet reached; each dark pixel gets the index of the area it
    // was flooded into.
    std::vector<int> label(size_t(w) * h, -1);
    int count = 0;
    std::vector<QPoint> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (label[size_t(y) * w + x] >= 0 || !Dark(Image, x, y)) continue;
            // The pixel is labelled before it is pushed, so no pixel enters the stack twice.
            label[size_t(y) * w + x] = count;
            stack.push_back({x, y});
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                // Only the four direct neighbours join an area, so two disks touching only at a
                // corner stay separate.
                for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h) continue;
                    int& l = label[size_t(q.y()) * w + q.x()];
                    if (l >= 0 || !Dark(Image, q.x(), q.y())) continue;
                    l = count;
                    stack.push_back(q);
                }
            }
            ++count;
        }
    // Each area counts the centres that land in it. For example, two circles run together give one
    // area with 2, and a missing hole leaves fewer areas than circles. A centre on a light pixel
    // is counted nowhere.
    std::vector<int> centres(size_t(count), 0);
    for (const QPoint& c : Centres) {
        const int l = label[size_t(c.y()) * w + c.x()];
        if (l >= 0) ++centres[size_t(l)];
    }
    return centres;
}

class HolePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        RegisterCoreFormats();
    }
    // Each pattern writes its DXF into the test's temporary directory, keeps the hole list and the
    // simulation picture, and uses Minimum as the bridge width the report checks against.
    THolePattern Generate(const TDibGraphic& Picture, const PunchToolSettings& Tools, double Minimum = 1.0) {
        THolePatternJob job;
        job.DxfFileName = Dir.File("pattern.Dxf");
        job.Simulate = true;
        job.KeepHoles = true;
        job.MinimumBridge = Minimum;
        job.MaxMarks = 100000;
        return MakeHolePattern(Picture, Tools, job);
    }
    test::TempDir Dir;
};

TEST_F(HolePreviewTest, EveryHoleOfTheTestChartIsShown) {
    // The circles are read back from the DXF through python3 with ezdxf, so the test is skipped
    // where that module cannot be imported.
    if (test::RunCommand("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed";
    std::unique_ptr<TDibGraphic> chart = OpenPicture(test::SourceDir() + "/samples/testchart.png", 1);
    const THolePattern pattern = Generate(*chart, PunchToolSettings());
    const std::vector<TCircle> circles = ReadCircles(Dir.File("pattern.Dxf"));
    // The DXF must hold exactly as many circles as the pattern reports holes; more than 1000 keeps
    // the check from passing on a nearly empty chart.
    ASSERT_EQ(int64_t(circles.size()), pattern.HoleCount);
    ASSERT_GT(circles.size(), 1000u);

    // Four pixels to the millimetre: the smallest hole (1 mm) is a disk of four pixels.
    const double scale = 4.0;
    const QImage image = RenderHolePreview(*pattern.Holes, {}, scale, {});
    // The image starts at the left and top of everything drawn.
    double left = 0, top = pattern.Holes->SheetBottom + pattern.Holes->SheetHeight;
    // DXF y grows upward, so the top is the largest y and image rows count down from it.
    for (const TCircle& c : circles) left = std::min(left, c.X - c.R), top = std::max(top, c.Y + c.R);
    std::vector<QPoint> centres;
    for (const TCircle& c : circles) {
        // For example, a circle at X = 10 mm with left = 0 lands at pixel column 40.
        const QPoint p(int((c.X - left) * scale), int((top - c.Y) * scale));
        ASSERT_TRUE(image.rect().contains(p));
        EXPECT_TRUE(Dark(image, p.x(), p.y())) << c.X << "," << c.Y << " r " << c.R;
        centres.push_back(p);
    }
    // One dark area for every circle: none missing, none extra, none run into another.
    const std::vector<int> areas = DarkAreas(image, centres);
    EXPECT_EQ(areas.size(), circles.size());
    // Every area must hold exactly one centre: a merged pair would show 2 and a stray dark spot 0.
    EXPECT_EQ(std::count(areas.begin(), areas.end(), 1), std::ptrdiff_t(areas.size()));
}

TEST_F(HolePreviewTest, MarksAreALayerOfTheirOwn) {
    TDibGraphic black;
    black.NewImage(60, 40, ifTrueColor, nullptr, 0, 0);
    black.Fill(MakeRgb(0, 0, 0));
    PunchToolSettings large;
    // Holes of 12 mm at a pitch of 6 mm overlap. The marks must not be empty, and the report's
    // smallest bridge is 6 − 12 = −6 mm.
    for (int i = 0; i < kPunchLevelCount; ++i) large.SetItemIndex(i, 110);  // 12 mm at a pitch of 6 mm
    THolePattern pattern = Generate(black, large);
    ASSERT_FALSE(pattern.Report.Marks.empty());
    auto redPixels = [](const QImage& Image) {
        int n = 0;
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x) {
                const QRgb c = Image.pixel(x, y);
                // A pixel counts as a red mark when it is strongly red and weak in green and blue.
                n += qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80;
            }
        return n;
    };
    THolePreviewLook look;
    EXPECT_GT(redPixels(RenderHolePreview(*pattern.Holes, pattern.Report.Marks, 3.0, look)), 100);
    look.ShowMarks = false;
    EXPECT_EQ(redPixels(RenderHolePreview(*pattern.Holes, pattern.Report.Marks, 3.0, look)), 0);
    // Inverted: light holes in a dark sheet.
    look.Inverted = true;
    const QImage inverted = RenderHolePreview(*pattern.Holes, {}, 3.0, look);
    // The point at 7 mm, 6 mm, scaled by 3 pixels per millimetre, is expected inside a hole, which
    // shows light on the dark sheet.
    EXPECT_GT(qGray(inverted.pixel(int(7 * 3.0), int(6 * 3.0))), 200);

    // The window shows the true view with the report line; the simulation picture stays as it was.
    QPointer<TSimultForm> form;
    TDibGraphic simulation;
    // The simulation is copied before it is moved into the window, so its bytes can be compared
    // afterwards.
    simulation.Assign(pattern.Simulation.get());
    TSimultForm& f = TSimultForm::ShowSimulation(form, nullptr, std::move(pattern.Simulation), pattern.HoleCount);
    f.SetPattern(pattern.Holes, pattern.Report, 1.0);
    EXPECT_TRUE(f.HolePreview->isVisible());
    EXPECT_FALSE(f.SimultImage->isVisible());
    EXPECT_TRUE(f.lbReport->text().startsWith(QString::number(pattern.HoleCount) + QStringLiteral(" Löcher · Blech 60 × 40 mm")))
        << f.lbReport->text().toStdString();
    EXPECT_TRUE(f.lbReport->text().contains(QStringLiteral("kleinster Steg -6,00 mm")));
    // The 1,00 mm comes from the default Minimum of Generate.
    EXPECT_TRUE(f.lbReport->text().contains(QStringLiteral("Mindeststeg von 1,00 mm")));
    // Marks were shown by default, so one trigger turns them off.
    f.acMarks->trigger();
    EXPECT_FALSE(f.HolePreview->Look().ShowMarks);
    f.dxBarInvert->trigger();
    EXPECT_TRUE(f.HolePreview->Look().Inverted);
    const double zoom = f.HolePreview->ZoomPercent();
    f.dxBarZoomIn->trigger();
    // Zooming in adds five percentage points to the current zoom.
    EXPECT_DOUBLE_EQ(f.HolePreview->ZoomPercent(), zoom + 5);
    EXPECT_EQ(f.SimultImage->Graphic().ImageSize(), simulation.ImageSize());
    // The picture's bytes are unchanged after the preview's marks, invert and zoom actions.
    EXPECT_EQ(std::memcmp(f.SimultImage->Graphic().Bits(), simulation.Bits(), size_t(simulation.ImageSize())), 0);
    f.acSimulationPicture->trigger();
    EXPECT_TRUE(f.SimultImage->isVisible());
    EXPECT_FALSE(f.HolePreview->isVisible());
    // form is a QPointer, so the window is deleted through the pointer it holds.
    delete form.data();
}

TEST(FabricationReportText, GermanNumbers) {
    TFabricationReport r;
    r.HoleCount = 2058;
    r.SheetWidth = 480;
    r.SheetHeight = 320;
    r.OpenAreaPercent = 23.44;
    r.HasBridge = true;
    r.MinBridge = 1.0;
    r.MinimumBridge = 1.0;
    // Numbers are written with a decimal comma. The open area 23.44 is rounded to one place and
    // the bridge widths to two. A whole width such as 480 has no decimals.
    EXPECT_EQ(FabricationReportText(r), QStringLiteral("2058 Löcher · Blech 480 × 320 mm · offene Fläche 23,4 % · kleinster Steg 1,00 mm"));
    r.SheetWidth = 657.6;
    r.MinBridge = 0.5;
    r.NarrowPairs = 3;
    r.OverlappingPairs = 1;
    // The bridge of 0,50 mm is below the Mindeststeg of 1,00 mm, so the warning is added. The
    // overlapping pair is also listed, and 657.6 keeps its one decimal.
    EXPECT_EQ(FabricationReportText(r),
              QStringLiteral("2058 Löcher · Blech 657,6 × 320 mm · offene Fläche 23,4 % · kleinster Steg 0,50 mm · "
                             "1 Lochpaar überlappt · Achtung: Steg unter dem Mindeststeg von 1,00 mm"));
}

}  // namespace
