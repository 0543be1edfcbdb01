#include "ui/scan_command.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <atomic>
#include <functional>
#include <memory>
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

std::atomic<int> GScanDepth{0};

// One command from its start to its end; its stages run on the window's thread and (finding the
// scanners, the acquisition) on the scanning thread, one after the other.
struct TScanRun {
    TScanBatch Batch;  // the scanning thread's while the acquisition runs
    bool Configured = false;
    bool Asked = false;  // "Weitere Seiten einscannen?" was answered
    std::exception_ptr Error;
    std::function<void()> Done;
    bool Ended = false;
    // A command whose window went away before its end counts as ended too.
    ~TScanRun() {
        if (!Ended) --GScanDepth;
    }
};

// The main window is disabled while the scanner works (finding devices, scanning); its windows
// and questions have no parent or enable it for their time.
void BeginScan(TMain& Main) {
    ++GScanDepth;
    Main.setEnabled(false);
    emit Main.ScanPlatform().ScanStarted();
}

// Enabled again whatever happened; then the messages of the sources are shown.
void EndScan(TMain& Main, TScanRun& Run) {
    Run.Ended = true;
    --GScanDepth;
    Main.setEnabled(true);
    for (const std::string& m : Main.ScanPlatform().TakeMessages())
        Main.Dialogs().Error(QStringLiteral("Scannerfehler: ") + QString::fromStdString(m));
}

void Finish(TMain& Main, const std::shared_ptr<TScanRun>& Run, std::exception_ptr Error = nullptr) {
    if (Run->Done) Run->Done();
    if (Error) Main.ShowException(Error, QStringLiteral("Scannen"));
    emit Main.ScanPlatform().ScanEnded();
}

QString ProposedTiffName(const std::string& FileName) {
    if (FileName.empty()) return {};
    const QFileInfo info(QFile::decodeName(FileName.c_str()));
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(".tiff"));
}

}  // namespace

bool ScanRunning() { return GScanDepth > 0; }

void SelectScannerCommand(TMain& Main, TScanner& Scanner) {
    TQtScanPlatform& platform = Main.ScanPlatform();
    if (platform.Running()) return;
    auto run = std::make_shared<TScanRun>();
    BeginScan(Main);
    platform.Start(
        [&Scanner, run] {
            try {
                run->Configured = Scanner.IsConfigured();
                if (run->Configured) Scanner.SelectScanner();
            } catch (...) {
                run->Error = std::current_exception();
            }
        },
        [&Main, run] {
            EndScan(Main, *run);
            if (!run->Configured) Main.Dialogs().Error(QString::fromUtf8(kNoScannerMessage));
            Finish(Main, run, run->Error);
        });
}

void ScanPageReceived(TMain& Main, const TDibHandle& DibHandle, uint16_t XDpi, uint16_t YDpi, void* CallBackData) {
    auto& batch = *static_cast<TScanBatch*>(CallBackData);
    // The window gets a picture of its own; the batch stays the scanning thread's.
    auto page = std::make_shared<TDibGraphic>();
    page->AssignFromDIBHandle(DibHandle);
    page->SetXDotsPerInch(XDpi);
    page->SetYDotsPerInch(YDpi);
    const bool toTiff = batch.AppendToTiff;
    if (toTiff) AddPageToTiffBatch(batch, DibHandle, XDpi, YDpi);
    else ++batch.PageCount;
    Main.ScanPlatform().Post([&Main, page, toTiff] { ShowScannedPage(Main, *page, toTiff); });
}

void ShowScannedPage(TMain& Main, const TDibGraphic& Page, bool InTiffFile) {
    if (InTiffFile) {
        // The pages go to their file as they come; the picture shown is no edit of the one before.
        std::shared_ptr<TDibGraphic> shown = Page.ClassType()->Create();
        shown->Assign(&Page);
        Main.Document().ApplyResult(QStringLiteral("Scannen"), std::move(shown), true);
        Main.Document().ClearHistory();
        Main.SetDirty(false);
    } else {
        // Each page replaces the one before as an edit that can be undone; the last one stays,
        // with no file yet.
        auto page = std::make_shared<TDibGraphic>();
        page->Assign(&Page);
        Main.Document().ApplyResult(QStringLiteral("Scannen"), std::move(page), true);
        Main.SetFileName(std::string());
        Main.Document().SetMultiPageFileName(std::string());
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

void Acquire(TMain& Main, TScanner& Scanner, const std::shared_ptr<TScanRun>& Run);
void AcquisitionEnded(TMain& Main, const std::shared_ptr<TScanRun>& Run);

void Configured(TMain& Main, TScanner& Scanner, const std::shared_ptr<TScanRun>& Run) {
    if (Run->Error || !Run->Configured) {
        EndScan(Main, *Run);
        if (!Run->Error) Main.Dialogs().Error(QString::fromUtf8(kNoScannerMessage));
        return Finish(Main, Run, Run->Error);
    }
    // The settings come first (the paper source among them), then the question where the pages
    // go; a scanner that shows no settings is asked before it starts.
    if (!Scanner.ShowUI()) {
        Run->Asked = true;
        Main.setEnabled(true);
        bool go = false;
        try {
            go = ChooseWhereThePagesGo(Main, Run->Batch);
        } catch (...) {
            Run->Error = std::current_exception();
        }
        Main.setEnabled(false);
        if (!go) {
            EndScan(Main, *Run);
            return Finish(Main, Run, Run->Error);
        }
    }
    Acquire(Main, Scanner, Run);
}

void Acquire(TMain& Main, TScanner& Scanner, const std::shared_ptr<TScanRun>& Run) {
    TQtScanPlatform& platform = Main.ScanPlatform();
    // Asked on the window's thread while the scanning thread waits for the settings' answer.
    auto choiceError = std::make_shared<std::exception_ptr>();
    platform.OnSettingsChosen = [&Main, Run, choiceError] {
        if (std::exchange(Run->Asked, true)) return true;
        // The window is disabled while the scanner works; its questions must take input.
        Main.setEnabled(true);
        bool go = false;
        try {
            go = ChooseWhereThePagesGo(Main, Run->Batch);
        } catch (...) {
            *choiceError = std::current_exception();
        }
        Main.setEnabled(false);
        return go;
    };
    platform.Start(
        [&Main, &Scanner, Run] {
            try {
                Scanner.OpenSource();
                try {
                    Scanner.AcquireWithSourceOpen(&Run->Batch,
                                                  [&Main](const TDibHandle& Dib, uint16_t X, uint16_t Y, void* Data) {
                                                      ScanPageReceived(Main, Dib, X, Y, Data);
                                                  });
                } catch (...) {
                    Run->Error = std::current_exception();
                }
                Scanner.CloseSource();
            } catch (...) {
                if (!Run->Error) Run->Error = std::current_exception();
            }
        },
        [&Main, Run, choiceError] {
            Main.ScanPlatform().OnSettingsChosen = nullptr;
            if (*choiceError && !Run->Error) Run->Error = *choiceError;
            AcquisitionEnded(Main, Run);
        });
}

void AcquisitionEnded(TMain& Main, const std::shared_ptr<TScanRun>& Run) {
    EndScan(Main, *Run);
    TScanBatch& batch = Run->Batch;
    if (batch.AppendToTiff) {
        const int32_t pages = batch.PageCount;
        EndTiffBatch(batch);
        if (pages > 0) {
            Main.LoadFile(Main.FileName());
        }
    }
    Main.UpdateMenuState();
    Finish(Main, Run, Run->Error);
}

}  // namespace

namespace {

void ScanWithChangesAnswered(TMain& Main, TScanner& Scanner, std::function<void()> Done) {
    TQtScanPlatform& platform = Main.ScanPlatform();
    auto run = std::make_shared<TScanRun>();
    run->Done = std::move(Done);
    BeginScan(Main);
    platform.Start(
        [&Scanner, run] {
            try {
                run->Configured = Scanner.IsConfigured();
            } catch (...) {
                run->Error = std::current_exception();
            }
        },
        [&Main, &Scanner, run] { Configured(Main, Scanner, run); });
}

}  // namespace

void ScanCommand(TMain& Main, TScanner& Scanner, std::function<void()> Done) {
    if (Main.ScanPlatform().Running()) return;
    Main.CheckDirty([&Main, &Scanner, Done = std::move(Done)] { ScanWithChangesAnswered(Main, Scanner, Done); });
}

}  // namespace tessarin
