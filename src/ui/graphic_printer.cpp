/*
 * One shared high-resolution QPrinter is created on first use and destroyed by a post routine. It
 * serves both the print command and the printer-setup dialog, so setup choices carry over to later
 * jobs. TQtPrinterDevice adapts it for TDibGraphicPrinter: BeginDoc opens a QPainter, DrawGraphic
 * paints converted pictures, EndDoc closes the job and checks it, and Abort cancels it.
 * PrintGraphicCommand reads the mode and size from the options form or an injected executor. It
 * checks the target rectangle, then prints, aborting the job if drawing throws.
 */
#include "ui/graphic_printer.h"

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>

#include <stdexcept>

#include "image/dib_graphic.h"
#include "ui/print_options_form.h"
#include "ui/qimage_bridge.h"

namespace tessarin {

namespace {

// A function-local static, created on the first call and shared by every later one.
std::unique_ptr<QPrinter>& PrinterSlot() {
    static std::unique_ptr<QPrinter> printer;
    return printer;
}

// An empty executor means the form is shown modally with exec.
TPrintOptionsExecutor& OptionsExecutor() {
    static TPrintOptionsExecutor executor;
    return executor;
}

}  // namespace

QPrinter& PlatformPrinter() {
    std::unique_ptr<QPrinter>& slot = PrinterSlot();
    if (!slot) {
        slot = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // The printer holds platform resources that must go while the application still exists.
        qAddPostRoutine([] { PrinterSlot().reset(); });
    }
    return *slot;
}

TPrinterMetrics PrinterMetricsOf(const QPrinter& Printer) {
    const int resolution = Printer.resolution();
    const QPageLayout layout = Printer.pageLayout();
    // Pixel rectangles at the printer's own resolution, so gutters and printable size share the
    // same unit.
    const QRect full = layout.fullRectPixels(resolution);
    // In full-page mode the painter starts at the paper's corner: no gutters.
    const QRect paint = Printer.fullPage() ? full : layout.paintRectPixels(resolution);
    TPrinterMetrics m;
    m.PrintableWidth = paint.width();
    m.PrintableHeight = paint.height();
    m.XPixelsPerInch = resolution;
    m.YPixelsPerInch = resolution;
    // Gutters are the distances from the paper edge to the paintable area. For example, a paint
    // rect whose left is 100 against a full left of 0 gives GutterLeft 100 device pixels.
    m.GutterLeft = paint.left() - full.left();
    m.GutterTop = paint.top() - full.top();
    m.GutterRight = full.right() - paint.right();
    m.GutterBottom = full.bottom() - paint.bottom();
    return m;
}

TQtPrinterDevice::TQtPrinterDevice(QPrinter& Printer) : FPrinter(Printer) {}

// Destroying a device mid-job cancels the document instead of leaving it half open.
TQtPrinterDevice::~TQtPrinterDevice() { Abort(); }

TPrinterMetrics TQtPrinterDevice::Metrics() { return PrinterMetricsOf(FPrinter); }

void TQtPrinterDevice::SetOrientation(TPrintOrientation Orientation) {
    FPrinter.setPageOrientation(Orientation == TPrintOrientation::Landscape ? QPageLayout::Landscape
                                                                             : QPageLayout::Portrait);
}

// True only between a successful BeginDoc and the following EndDoc or Abort.
bool TQtPrinterDevice::Printing() const { return FPainter && FPainter->isActive(); }

void TQtPrinterDevice::BeginDoc(const std::string& Title) {
    if (Printing()) throw std::runtime_error("Es läuft bereits ein Druckauftrag");
    FPrinter.setDocName(QString::fromStdString(Title));
    auto painter = std::make_unique<QPainter>();
    // The painter is stored only after begin succeeds, so a failed start leaves FPainter null and
    // Printing false.
    if (!painter->begin(&FPrinter)) throw std::runtime_error("Der Druckauftrag konnte nicht gestartet werden");
    FPainter = std::move(painter);
}

void TQtPrinterDevice::EndDoc() {
    if (!FPainter) return;
    const bool ok = FPainter->end();
    // The painter is released before the check, so after a failed end the device is no longer
    // printing and a new BeginDoc can follow.
    FPainter.reset();
    if (!ok || FPrinter.printerState() == QPrinter::Error)
        throw std::runtime_error("Der Druckauftrag konnte nicht abgeschlossen werden");
}

// noexcept because it is called from the destructor and from the catch block of
// PrintGraphicCommand.
void TQtPrinterDevice::Abort() noexcept {
    if (!FPainter) return;
    FPrinter.abort();
    if (FPainter->isActive()) FPainter->end();
    FPainter.reset();
}

void TQtPrinterDevice::DrawGraphic(const TDibGraphic& Graphic, const TRect& Rect) {
    if (!Printing()) throw std::runtime_error("Kein Druckauftrag geöffnet");
    const QImage image = DibGraphicToQImage(Graphic);
    // The converted image is scaled into the target rectangle, given in printer pixels.
    FPainter->drawImage(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), image);
}

void SetPrintOptionsExecutor(TPrintOptionsExecutor Executor) { OptionsExecutor() = std::move(Executor); }

void PrintGraphicCommand(QWidget* Parent, const TDibGraphic& Graphic, const QString& JobTitle) {
    TVadareduPrintMode mode;
    double width;
    double height;
    {
        TPrintOptionForm form(Parent);
        // The executor returns true for "accepted"; without one, the dialog's own result decides.
        const bool ok = OptionsExecutor() ? OptionsExecutor()(form) : form.exec() == QDialog::Accepted;
        // A cancel leaves by throwing EAbort before the printer is touched.
        if (!ok) throw EAbort();
        mode = form.GetPrintMode();
        // Both are read whatever the mode; a text that is no number ends the command here.
        width = LocaleTextToFloat(form.WidthFld->text());
        height = LocaleTextToFloat(form.HeightFld->text());
    }

    TQtPrinterDevice device(PlatformPrinter());
    TDibGraphicPrinter printer(device);
    printer.SetPrintMode(mode);
    printer.SetWidth(width);
    printer.SetHeight(height);
    printer.SetUsePrintJob(false);
    // Checked before the job starts, so that no empty page is printed.
    printer.TargetRect(Graphic);
    device.BeginDoc(JobTitle.toStdString());
    try {
        printer.Print(Graphic);
    } catch (...) {
        device.Abort();
        throw;
    }
    // Outside the try block: a failing EndDoc has already released its painter, so no Abort
    // follows.
    device.EndDoc();
}

void PrinterSetupCommand(QWidget* Parent) {
    QPrintDialog dialog(&PlatformPrinter(), Parent);
    dialog.setWindowTitle(QStringLiteral("Druckereinstellung"));
    // Printing to a file is offered, while selection, page range and current page are switched
    // off.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // When accepted, the dialog stores its choices in the shared printer that later print commands
    // use, so the result needs no check here.
    dialog.exec();
}

}  // namespace tessarin
