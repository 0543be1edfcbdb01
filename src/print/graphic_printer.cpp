/*
 * Places a picture on a printer page and prints it. PrintTargetRect turns the layout's mode, inch
 * sizes and margins plus the device metrics into a rectangle in printable-area pixels, and
 * PrintOrientationFor picks the orientation. TDibGraphicPrinter caches the metrics, refreshing
 * them on each mode change and before each print, and hands the rectangle to the device.
 */
#include "print/graphic_printer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/host_hooks.h"

namespace tessarin {

namespace {

// Lengths times scales are truncated toward zero. A size typed as a huge number is held to
// what a rectangle can carry instead of overflowing; a negative one prints nothing.
int32_t TruncPixels(double Value) {
    // NaN fails both comparisons below and would reach the int32_t conversion, so it is rejected
    // here.
    if (std::isnan(Value)) throw EVadareduError("Invalid print size");
    double t = std::trunc(Value);
    if (t <= 0) return 0;
    // A 1e9-inch width at 600 pixels per inch yields INT32_MAX, not a wrapped value.
    if (t >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(t);
}

}  // namespace

TRect PrintTargetRect(const TPrintLayout& Layout, const TPrinterMetrics& Metrics, int32_t PictureWidth,
                      int32_t PictureHeight, uint16_t XDotsPerInch, uint16_t YDotsPerInch) {
    if (PictureWidth <= 0 || PictureHeight <= 0) throw EVadareduError("Cannot print an empty picture");
    const double W = PictureWidth;
    const double H = PictureHeight;
    int32_t w = 0;
    int32_t h = 0;
    switch (Layout.PrintMode) {
        case pmOriginalSize: {
            // A picture without a resolution is taken at the screen's, as everywhere else.
            double xdpi = XDotsPerInch ? XDotsPerInch : ScreenDotsPerInch();
            double ydpi = YDotsPerInch ? YDotsPerInch : ScreenDotsPerInch();
            // Example: a 300 dpi picture on a 600 pixel-per-inch printer scales by 2, so 1000
            // pixels become 2000.
            double xs = Metrics.XPixelsPerInch / xdpi;
            double ys = Metrics.YPixelsPerInch / ydpi;
            w = TruncPixels(W * xs);
            h = TruncPixels(H * ys);
            // Only shrinks, and only when both sides are nonzero: the smaller fit factor keeps the
            // ratio, so 4000x3000 on a 2000x2000 area gives factor 0.5 and 2000x1500.
            if (w > 0 && h > 0) {
                float f = float(std::min(double(Metrics.PrintableWidth) / w, double(Metrics.PrintableHeight) / h));
                if (f < 1.0f) {
                    w = TruncPixels(w * double(f));
                    h = TruncPixels(h * double(f));
                }
            }
            break;
        }
        case pmSpecificWidth: {
            w = TruncPixels(Metrics.XPixelsPerInch * Layout.Width);
            // The height follows the width's scale: 5 inches at 600 ppi is 3000, and a 1000x500
            // picture gets 3000x1500.
            double s = w / W;
            h = TruncPixels(H * s);
            break;
        }
        case pmSpecificHeight: {
            h = TruncPixels(Metrics.YPixelsPerInch * Layout.Height);
            double s = h / H;
            w = TruncPixels(W * s);
            break;
        }
        case pmSpecificWidthAndHeight:
            w = TruncPixels(Metrics.XPixelsPerInch * Layout.Width);
            h = TruncPixels(Metrics.YPixelsPerInch * Layout.Height);
            break;
        case pmStretchToPage:
            w = std::max(Metrics.PrintableWidth - 1, 0);
            h = std::max(Metrics.PrintableHeight - 1, 0);
            break;
        case pmFullPage:
        default: {
            // Fits the width first and falls back to the height: 1000x2000 on 4800x6600 gives
            // 4800x9600, too tall, so 3300x6600.
            w = Metrics.PrintableWidth;
            double s = w / W;
            h = TruncPixels(H * s);
            if (h >= Metrics.PrintableHeight) {
                h = Metrics.PrintableHeight;
                s = h / H;
                w = TruncPixels(W * s);
            }
            break;
        }
    }

    TRect rect{0, 0, w, h};
    // Only original size and the specific width/height modes get margins; full page, stretch and
    // unknown values stay at the top-left corner.
    if (Layout.PrintMode != pmFullPage && Layout.PrintMode != pmStretchToPage &&
        Layout.PrintMode >= pmOriginalSize && Layout.PrintMode <= pmStretchToPage) {
        // Margins count from the paper edge; one inside the unprintable strip changes nothing.
        int64_t dx = int64_t(TruncPixels(Metrics.XPixelsPerInch * Layout.LeftMargin)) - Metrics.GutterLeft;
        int64_t dy = int64_t(TruncPixels(Metrics.YPixelsPerInch * Layout.TopMargin)) - Metrics.GutterTop;
        // A margin inside the gutter clamps to 0, and the upper bound keeps Right and Bottom
        // within int32_t; 0.25 in at 600 ppi minus a 100 gutter gives 50.
        dx = std::clamp<int64_t>(dx, 0, std::numeric_limits<int32_t>::max() - int64_t(w));
        dy = std::clamp<int64_t>(dy, 0, std::numeric_limits<int32_t>::max() - int64_t(h));
        rect.Left += int32_t(dx);
        rect.Right += int32_t(dx);
        rect.Top += int32_t(dy);
        rect.Bottom += int32_t(dy);
    }
    return rect;
}

// Width-and-height mode decides by the requested inches, other modes by the picture's shape; a
// square is portrait.
TPrintOrientation PrintOrientationFor(const TPrintLayout& Layout, int32_t PictureWidth, int32_t PictureHeight) {
    bool landscape = Layout.PrintMode == pmSpecificWidthAndHeight ? Layout.Width > Layout.Height
                                                                  : PictureWidth > PictureHeight;
    return landscape ? TPrintOrientation::Landscape : TPrintOrientation::Portrait;
}

TDibGraphicPrinter::TDibGraphicPrinter(TPrinterDevice& Printer) : FPrinter(Printer) { SetPrintMode(pmFullPage); }

void TDibGraphicPrinter::SetPrintMode(TVadareduPrintMode Value) {
    UpdatePrinterMetrics();
    FLayout.PrintMode = Value;
}

TRect TDibGraphicPrinter::TargetRect(const TDibGraphic& Graphic) const {
    return PrintTargetRect(FLayout, FPrinterMetrics, Graphic.Width(), Graphic.Height(), Graphic.XDotsPerInch(),
                           Graphic.YDotsPerInch());
}

void TDibGraphicPrinter::Print(const TDibGraphic& Graphic) {
    if (Graphic.IsEmpty()) throw EVadareduError("Cannot print an empty picture");
    // The orientation is set before the metrics are re-read, so the rectangle is computed for the
    // page as it will print.
    if (FUsePrintJob) FPrinter.SetOrientation(PrintOrientationFor(FLayout, Graphic.Width(), Graphic.Height()));
    UpdatePrinterMetrics();
    TRect rect = TargetRect(Graphic);

    TBusyCursor busy;
    if (FUsePrintJob) FPrinter.BeginDoc(FTitle);
    // If drawing raises, a job opened here is aborted before the error propagates; EndDoc runs
    // only after a successful draw.
    try {
        FPrinter.DrawGraphic(Graphic, rect);
    } catch (...) {
        if (FUsePrintJob) FPrinter.Abort();
        throw;
    }
    if (FUsePrintJob) FPrinter.EndDoc();
}

}  // namespace tessarin
