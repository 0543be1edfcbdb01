// TDibGraphicPrinter: prints a picture on one page, scaled by one of six page-fit modes. The
// geometry is computed here from the printer's device metrics; the printer itself (job, page,
// drawing) is behind TPrinterDevice, which the desktop program implements over its printer.
#pragma once

#include <cstdint>
#include <string>

#include "image/geometry.h"

namespace tessarin {

class TDibGraphic;

enum TVadareduPrintMode : int {
    pmOriginalSize = 0,
    pmFullPage = 1,
    pmSpecificWidth = 2,
    pmSpecificHeight = 3,
    pmSpecificWidthAndHeight = 4,
    pmStretchToPage = 5,
};

// Device metrics in printer pixels. The gutters are the unprintable strips around the
// printable area; the target rectangle is in the printable area's coordinates.
struct TPrinterMetrics {
    int32_t PrintableWidth = 0;
    int32_t PrintableHeight = 0;
    int32_t XPixelsPerInch = 0;
    int32_t YPixelsPerInch = 0;
    int32_t GutterTop = 0;
    int32_t GutterLeft = 0;
    int32_t GutterBottom = 0;
    int32_t GutterRight = 0;
    friend bool operator==(const TPrinterMetrics&, const TPrinterMetrics&) = default;
};

enum class TPrintOrientation { Portrait, Landscape };

// What the graphic printer needs of the platform printer.
class TPrinterDevice {
public:
    virtual ~TPrinterDevice() = default;
    virtual TPrinterMetrics Metrics() = 0;
    virtual void SetOrientation(TPrintOrientation Orientation) = 0;
    virtual void BeginDoc(const std::string& Title) = 0;
    virtual void EndDoc() = 0;
    // Drops a job that failed; must not raise.
    virtual void Abort() noexcept = 0;
    // Draws the picture stretched into Rect of the current page (printable-area coordinates).
    virtual void DrawGraphic(const TDibGraphic& Graphic, const TRect& Rect) = 0;
};

// The inputs of the page-fit computation besides the metrics.
struct TPrintLayout {
    TVadareduPrintMode PrintMode = pmFullPage;
    double Width = 5.0;   // inches
    double Height = 5.0;  // inches
    double LeftMargin = 0;  // inches from the paper edge
    double TopMargin = 0;
};

// The target rectangle of a PictureWidth x PictureHeight picture with the given resolution.
// A resolution of 0 stands for the screen's. Raises EVadareduError for an empty picture.
TRect PrintTargetRect(const TPrintLayout& Layout, const TPrinterMetrics& Metrics, int32_t PictureWidth,
                      int32_t PictureHeight, uint16_t XDotsPerInch, uint16_t YDotsPerInch);

// The orientation the printer takes when the graphic printer opens the job itself.
TPrintOrientation PrintOrientationFor(const TPrintLayout& Layout, int32_t PictureWidth, int32_t PictureHeight);

class TDibGraphicPrinter {
public:
    // Reads the metrics at once (through the print mode, as every mode change does).
    explicit TDibGraphicPrinter(TPrinterDevice& Printer);
    TDibGraphicPrinter(const TDibGraphicPrinter&) = delete;
    TDibGraphicPrinter& operator=(const TDibGraphicPrinter&) = delete;

    TVadareduPrintMode PrintMode() const { return FLayout.PrintMode; }
    // Refreshes the metrics, then stores the mode.
    void SetPrintMode(TVadareduPrintMode Value);
    double Width() const { return FLayout.Width; }
    void SetWidth(double Value) { FLayout.Width = Value; }
    double Height() const { return FLayout.Height; }
    void SetHeight(double Value) { FLayout.Height = Value; }
    double LeftMargin() const { return FLayout.LeftMargin; }
    void SetLeftMargin(double Value) { FLayout.LeftMargin = Value; }
    double TopMargin() const { return FLayout.TopMargin; }
    void SetTopMargin(double Value) { FLayout.TopMargin = Value; }
    // True: Print opens, ends (or aborts) the job and sets the orientation itself.
    bool UsePrintJob() const { return FUsePrintJob; }
    void SetUsePrintJob(bool Value) { FUsePrintJob = Value; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value) { FTitle = Value; }

    const TPrinterMetrics& PrinterMetrics() const { return FPrinterMetrics; }
    void UpdatePrinterMetrics() { FPrinterMetrics = FPrinter.Metrics(); }
    // Where Print puts Graphic with the current metrics.
    TRect TargetRect(const TDibGraphic& Graphic) const;

    // Prints the picture on the current page. The picture is anchored at the top-left corner
    // of the printable area (plus margins), never centred.
    void Print(const TDibGraphic& Graphic);

private:
    TPrinterDevice& FPrinter;
    TPrintLayout FLayout;
    bool FUsePrintJob = true;
    TPrinterMetrics FPrinterMetrics;
    std::string FTitle;
};

}  // namespace tessarin
