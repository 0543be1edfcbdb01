// Printing a picture on the platform printer (QPrinter) with the page-fit geometry of
// TDibGraphicPrinter, the print command shared by the main and simulation windows, and the
// printer set-up dialog.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "print/graphic_printer.h"

class QPainter;
class QPrinter;
class QWidget;

namespace tessarin {

class IDialogs;
class TPrintOptionForm;

// The process-wide printer: its selection, orientation and paper persist between commands.
// Made on first use; needs a QApplication and goes before it.
QPrinter& PlatformPrinter();

// The printer's metrics in device pixels: the printable area is the page layout's paint
// rectangle, the gutters the strips between it and the paper's edges.
TPrinterMetrics PrinterMetricsOf(const QPrinter& Printer);

// TPrinterDevice over a QPrinter: a job is a QPainter on it.
class TQtPrinterDevice : public TPrinterDevice {
public:
    explicit TQtPrinterDevice(QPrinter& Printer);
    ~TQtPrinterDevice() override;  // a job still open is aborted
    TQtPrinterDevice(const TQtPrinterDevice&) = delete;
    TQtPrinterDevice& operator=(const TQtPrinterDevice&) = delete;

    TPrinterMetrics Metrics() override;
    void SetOrientation(TPrintOrientation Orientation) override;
    void BeginDoc(const std::string& Title) override;
    void EndDoc() override;
    void Abort() noexcept override;
    void DrawGraphic(const TDibGraphic& Graphic, const TRect& Rect) override;

    QPrinter& Printer() const { return FPrinter; }
    bool Printing() const;

private:
    QPrinter& FPrinter;
    std::unique_ptr<QPainter> FPainter;
};

// Shows the print options modally; true for OK. Tests answer the dialog through this hook;
// without one the dialog is executed.
using TPrintOptionsExecutor = std::function<bool(TPrintOptionForm& Form)>;
void SetPrintOptionsExecutor(TPrintOptionsExecutor Executor);

// The installed printers' names (CUPS queues); tests put in their own list.
QStringList AvailablePrinterNames();
void SetPrinterListSource(std::function<QStringList()> Source);

// The print command: options dialog (cancel ends silently with EAbort), sizes read in the
// user's locale, the picture printed on one page of a job titled JobTitle. With no printer
// installed the job goes to a PDF file named in a save dialog (Dialogs, else real dialogs over
// Parent). A PDF file is written beside its target and renamed into place when complete. A
// failed drawing aborts the job before the error passes on; errors name their cause.
void PrintGraphicCommand(QWidget* Parent, const TDibGraphic& Graphic, const QString& JobTitle,
                         IDialogs* Dialogs = nullptr, double LeftMarginMm = 0,
                         double TopMarginMm = 0);

// The printer set-up dialog on the platform printer.
void PrinterSetupCommand(QWidget* Parent, const QString& PictureFile = {});

}  // namespace tessarin
