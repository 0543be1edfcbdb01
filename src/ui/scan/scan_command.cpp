#include "ui/scan/scan_command.h"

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
#include "ui/dialogs/dialogs.h"
#include "ui/document/command_host.h"
#include "ui/document/picture_document.h"
#include "ui/scan/scan_dialogs.h"
#include "ui/view/image_scroll_box.h"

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
void BeginScan(ICommandHost& Host, TQtScanPlatform& Platform) {
    ++GScanDepth;
    Host.Window().setEnabled(false);
    emit Platform.ScanStarted();
}

// Enabled again whatever happened; then the messages of the sources are shown.
void EndScan(ICommandHost& Host, TQtScanPlatform& Platform, TScanRun& Run) {
    Run.Ended = true;
    --GScanDepth;
    Host.Window().setEnabled(true);
    for (const std::string& m : Platform.TakeMessages())
        Host.Dialogs().Error(QStringLiteral("Scannerfehler: ") + QString::fromStdString(m));
}

void Finish(ICommandHost& Host, TQtScanPlatform& Platform, const std::shared_ptr<TScanRun>& Run, std::exception_ptr Error = nullptr) {
    if (Run->Done) Run->Done();
    if (Error) Host.ShowException(Error, QStringLiteral("Scannen"));
    emit Platform.ScanEnded();
}

QString ProposedTiffName(const std::string& FileName) {
    if (FileName.empty()) return {};
    const QFileInfo info(QFile::decodeName(FileName.c_str()));
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(".tiff"));
}

}  // namespace

bool ScanRunning() { return GScanDepth > 0; }

void SelectScannerCommand(ICommandHost& Host, TQtScanPlatform& Platform, TScanner& Scanner) {
    if (Platform.Running()) return;
    auto run = std::make_shared<TScanRun>();
    BeginScan(Host, Platform);
    Platform.Start(
        [&Scanner, run] {
            try {
                run->Configured = Scanner.IsConfigured();
                if (run->Configured) Scanner.SelectScanner();
            } catch (...) {
                run->Error = std::current_exception();
            }
        },
        [&Host, &Platform, run] {
            EndScan(Host, Platform, *run);
            if (!run->Configured) Host.Dialogs().Error(QString::fromUtf8(kNoScannerMessage));
            Finish(Host, Platform, run, run->Error);
        });
}

void ScanPageReceived(ICommandHost& Host, TQtScanPlatform& Platform, const TDibHandle& DibHandle, uint16_t XDpi, uint16_t YDpi, void* CallBackData) {
    auto& batch = *static_cast<TScanBatch*>(CallBackData);
    // The window gets a picture of its own; the batch stays the scanning thread's.
    auto page = std::make_shared<TDibGraphic>();
    page->AssignFromDIBHandle(DibHandle);
    page->SetXDotsPerInch(XDpi);
    page->SetYDotsPerInch(YDpi);
    const bool toTiff = batch.AppendToTiff;
    if (toTiff) AddPageToTiffBatch(batch, DibHandle, XDpi, YDpi);
    else ++batch.PageCount;
    Platform.Post([&Host, page, toTiff] { ShowScannedPage(Host, *page, toTiff); });
}

void ShowScannedPage(ICommandHost& Host, const TDibGraphic& Page, bool InTiffFile) {
    if (InTiffFile) {
        // The pages go to their file as they come; the picture shown is no edit of the one before.
        std::shared_ptr<TDibGraphic> shown = Page.ClassType()->Create();
        shown->Assign(&Page);
        Host.Document().ApplyResult(QStringLiteral("Scannen"), std::move(shown), true);
        Host.Document().ClearHistory();
        Host.Document().MarkSaved();
    } else {
        // Each page replaces the one before as an edit that can be undone; the last one stays,
        // with no file yet.
        auto page = std::make_shared<TDibGraphic>();
        page->Assign(&Page);
        Host.Document().ApplyResult(QStringLiteral("Scannen"), std::move(page), true);
        Host.Document().SetFileName(std::string());
        Host.Document().SetMultiPageFileName(std::string());
        Host.SetPageSpinner(1, 1, 1);
    }
    Host.ApplyZoomField();
}

namespace {

// "Weitere Seiten einscannen?" and, for Yes, the TIFF file the pages go to. False: the scan ends
// before any page.
bool ChooseWhereThePagesGo(ICommandHost& Host, TScanBatch& Batch) {
    switch (Host.Dialogs().Ask(QStringLiteral("Weitere Seiten einscannen?"),
                               TDialogButton::Yes | TDialogButton::No | TDialogButton::Cancel)) {
        case TDialogButton::Yes: Batch.AppendToTiff = true; break;
        case TDialogButton::No: return true;
        default: return false;
    }
    TFileDialogOptions options;
    options.Title = QStringLiteral("Speichern unter...");
    if (TDibGraphicClass tiff = GraphicClassFromExtension("TIF"))
        options.Filter = QtFilterFromVcl(QString::fromStdString(BuildDialogFilter(RegisteredFormats(), tiff)));
    options.FileName = ProposedTiffName(Host.Document().FileName());
    options.ConfirmOverwrite = true;
    QString chosen = Host.Dialogs().SaveFileName(options);
    if (chosen.isEmpty()) {
        Batch.AppendToTiff = false;
        return false;
    }
    // The TIFF format's default extension.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".tif");
    Host.Document().SetFileName(QFile::encodeName(chosen).toStdString());
    BeginTiffBatch(Batch, Host.Document().FileName());
    return true;
}

}  // namespace

namespace {

void Acquire(ICommandHost& Host, TQtScanPlatform& Platform, TScanner& Scanner, const std::shared_ptr<TScanRun>& Run);
void AcquisitionEnded(ICommandHost& Host, TQtScanPlatform& Platform, const std::shared_ptr<TScanRun>& Run);

void Configured(ICommandHost& Host, TQtScanPlatform& Platform, TScanner& Scanner, const std::shared_ptr<TScanRun>& Run) {
    if (Run->Error || !Run->Configured) {
        EndScan(Host, Platform, *Run);
        if (!Run->Error) Host.Dialogs().Error(QString::fromUtf8(kNoScannerMessage));
        return Finish(Host, Platform, Run, Run->Error);
    }
    // The settings come first (the paper source among them), then the question where the pages
    // go; a scanner that shows no settings is asked before it starts.
    if (!Scanner.ShowUI()) {
        Run->Asked = true;
        Host.Window().setEnabled(true);
        bool go = false;
        try {
            go = ChooseWhereThePagesGo(Host, Run->Batch);
        } catch (...) {
            Run->Error = std::current_exception();
        }
        Host.Window().setEnabled(false);
        if (!go) {
            EndScan(Host, Platform, *Run);
            return Finish(Host, Platform, Run, Run->Error);
        }
    }
    Acquire(Host, Platform, Scanner, Run);
}

void Acquire(ICommandHost& Host, TQtScanPlatform& Platform, TScanner& Scanner, const std::shared_ptr<TScanRun>& Run) {
    // Asked on the window's thread while the scanning thread waits for the settings' answer.
    auto choiceError = std::make_shared<std::exception_ptr>();
    Platform.OnSettingsChosen = [&Host, Run, choiceError] {
        if (std::exchange(Run->Asked, true)) return true;
        // The window is disabled while the scanner works; its questions must take input.
        Host.Window().setEnabled(true);
        bool go = false;
        try {
            go = ChooseWhereThePagesGo(Host, Run->Batch);
        } catch (...) {
            *choiceError = std::current_exception();
        }
        Host.Window().setEnabled(false);
        return go;
    };
    Platform.Start(
        [&Host, &Platform, &Scanner, Run] {
            try {
                Scanner.OpenSource();
                try {
                    Scanner.AcquireWithSourceOpen(&Run->Batch,
                                                  [&Host, &Platform](const TDibHandle& Dib, uint16_t X, uint16_t Y, void* Data) {
                                                      ScanPageReceived(Host, Platform, Dib, X, Y, Data);
                                                  });
                } catch (...) {
                    Run->Error = std::current_exception();
                }
                Scanner.CloseSource();
            } catch (...) {
                if (!Run->Error) Run->Error = std::current_exception();
            }
        },
        [&Host, &Platform, Run, choiceError] {
            Platform.OnSettingsChosen = nullptr;
            if (*choiceError && !Run->Error) Run->Error = *choiceError;
            AcquisitionEnded(Host, Platform, Run);
        });
}

void AcquisitionEnded(ICommandHost& Host, TQtScanPlatform& Platform, const std::shared_ptr<TScanRun>& Run) {
    EndScan(Host, Platform, *Run);
    TScanBatch& batch = Run->Batch;
    if (batch.AppendToTiff) {
        const int32_t pages = batch.PageCount;
        EndTiffBatch(batch);
        if (pages > 0) {
            Host.LoadFile(Host.Document().FileName());
        }
    }
    Host.UpdateMenuState();
    Finish(Host, Platform, Run, Run->Error);
}

}  // namespace

namespace {

void ScanWithChangesAnswered(ICommandHost& Host, TQtScanPlatform& Platform, TScanner& Scanner, std::function<void()> Done) {
    auto run = std::make_shared<TScanRun>();
    run->Done = std::move(Done);
    BeginScan(Host, Platform);
    Platform.Start(
        [&Scanner, run] {
            try {
                run->Configured = Scanner.IsConfigured();
            } catch (...) {
                run->Error = std::current_exception();
            }
        },
        [&Host, &Platform, &Scanner, run] { Configured(Host, Platform, Scanner, run); });
}

}  // namespace

void ScanCommand(ICommandHost& Host, TQtScanPlatform& Platform, TScanner& Scanner, std::function<void()> Done) {
    if (Platform.Running()) return;
    Host.CheckDirty([&Host, &Platform, &Scanner, Done = std::move(Done)] { ScanWithChangesAnswered(Host, Platform, Scanner, Done); });
}

}  // namespace tessarin
