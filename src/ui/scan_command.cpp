#include "ui/scan_command.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <utility>

#include "formats/tiff_graphic.h"
#include "image/format_registry.h"
#include "scan/scan_batch.h"
#include "scan/scanner.h"
#include "ui/dialogs.h"
#include "ui/image_scroll_box.h"
#include "ui/main_window.h"
#include "ui/picture_document.h"
#include "ui/scan_dialogs.h"

namespace tessarin {

const char* const kNoScannerMessage = "Kein Scanner konfiguriert auf Ihrem Computer ";

namespace {

int GScanDepth = 0;

// The main window is disabled while the scanner works (finding devices, scanning), and enabled
// again whatever happens; then the messages of the sources are shown.
class TScanScope {
public:
    explicit TScanScope(TMain& Main) : FMain(Main) {
        ++GScanDepth;
        FMain.setEnabled(false);
    }
    ~TScanScope() {
        --GScanDepth;
        FMain.setEnabled(true);
        for (const std::string& m : FMain.ScanPlatform().TakeMessages())
            FMain.Dialogs().Error(QStringLiteral("Scannerfehler: ") + QString::fromStdString(m));
    }
    TScanScope(const TScanScope&) = delete;
    TScanScope& operator=(const TScanScope&) = delete;

private:
    TMain& FMain;
};

QString ProposedTiffName(const std::string& FileName) {
    if (FileName.empty()) return {};
    const QFileInfo info(QFile::decodeName(FileName.c_str()));
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(".tiff"));
}

}  // namespace

bool ScanRunning() { return GScanDepth > 0; }

namespace {

bool IsConfigured(TMain& Main, TScanner& Scanner) {
    bool configured = false;
    {
        TScanScope scope(Main);
        configured = Scanner.IsConfigured();
    }
    if (!configured) Main.Dialogs().Error(QString::fromUtf8(kNoScannerMessage));
    return configured;
}

}  // namespace

void SelectScannerCommand(TMain& Main, TScanner& Scanner) {
    if (!IsConfigured(Main, Scanner)) return;
    TScanScope scope(Main);
    Scanner.SelectScanner();
}

void ScanPageReceived(TMain& Main, const TDibHandle& DibHandle, uint16_t XDpi, uint16_t YDpi, void* CallBackData) {
    auto& batch = *static_cast<TScanBatch*>(CallBackData);
    if (batch.AppendToTiff) {
        AddPageToTiffBatch(batch, DibHandle, XDpi, YDpi);
        // The pages go to their file as they come; the picture shown is no edit of the one before.
        std::shared_ptr<TDibGraphic> shown = batch.TiffGraphic->ClassType()->Create();
        shown->Assign(batch.TiffGraphic.get());
        Main.Document().ApplyResult(QStringLiteral("Scannen"), std::move(shown), true);
        Main.Document().ClearHistory();
        Main.SetDirty(false);
    } else {
        // Each page replaces the one before as an edit that can be undone; the last one stays,
        // with no file yet.
        auto page = std::make_shared<TDibGraphic>();
        page->AssignFromDIBHandle(DibHandle);
        page->SetXDotsPerInch(XDpi);
        page->SetYDotsPerInch(YDpi);
        Main.Document().ApplyResult(QStringLiteral("Scannen"), std::move(page), true);
        Main.SetFileName(std::string());
        Main.Document().SetMultiPageFileName(std::string());
        ++batch.PageCount;
    }
    Main.dxBarZoomFaktorChange();
}

namespace {

// "Weitere Seiten einscannen?" and, for Yes, the TIFF file the pages go to. False: the scan ends
// before any page.
bool ChooseWhereThePagesGo(TMain& Main, TScanBatch& Batch) {
    switch (Main.Dialogs().Ask(QStringLiteral("Weitere Seiten einscannen?"),
                               TDialogButton::Yes | TDialogButton::No | TDialogButton::Cancel)) {
        case TDialogButton::Yes: Batch.AppendToTiff = true; break;
        case TDialogButton::No: return true;
        default: return false;
    }
    TFileDialogOptions options;
    options.Title = QStringLiteral("Speichern unter...");
    if (TDibGraphicClass tiff = GraphicClassFromExtension("TIF"))
        options.Filter = QtFilterFromVcl(QString::fromStdString(BuildDialogFilter(RegisteredFormats(), tiff)));
    options.FileName = ProposedTiffName(Main.FileName());
    options.ConfirmOverwrite = true;
    QString chosen = Main.Dialogs().SaveFileName(options);
    if (chosen.isEmpty()) {
        Batch.AppendToTiff = false;
        return false;
    }
    // The TIFF format's default extension.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".tif");
    Main.SetFileName(QFile::encodeName(chosen).toStdString());
    BeginTiffBatch(Batch, Main.FileName());
    return true;
}

}  // namespace

namespace {

void ScanWithChangesAnswered(TMain& Main, TScanner& Scanner) {
    if (!IsConfigured(Main, Scanner)) return;
    TScanBatch batch;
    // The settings come first (the paper source among them), then the question where the pages
    // go; a scanner that shows no settings is asked before it starts.
    bool asked = false;
    std::exception_ptr choiceError;
    if (!Scanner.ShowUI()) {
        asked = true;
        if (!ChooseWhereThePagesGo(Main, batch)) return;
    }
    TQtScanPlatform& platform = Main.ScanPlatform();
    platform.OnSettingsChosen = [&]() {
        if (std::exchange(asked, true)) return true;
        // The window is disabled while the scanner works; its questions must take input.
        Main.setEnabled(true);
        bool go = false;
        try {
            go = ChooseWhereThePagesGo(Main, batch);
        } catch (...) {
            choiceError = std::current_exception();
        }
        Main.setEnabled(false);
        return go;
    };
    struct TResetHook {
        TQtScanPlatform& Platform;
        ~TResetHook() { Platform.OnSettingsChosen = nullptr; }
    } resetHook{platform};
    std::exception_ptr error;
    {
        TScanScope scope(Main);
        try {
            Scanner.OpenSource();
            try {
                Scanner.AcquireWithSourceOpen(&batch, [&Main](const TDibHandle& Dib, uint16_t X, uint16_t Y, void* Data) {
                    ScanPageReceived(Main, Dib, X, Y, Data);
                });
            } catch (...) {
                error = std::current_exception();
            }
            Scanner.CloseSource();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (choiceError && !error) error = choiceError;
    if (batch.AppendToTiff) {
        const int32_t pages = batch.PageCount;
        EndTiffBatch(batch);
        if (pages > 0) Main.LoadFile(Main.FileName());
    }
    Main.UpdateMenuState();
    if (error) std::rethrow_exception(error);
}

}  // namespace

void ScanCommand(TMain& Main, TScanner& Scanner) {
    Main.CheckDirty([&Main, &Scanner] { ScanWithChangesAnswered(Main, Scanner); });
}

}  // namespace tessarin
