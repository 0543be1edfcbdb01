#include "print/graphic_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/host_hooks.h"

namespace tessarin {
namespace {

// A Letter page at 600 dpi with quarter-inch gutters: 4800 x 6300 printable.
TPrinterMetrics Letter600() {
    TPrinterMetrics m;
    m.PrintableWidth = 4800;
    m.PrintableHeight = 6300;
    m.XPixelsPerInch = 600;
    m.YPixelsPerInch = 600;
    m.GutterTop = 150;
    m.GutterLeft = 150;
    m.GutterBottom = 150;
    m.GutterRight = 150;
    return m;
}

struct RectCase {
    const char* Name;
    TVadareduPrintMode Mode;
    int32_t W, H;
    uint16_t Dpi;
    double Width, Height;
    double LeftMargin, TopMargin;
    TPrinterMetrics Metrics;
    TRect Expected;
};

class PrintTargetRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(PrintTargetRectTest, PlacesPictureAsTheModeSays) {
    const RectCase& c = GetParam();
    TPrintLayout layout{c.Mode, c.Width, c.Height, c.LeftMargin, c.TopMargin};
    EXPECT_EQ(PrintTargetRect(layout, c.Metrics, c.W, c.H, c.Dpi, c.Dpi), c.Expected);
}

TPrinterMetrics Small(int32_t Width, int32_t Height) {
    TPrinterMetrics m = Letter600();
    m.PrintableWidth = Width;
    m.PrintableHeight = Height;
    return m;
}

TPrinterMetrics Anisotropic() {
    TPrinterMetrics m = Letter600();
    m.XPixelsPerInch = 600;
    m.YPixelsPerInch = 300;
    return m;
}

const RectCase kRectCases[] = {
    // Full page: a wide picture fills the printable width, a tall one the height.
    {"FullPageWide", pmFullPage, 800, 400, 96, 5, 5, 0, 0, Letter600(), {0, 0, 4800, 2400}},
    {"FullPageTall", pmFullPage, 300, 700, 96, 5, 5, 0, 0, Letter600(), {0, 0, 2700, 6300}},
    // 6300/700 * 300 = 2700 exactly; 6300/900*301 = 2107 exactly; 6300/999*300 truncates.
    {"FullPageTallTruncated", pmFullPage, 300, 999, 96, 5, 5, 0, 0, Letter600(), {0, 0, 1891, 6300}},
    // Same aspect as the page: h reaches the printable height, so the second branch runs.
    {"FullPageSameAspect", pmFullPage, 480, 630, 96, 5, 5, 0, 0, Letter600(), {0, 0, 4800, 6300}},
    // Margins do not move full-page or stretched pictures.
    {"FullPageIgnoresMargins", pmFullPage, 800, 400, 96, 5, 5, 2, 2, Letter600(), {0, 0, 4800, 2400}},
    // Original size: 600 x 300 at 300 dpi on 600 dpi is 1200 x 600.
    {"OriginalSize", pmOriginalSize, 600, 300, 300, 5, 5, 0, 0, Letter600(), {0, 0, 1200, 600}},
    // Too large: both sides shrink by one single-precision factor (1000/1200 as a float is a
    // hair below 5/6, so both products truncate one lower).
    {"OriginalSizeShrinks", pmOriginalSize, 600, 300, 300, 5, 5, 0, 0, Small(1000, 5000), {0, 0, 999, 499}},
    {"OriginalSizeShrinksByHeight", pmOriginalSize, 600, 300, 300, 5, 5, 0, 0, Small(4000, 300), {0, 0, 600, 300}},
    {"OriginalSizeWithMargin", pmOriginalSize, 600, 300, 300, 5, 5, 1, 0.5, Letter600(), {450, 150, 1650, 750}},
    {"OriginalSizeAnisotropic", pmOriginalSize, 600, 300, 300, 5, 5, 0, 0, Anisotropic(), {0, 0, 1200, 300}},
    // Specific width 5 inches on 600 dpi: 3000 wide, height in the picture's proportion.
    {"SpecificWidth", pmSpecificWidth, 800, 600, 96, 5, 3, 0, 0, Letter600(), {0, 0, 3000, 2250}},
    {"SpecificWidthFraction", pmSpecificWidth, 700, 300, 96, 2.5, 3, 0, 0, Letter600(), {0, 0, 1500, 642}},
    {"SpecificHeight", pmSpecificHeight, 800, 600, 96, 5, 3, 0, 0, Letter600(), {0, 0, 2400, 1800}},
    {"SpecificHeightAnisotropic", pmSpecificHeight, 800, 600, 96, 5, 3, 0, 0, Anisotropic(), {0, 0, 1200, 900}},
    // Width and height 5 x 3 whatever the picture's proportion.
    {"SpecificWidthAndHeight", pmSpecificWidthAndHeight, 100, 900, 96, 5, 3, 0, 0, Letter600(), {0, 0, 3000, 1800}},
    // Margin of 1 inch is 600 pixels from the paper edge: 450 inside the printable area.
    {"SpecificWidthMargins", pmSpecificWidth, 800, 600, 96, 5, 3, 1, 2, Letter600(), {450, 1050, 3450, 3300}},
    // A margin inside the unprintable strip changes nothing.
    {"MarginInsideGutter", pmSpecificWidthAndHeight, 10, 10, 96, 1, 1, 0.2, 0.1, Letter600(), {0, 0, 600, 600}},
    // Stretch: printable size minus one pixel.
    {"Stretch", pmStretchToPage, 10, 1000, 96, 5, 5, 0, 0, Letter600(), {0, 0, 4799, 6299}},
    {"StretchIgnoresMargins", pmStretchToPage, 10, 10, 96, 5, 5, 3, 3, Letter600(), {0, 0, 4799, 6299}},
    // Unknown values behave like full page, margins included.
    {"UnknownMode", TVadareduPrintMode(17), 800, 400, 96, 5, 5, 2, 2, Letter600(), {0, 0, 4800, 2400}},
};

INSTANTIATE_TEST_SUITE_P(Modes, PrintTargetRectTest, ::testing::ValuesIn(kRectCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PrintTargetRect, OriginalSizeWithoutResolutionUsesScreen) {
    uint16_t saved = ScreenDotsPerInch();
    SetScreenDotsPerInch(120);
    TPrintLayout layout{pmOriginalSize};
    EXPECT_EQ(PrintTargetRect(layout, Letter600(), 120, 60, 0, 0), (TRect{0, 0, 600, 300}));
    SetScreenDotsPerInch(saved);
}

TEST(PrintTargetRect, RefusesEmptyPicture) {
    TPrintLayout layout;
    EXPECT_THROW(PrintTargetRect(layout, Letter600(), 0, 0, 96, 96), EVadareduError);
}

TEST(PrintTargetRect, SizeTypedAsHugeOrNegativeStaysInRange) {
    TPrintLayout layout{pmSpecificWidthAndHeight, 1e300, -4};
    TRect r = PrintTargetRect(layout, Letter600(), 10, 10, 96, 96);
    EXPECT_EQ(r.Left, 0);
    EXPECT_GT(r.Right, 0);
    EXPECT_EQ(r.Bottom, 0);
}

TEST(PrintOrientationFor, FollowsPictureOrWantedSize) {
    TPrintLayout full{pmFullPage};
    EXPECT_EQ(PrintOrientationFor(full, 300, 200), TPrintOrientation::Landscape);
    EXPECT_EQ(PrintOrientationFor(full, 200, 300), TPrintOrientation::Portrait);
    EXPECT_EQ(PrintOrientationFor(full, 200, 200), TPrintOrientation::Portrait);
    // With both sizes given the wanted size decides, not the picture.
    TPrintLayout both{pmSpecificWidthAndHeight, 5, 3};
    EXPECT_EQ(PrintOrientationFor(both, 200, 300), TPrintOrientation::Landscape);
    both.Width = 3;
    both.Height = 5;
    EXPECT_EQ(PrintOrientationFor(both, 300, 200), TPrintOrientation::Portrait);
}

// Records what the graphic printer asks of the printer.
class FakePrinter : public TPrinterDevice {
public:
    TPrinterMetrics Current = Letter600();
    TPrinterMetrics LandscapeMetrics;
    std::vector<std::string> Calls;
    bool FailDraw = false;
    TRect Drawn;
    int BusyDepthWhileDrawing = -1;
    int MetricReads = 0;
    TPrintOrientation Orientation = TPrintOrientation::Portrait;

    TPrinterMetrics Metrics() override {
        ++MetricReads;
        return Orientation == TPrintOrientation::Landscape ? LandscapeMetrics : Current;
    }
    void SetOrientation(TPrintOrientation Value) override {
        Orientation = Value;
        Calls.push_back(Value == TPrintOrientation::Landscape ? "landscape" : "portrait");
    }
    void BeginDoc(const std::string& Title) override { Calls.push_back("begin " + Title); }
    void EndDoc() override { Calls.push_back("end"); }
    void Abort() noexcept override { Calls.push_back("abort"); }
    void DrawGraphic(const TDibGraphic& Graphic, const TRect& Rect) override {
        BusyDepthWhileDrawing = BusyCursorDepth();
        if (FailDraw) throw EVadareduError("printer gone");
        Calls.push_back("draw");
        Drawn = Rect;
    }
};

TDibGraphic& Picture(TDibGraphic& G, int32_t W, int32_t H) {
    G.NewImage(W, H, ifTrueColor, nullptr, 300, 300);
    return G;
}

TEST(TDibGraphicPrinter, DefaultsAndMetricsReadAtCreation) {
    FakePrinter printer;
    TDibGraphicPrinter p(printer);
    EXPECT_EQ(p.PrintMode(), pmFullPage);
    EXPECT_EQ(p.Width(), 5.0);
    EXPECT_EQ(p.Height(), 5.0);
    EXPECT_EQ(p.LeftMargin(), 0.0);
    EXPECT_EQ(p.TopMargin(), 0.0);
    EXPECT_TRUE(p.UsePrintJob());
    EXPECT_EQ(p.Title(), "");
    EXPECT_EQ(p.PrinterMetrics(), Letter600());
    // Changing the mode refreshes the metrics.
    printer.Current.PrintableWidth = 1234;
    p.SetPrintMode(pmStretchToPage);
    EXPECT_EQ(p.PrinterMetrics().PrintableWidth, 1234);
}

TEST(TDibGraphicPrinter, OwnJobSetsOrientationTitleAndUsesFreshMetrics) {
    FakePrinter printer;
    printer.LandscapeMetrics = Letter600();
    std::swap(printer.LandscapeMetrics.PrintableWidth, printer.LandscapeMetrics.PrintableHeight);
    TDibGraphicPrinter p(printer);
    p.SetTitle("Job");
    TDibGraphic g;
    p.Print(Picture(g, 900, 300));
    EXPECT_EQ(printer.Calls, (std::vector<std::string>{"landscape", "begin Job", "draw", "end"}));
    // The metrics after the orientation change decide: 6300 wide in landscape.
    EXPECT_EQ(printer.Drawn, (TRect{0, 0, 6300, 2100}));
    EXPECT_EQ(printer.BusyDepthWhileDrawing, BusyCursorDepth() + 1);
}

TEST(TDibGraphicPrinter, WithoutOwnJobOnlyDraws) {
    FakePrinter printer;
    TDibGraphicPrinter p(printer);
    p.SetUsePrintJob(false);
    p.SetPrintMode(pmSpecificWidthAndHeight);
    p.SetWidth(5);
    p.SetHeight(3);
    p.SetLeftMargin(1);
    TDibGraphic g;
    p.Print(Picture(g, 10, 10));
    EXPECT_EQ(printer.Calls, (std::vector<std::string>{"draw"}));
    EXPECT_EQ(printer.Drawn, (TRect{450, 0, 3450, 1800}));
}

TEST(TDibGraphicPrinter, FailedDrawingAbortsOwnJobAndEndsBusyCursor) {
    FakePrinter printer;
    printer.FailDraw = true;
    TDibGraphicPrinter p(printer);
    int depth = BusyCursorDepth();
    TDibGraphic g;
    EXPECT_THROW(p.Print(Picture(g, 20, 30)), EVadareduError);
    EXPECT_EQ(printer.Calls, (std::vector<std::string>{"portrait", "begin ", "abort"}));
    EXPECT_EQ(BusyCursorDepth(), depth);
}

TEST(TDibGraphicPrinter, EmptyPictureStartsNoJob) {
    FakePrinter printer;
    TDibGraphicPrinter p(printer);
    TDibGraphic g;
    EXPECT_THROW(p.Print(g), EVadareduError);
    EXPECT_TRUE(printer.Calls.empty());
}

}  // namespace
}  // namespace tessarin
