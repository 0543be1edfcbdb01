#include "ui/document/file_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <filesystem>
#include <memory>

#include "formats/file_errors.h"
#include "formats/pdf_graphic.h"
#include "formats/picture_open.h"
#include "formats/save_options.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/format_registry.h"
#include "image/stream.h"
#include "image/string_format.h"
#include "ui/dialogs/dialogs.h"
#include "ui/document/command_host.h"
#include "ui/document/command_runner.h"
#include "ui/document/picture_document.h"
#include "ui/view/image_scroll_box.h"

namespace tessarin {

namespace {

std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

TFileCommands::TFileCommands(ICommandHost& Host) : FHost(Host) {}

void TFileCommands::CheckDirty(std::function<void()> Next, std::function<void()> Else) {
    if (!FHost.Document().Dirty()) {
        Next();
        return;
    }
    switch (FHost.Dialogs().Ask(QStringLiteral("Bild noch nicht gespeichert. Jetzt speichern?"),
                                TDialogButton::Yes | TDialogButton::No | TDialogButton::Cancel)) {
        case TDialogButton::Yes:
            try {
                Save([this, Next, Else] {
                    // A save dialog left with Cancel saved nothing: the work stays.
                    if (!FHost.Document().Dirty()) Next();
                    else if (Else) Else();
                });
            } catch (...) {
                if (Else) Else();
                throw;
            }
            break;
        case TDialogButton::No: Next(); break;
        default:
            if (Else) Else();
            break;
    }
}

void TFileCommands::Open() {
    CheckDirty([this] {
        TFileDialogOptions options;
        options.Owner = &FHost.Window();
        std::string filter = BuildDialogFilter(RegisteredFormats(), GraphicClassOf<TDibGraphic>());
        QString qtFilter = QtFilterFromVcl(Q(filter));
        // Formats Qt reads beyond the registered ones come through the fallback reader.
        qtFilter += (qtFilter.isEmpty() ? QString() : QStringLiteral(";;")) +
                    QStringLiteral("Weitere Bilder (*.gif *.GIF *.ico *.ICO *.bmp *.BMP);;Alle Dateien (*)");
        options.Filter = qtFilter;
        options.FileName = FOpenFolder.isEmpty() ? LastFolder() : FOpenFolder;
        options.Preview = true;
        const QString name = FHost.Dialogs().OpenFileName(options);
        if (!name.isEmpty()) {
            FOpenFolder = QFileInfo(name).absolutePath();
            LoadFile(S(name));
        }
        FHost.UpdateMenuState();
    });
}

void TFileCommands::LoadFile(const std::string& FileName, std::function<void()> Next) {
    // A file that cannot be read leaves the picture, its name and its pages as they were.
    TOpenOptions options;
    options.PdfRenderDPI = FHost.FileOptions().PdfRenderDPI;
    options.PdfColorMode = FHost.FileOptions().PdfColorMode;
    CountPages(FileName, options, 0, [this, FileName, Next](const TOpenOptions& Open, int32_t Count) {
        bool all = false;
        if (Count > 1)
            all = FHost.Dialogs().Ask(
                      QStringLiteral("Die Datei enthält ") + QString::number(Count) +
                          QStringLiteral(" Bilder.\rSollen alle Bilder in den Speicher geladen werden?\r"),
                      TDialogButton::Yes | TDialogButton::No) == TDialogButton::Yes;
        FHost.Image().SetCentered(true);
        FHost.Document().Open(FileName, all ? 0 : 1, Open, FHost.Then([this, FileName, Count, Next] {
            FHost.Document().SetFileName(FileName);
            FHost.Document().SetMultiPageFileName(Count != 1 ? FileName : std::string(), Count);
            FHost.SetPageSpinner(1, Count, 1);
            // A new picture is fitted as the zoom mode says; a percentage set for the previous
            // picture means nothing for it.
            FHost.Image().SetZoomMode(FHost.OpenZoomMode());
            FHost.Image().SetCentered(true);
            // The marks a file brings are seen at once, not only in the annotate mode.
            FHost.Image().SetAlwaysShowAnnotations(true);
            FHost.ShowSizeStatus();
            if (!FHost.Document().FromDamagedFile()) FHost.Document().MarkSaved();
            FHost.ShowFileStatus();
            FHost.ShowState(FHost.Document().FromDamagedFile() ? QStringLiteral("beschädigte Datei teilweise geöffnet")
                                                               : QStringLiteral("geöffnet"));
            FHost.UpdateMenuState();
            if (Next) Next();
        }));
    });
}

void TFileCommands::CountPages(const std::string& FileName, TOpenOptions Options, int Attempt,
                               std::function<void(const TOpenOptions&, int32_t)> Next) {
    // Three tries; then the reader's own message. The password lives only in memory.
    if (Attempt > 0) {
        const QString name = QFileInfo(Q(FileName)).fileName();
        QString password;
        const QString prompt = (Attempt == 1 ? QString() : QStringLiteral("Das Kennwort ist falsch.\n")) +
                               QStringLiteral("Kennwort für \"") + name + QStringLiteral("\":");
        if (!FHost.Dialogs().PasswordQuery(QStringLiteral("PDF-Kennwort"), prompt, password)) return;
        Options.Password = S(password);
    }
    struct TCount {
        int32_t Pages = 0;
        bool NeedsPassword = false;
    };
    auto count = std::make_shared<TCount>();
    FHost.Runner().Start(
        QStringLiteral("Datei wird geöffnet ..."), true,
        [FileName, Options, Attempt, count](TJobControl&) {
            try {
                if (Attempt == 0) {
                    TFileStream stream(FileName, TFileMode::fmOpenRead);
                    count->NeedsPassword = TPdfGraphic::CanRead(stream) && TPdfGraphic::NeedsPassword(stream);
                    if (count->NeedsPassword) return;
                }
                try {
                    count->Pages = PictureCount(FileName, Options);
                } catch (const EPdfError& e) {
                    if (e.ErrorCode() != PDF_ERR_PASSWORD || Attempt == 3) throw;
                    count->NeedsPassword = true;
                }
            } catch (...) {
                RethrowNamingFile(FileName);
            }
        },
        FHost.Then([this, FileName, Options, Attempt, count, Next] {
            if (count->NeedsPassword) CountPages(FileName, Options, Attempt + 1, Next);
            else Next(Options, count->Pages);
        }));
}

void TFileCommands::ShowPage(int PageNo, std::function<void()> Back) {
    if (FHost.Image().FrameCount() >= 2) {
        FHost.Document().SetShownPage(PageNo);
        return;
    }
    // Another page read from the file replaces the one shown: its changes are asked about first.
    try {
        CheckDirty(
            [this, PageNo, Back] {
                FHost.Document().OpenPage(
                    PageNo, [Back, done = FHost.Then([this] { FHost.ShowSizeStatus(); })](std::exception_ptr Error) {
                        if (Error) Back();
                        done(Error);
                    });
            },
            Back);
    } catch (...) {
        Back();
        throw;
    }
}

void TFileCommands::Save(std::function<void()> Next) {
    // What was read of a damaged file does not go over it without the overwrite question.
    if (FHost.Document().FileName().empty() || FHost.Document().FromDamagedFile()) {
        SaveAs(std::move(Next));
        return;
    }
    SavePicture(FHost.Document().FileName(), std::move(Next));
}

void TFileCommands::SaveAs(std::function<void()> Next) {
    TFileDialogOptions options;
    options.Filter = QtFilterFromVcl(Q(BuildDialogFilter(RegisteredFormats(), GraphicClassOf<TDibGraphic>())));
    options.FileName = !FHost.Document().FileName().empty() ? Q(FHost.Document().FileName())
                       : FSaveFolder.isEmpty()              ? LastFolder()
                                                            : FSaveFolder;
    const QString chosen = FHost.Dialogs().SaveFileName(options);
    if (chosen.isEmpty()) {
        // Nothing saved: whoever waits for the save sees the changes still there.
        if (Next) Next();
        return;
    }
    FSaveFolder = QFileInfo(chosen).absolutePath();
    const std::string name = S(chosen);
    // The new name is taken only once its checks have passed and the picture was written.
    if (ExtractFileExt(name).empty()) {
        FHost.Dialogs().Ask(QStringLiteral("Bitte Dateierweiterung definieren."), unsigned(TDialogButton::Ok));
        throw EAbort();
    }
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(name), ec)) {
        if (FHost.Dialogs().Ask(QStringLiteral("Datei ") + chosen + QStringLiteral("\rüberschreiben?"),
                                TDialogButton::Yes | TDialogButton::No) != TDialogButton::Yes)
            throw EAbort();
    }
    const std::string oldName = FHost.Document().FileName();
    FHost.Document().SetFileName(name);
    const auto restore = [this, oldName] { FHost.Document().SetFileName(oldName); };
    try {
        SavePicture(oldName, std::move(Next), restore);
    } catch (...) {
        restore();
        throw;
    }
}

void TFileCommands::SavePicture(const std::string& PictureFile, std::function<void()> Next,
                                std::function<void()> Failed) {
    const std::string name = FHost.Document().FileName();
    // The multi-page file's pages are the document's only while the picture is one of them: after
    // appending the picture to another file, or saving its page alone elsewhere, it is one page.
    const bool ownPages =
        FHost.Image().Graphic().FrameCount() > 1 || FHost.Document().MultiPageFileName() == PictureFile;
    const int32_t pages = ownPages ? FHost.Document().PageCount() : 1;
    // Pages the format cannot hold are dropped only when the user says so.
    const bool allPages = pages > 1 && TPictureDocument::FormatHoldsPages(name);
    if (pages > 1 && !allPages &&
        FHost.Dialogs().Ask(QStringLiteral("Nur die aktuelle Seite speichern?"),
                            TDialogButton::Yes | TDialogButton::No) != TDialogButton::Yes)
        throw EAbort();
    TCommandRunner::TDone shown = FHost.Then([this, name, allPages, pages, Next] {
        FHost.ShowSizeStatus();
        if (allPages) {
            // The file now holds every page; the spinner keeps stepping through them.
            FHost.Document().SetMultiPageFileName(name, pages);
        } else {
            FHost.SetPageSpinner(1, 1, 1);
        }
        FHost.Document().MarkSaved();
        FHost.ShowFileStatus();
        FHost.ShowState(QStringLiteral("gespeichert"));
        FHost.UpdateMenuState();
        if (Next) Next();
    });
    FHost.Document().Save(name, allPages, BeforeSave(), [Failed, shown](std::exception_ptr Error) {
        if (Error && Failed) Failed();
        shown(Error);
    });
}

void TFileCommands::AppendToFile(const QString& Title, std::initializer_list<const char*> Extensions) {
    if (FHost.Image().Graphic().IsEmpty()) return;
    TFileDialogOptions options;
    options.Title = Title;
    QStringList filters, patterns;
    for (const char* ext : Extensions)
        if (TDibGraphicClass cls = GraphicClassFromExtension(ext)) {
            const QString filter = QtFilterFromVcl(Q(BuildDialogFilter(RegisteredFormats(), cls)));
            // A class of several extensions starts with its own "Alle" entry; one per class is enough.
            for (const QString& f : filter.split(QStringLiteral(";;")))
                if (!f.startsWith(QStringLiteral("Alle")) && !filters.contains(f)) {
                    filters << f;
                    // The patterns are in the last parentheses: a name may have its own ("(DCX)").
                    patterns << f.mid(f.lastIndexOf(QLatin1Char('(')) + 1).chopped(1);
                }
        }
    if (filters.size() > 1)
        filters.prepend(QStringLiteral("Mehrseitige Dateien (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    options.Filter = filters.join(QStringLiteral(";;"));
    options.FileName = FSaveFolder.isEmpty() ? LastFolder() : FSaveFolder;
    options.MustExist = true;
    const QString chosen = FHost.Dialogs().SaveFileName(options);
    if (chosen.isEmpty()) return;
    const std::string name = S(chosen);
    FHost.Document().Append(name, BeforeSave(), FHost.Then([this] {
        const int32_t count = FHost.Document().PageCount();
        // The spinner shows the new last page without loading it: the picture in memory stays.
        FHost.SetPageSpinner(1, count, count);
        FHost.ShowState(QStringLiteral("als Seite ") + QString::number(count) + QStringLiteral(" angehängt"));
    }));
}

std::function<void(TDibGraphic&)> TFileCommands::BeforeSave() const {
    // The options as they are now: the writing job does not read the window's.
    return [options = FHost.FileOptions().Save](TDibGraphic& Writer) { ApplySaveOptions(Writer, options); };
}

QString TFileCommands::LastFolder() const {
    if (!FHost.Document().FileName().empty()) return QFileInfo(Q(FHost.Document().FileName())).absolutePath();
    if (!FOpenFolder.isEmpty() && QFileInfo(FOpenFolder).isDir()) return FOpenFolder;
    return QDir::homePath();
}

}  // namespace tessarin
