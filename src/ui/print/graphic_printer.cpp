#include "ui/print/graphic_printer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <stdexcept>
#include <vector>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/stream.h"
#include "qimage/qimage_bridge.h"
#include "ui/dialogs/dialogs.h"
#include "ui/print/print_options_form.h"

namespace tessarin {

namespace {

std::unique_ptr<QPrinter>& PrinterSlot() {
    static std::unique_ptr<QPrinter> printer;
    return printer;
}

TPrintOptionsExecutor& OptionsExecutor() {
    static TPrintOptionsExecutor executor;
    return executor;
}

std::function<QStringList()>& PrinterListSource() {
    static std::function<QStringList()> source;
    return source;
}

QString Quoted(const QString& Text) { return QStringLiteral("„") + Text + QStringLiteral("“"); }

// What went wrong with a job, naming the printer or file it went to.
QString JobError(const QPrinter& Printer, bool AtEnd) {
    if (Printer.outputFormat() == QPrinter::PdfFormat) {
        const QString file = Printer.outputFileName();
        if (file.isEmpty()) return QStringLiteral("Der Druckauftrag hat kein Ziel: weder Drucker noch PDF-Datei gewählt.");
        const QFileInfo info(file);
        if (!info.absoluteDir().exists())
            return QStringLiteral("Der Ordner ") + Quoted(info.absolutePath()) + QStringLiteral(" existiert nicht.");
        return QStringLiteral("Die PDF-Datei ") + Quoted(file) +
               (AtEnd ? QStringLiteral(" konnte nicht vollständig geschrieben werden.")
                      : QStringLiteral(" kann nicht geschrieben werden."));
    }
    const QString name = Printer.printerName();
    if (name.isEmpty()) return QStringLiteral("Kein Drucker installiert.");
    return QStringLiteral("Der Drucker ") + Quoted(name) +
           (AtEnd ? QStringLiteral(" hat den Druckauftrag nicht angenommen.")
                  : QStringLiteral(" kann den Druckauftrag nicht beginnen."));
}

std::runtime_error PrintError(const QString& Text) { return std::runtime_error(Text.toStdString()); }

// Where one print command's job goes. A printer chosen and installed takes it as it is; a PDF
// file chosen in the set-up dialog, or - with no printer installed - named now in a save
// dialog, goes through the safe writer, so the file is replaced only once it is complete. The
// printer writes only to a named file and the writer's temporary file may have no name, so the
// job is spooled to a temporary file of its own and copied into the writer when it is done.
// The printer's own output settings are put back afterwards, so a PDF file named only for this
// job is asked for again next time.
class TPrintTarget {
public:
    TPrintTarget(QPrinter& Printer, IDialogs& Dialogs)
        : FPrinter(Printer), FFormat(Printer.outputFormat()), FFileName(Printer.outputFileName()) {
        const bool pdfChosen = FFormat == QPrinter::PdfFormat && !FFileName.isEmpty();
        if (!pdfChosen) {
            const QStringList printers = AvailablePrinterNames();
            const QString name = Printer.printerName();
            if (FFormat == QPrinter::NativeFormat && !name.isEmpty() && printers.contains(name)) return;
            if (!printers.isEmpty()) {
                if (name.isEmpty()) throw PrintError(QStringLiteral("Kein Drucker gewählt (Drucker Setup)."));
                throw PrintError(QStringLiteral("Der Drucker ") + Quoted(name) + QStringLiteral(" ist nicht verfügbar."));
            }
        }
        FTarget = pdfChosen ? FFileName : AskPdfName(Dialogs);
        try {
            FWriter = std::make_unique<TSafeFileWriter>(FTarget.toStdString());
        } catch (const std::exception& e) {
            throw FileError(e.what());
        }
        FSpool = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tessarin-druck-XXXXXX.pdf"));
        if (!FSpool->open())
            throw PrintError(QStringLiteral("Keine temporäre Datei für den Druckauftrag: ") + FSpool->errorString());
        FPrinter.setOutputFileName(FSpool->fileName());
        FPrinter.setOutputFormat(QPrinter::PdfFormat);
    }
    ~TPrintTarget() {
        if (!FWriter) return;
        // An empty name also switches the format, so the name goes first.
        FPrinter.setOutputFileName(FFileName);
        FPrinter.setOutputFormat(FFormat);
    }
    TPrintTarget(const TPrintTarget&) = delete;
    TPrintTarget& operator=(const TPrintTarget&) = delete;

    // After the job has ended: the spooled PDF replaces the target.
    void Commit() {
        if (!FWriter) return;
        try {
            TFileStream& out = FWriter->Stream();
            FSpool->seek(0);
            qint64 total = 0;
            std::vector<char> buffer(size_t(TFileStream::kBufferSize));
            for (;;) {
                const qint64 n = FSpool->read(buffer.data(), qint64(buffer.size()));
                if (n < 0) throw std::runtime_error(FSpool->errorString().toStdString());
                if (n == 0) break;
                out.WriteBuffer(buffer.data(), n);
                total += n;
            }
            if (total == 0) throw std::runtime_error("Der Druckauftrag hat keine Seite ergeben.");
            FWriter->Commit();
        } catch (const std::exception& e) {
            throw FileError(e.what());
        }
    }

private:
    static QString& LastPdfName() {
        static QString name;
        return name;
    }

    static QString AskPdfName(IDialogs& Dialogs) {
        TFileDialogOptions options;
        options.Title = QStringLiteral("Kein Drucker installiert: als PDF-Datei speichern");
        options.Filter = QStringLiteral("PDF-Datei (*.pdf *.PDF)");
        options.FileName = LastPdfName();
        options.ConfirmOverwrite = true;
        QString name = Dialogs.SaveFileName(options);
        if (name.isEmpty()) throw EAbort();
        if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".pdf");
        LastPdfName() = name;
        return name;
    }

    std::runtime_error FileError(const char* Cause) const {
        return PrintError(QStringLiteral("Die PDF-Datei ") + Quoted(FTarget) +
                          QStringLiteral(" kann nicht geschrieben werden: ") + QString::fromUtf8(Cause));
    }

    QPrinter& FPrinter;
    const QPrinter::OutputFormat FFormat;
    const QString FFileName;
    QString FTarget;
    std::unique_ptr<TSafeFileWriter> FWriter;
    std::unique_ptr<QTemporaryFile> FSpool;
};

}  // namespace

QStringList AvailablePrinterNames() {
    if (PrinterListSource()) return PrinterListSource()();
    return QPrinterInfo::availablePrinterNames();
}

void SetPrinterListSource(std::function<QStringList()> Source) { PrinterListSource() = std::move(Source); }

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
    const QRect full = layout.fullRectPixels(resolution);
    // In full-page mode the painter starts at the paper's corner: no gutters.
    const QRect paint = Printer.fullPage() ? full : layout.paintRectPixels(resolution);
    TPrinterMetrics m;
    m.PrintableWidth = paint.width();
    m.PrintableHeight = paint.height();
    m.XPixelsPerInch = resolution;
    m.YPixelsPerInch = resolution;
    m.GutterLeft = paint.left() - full.left();
    m.GutterTop = paint.top() - full.top();
    m.GutterRight = full.right() - paint.right();
    m.GutterBottom = full.bottom() - paint.bottom();
    return m;
}

TQtPrinterDevice::TQtPrinterDevice(QPrinter& Printer) : FPrinter(Printer) {}

TQtPrinterDevice::~TQtPrinterDevice() { Abort(); }

TPrinterMetrics TQtPrinterDevice::Metrics() { return PrinterMetricsOf(FPrinter); }

void TQtPrinterDevice::SetOrientation(TPrintOrientation Orientation) {
    FPrinter.setPageOrientation(Orientation == TPrintOrientation::Landscape ? QPageLayout::Landscape
                                                                             : QPageLayout::Portrait);
}

bool TQtPrinterDevice::Printing() const { return FPainter && FPainter->isActive(); }

void TQtPrinterDevice::BeginDoc(const std::string& Title) {
    if (Printing()) throw std::runtime_error("Es läuft bereits ein Druckauftrag");
    // A PDF job without a file would leave the printer marked active for good, refusing every
    // later setting; it is refused here instead.
    if (FPrinter.outputFormat() == QPrinter::PdfFormat && FPrinter.outputFileName().isEmpty())
        throw std::runtime_error(JobError(FPrinter, false).toStdString());
    FPrinter.setDocName(QString::fromStdString(Title));
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&FPrinter)) throw std::runtime_error(JobError(FPrinter, false).toStdString());
    FPainter = std::move(painter);
}

void TQtPrinterDevice::EndDoc() {
    if (!FPainter) return;
    const bool toCups = FPrinter.outputFormat() == QPrinter::NativeFormat && FPrinter.outputFileName().isEmpty();
    const bool ok = FPainter->end();
    FPainter.reset();
    if (!ok || FPrinter.printerState() == QPrinter::Error)
        throw std::runtime_error(JobError(FPrinter, true).toStdString());
    // Ending the job hands it to CUPS, whose answer the printer does not pass on; CUPS keeps it
    // for this thread.
    if (toCups && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw std::runtime_error((JobError(FPrinter, true) + QLatin1Char(' ') +
                                  QString::fromUtf8(cupsLastErrorString()))
                                     .toStdString());
}

void TQtPrinterDevice::Abort() noexcept {
    if (!FPainter) return;
    FPrinter.abort();
    if (FPainter->isActive()) FPainter->end();
    FPainter.reset();
}

void TQtPrinterDevice::DrawGraphic(const TDibGraphic& Graphic, const TRect& Rect) {
    if (!Printing()) throw std::runtime_error("Kein Druckauftrag geöffnet");
    const QImage image = DibGraphicToQImage(Graphic);
    FPainter->drawImage(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), image);
}

void SetPrintOptionsExecutor(TPrintOptionsExecutor Executor) { OptionsExecutor() = std::move(Executor); }

void PrintGraphicCommand(QWidget* Parent, const TDibGraphic& Graphic, const QString& JobTitle, IDialogs* Dialogs,
                         double LeftMarginMm, double TopMarginMm) {
    TVadareduPrintMode mode;
    double width;
    double height;
    {
        TPrintOptionForm form(Parent);
        const bool ok = OptionsExecutor() ? OptionsExecutor()(form) : form.exec() == QDialog::Accepted;
        if (!ok) throw EAbort();
        mode = form.GetPrintMode();
        // Both are read whatever the mode; a text that is no number ends the command here.
        width = DecimalTextToFloat(form.WidthFld->text());
        height = DecimalTextToFloat(form.HeightFld->text());
    }

    QPrinter& platform = PlatformPrinter();
    TQtPrinterDevice device(platform);
    TDibGraphicPrinter printer(device);
    printer.SetPrintMode(mode);
    printer.SetWidth(width);
    printer.SetHeight(height);
    printer.SetUsePrintJob(false);
    printer.SetLeftMargin(LeftMarginMm / 25.4);
    printer.SetTopMargin(TopMarginMm / 25.4);
    // Checked before a file is asked for or a job starts, so that no empty page is printed.
    printer.TargetRect(Graphic);
    TQtDialogs ownDialogs(Parent);
    // Every way out below closes the job before the target puts the printer's output back.
    TPrintTarget target(platform, Dialogs ? *Dialogs : ownDialogs);
    device.BeginDoc(JobTitle.toStdString());
    try {
        printer.Print(Graphic);
    } catch (...) {
        device.Abort();
        throw;
    }
    device.EndDoc();
    target.Commit();
}

void PrinterSetupCommand(QWidget* Parent, const QString& PictureFile) {
    // Qt's dialog proposes a PDF file named after the document: the picture's name, never a
    // job title with a path in it.
    const QString base = QFileInfo(PictureFile).completeBaseName();
    PlatformPrinter().setDocName(base.isEmpty() ? QStringLiteral("Bild") : base);
    QPrintDialog dialog(&PlatformPrinter(), Parent);
    dialog.setWindowTitle(QStringLiteral("Druckereinstellung"));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.exec();
}

}  // namespace tessarin
