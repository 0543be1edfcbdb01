#include "ui/document/picture_document.h"

#include <QUndoCommand>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "formats/file_errors.h"
#include "formats/pdf_graphic.h"
#include "formats/picture_open.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/files.h"
#include "image/format_registry.h"
#include "image/stream.h"
#include "image/string_format.h"
#include "ui/document/command_runner.h"
#include "ui/view/picture_view.h"

namespace tessarin {

namespace {

uint64_t BytesOf(const TDibGraphic* Picture) {
    if (!Picture) return 0;
    uint64_t n = Picture->IsEmpty() ? 0 : Picture->ImageSize();
    for (int32_t f = 1; f <= Picture->FrameCount(); ++f) n += Picture->Frames(f).ImageSize();
    return n;
}

// The edited page takes its place among the pages of the picture it was made from.
void KeepPages(const TDibGraphic& Old, int32_t Shown, TDibGraphic& Edited) {
    if (Old.FrameCount() < 2) return;
    // A command that copied the pages along holds the page as it was before the edit.
    Edited.ClearFrames();
    const int32_t current = std::clamp(Shown, 1, Old.FrameCount());
    std::vector<std::unique_ptr<TDibGraphic>> pages;
    for (int32_t n = 1; n <= Old.FrameCount(); ++n) {
        auto page = std::make_unique<TDibGraphic>();
        page->Assign(n == current ? &Edited : &Old.Frames(n));
        pages.push_back(std::move(page));
    }
    for (auto& page : pages) Edited.AddFrame(std::move(page));
    Edited.SetCurrentFrame(current);
}

}  // namespace

// One edit of the picture. It holds the other state of the picture (after the edit while undone,
// before it while done) and swaps it with the document's: a snapshot changes hands, no job runs.
class TPictureEditCommand : public QUndoCommand {
public:
    TPictureEditCommand(TPictureDocument& Document, const QString& Text, std::shared_ptr<const TDibGraphic> Other,
                        std::string OtherMarks)
        : QUndoCommand(Text), FDocument(Document), FOther(std::move(Other)), FOtherMarks(std::move(OtherMarks)) {}
    void redo() override {
        // Pushed once the edit is in place.
        if (std::exchange(FPushed, true)) Swap();
    }
    void undo() override { Swap(); }
    uint64_t Bytes() const { return BytesOf(FOther.get()); }
    // A new command with this one's state, done already (the history is rebuilt around it).
    std::unique_ptr<TPictureEditCommand> Detach() {
        return std::make_unique<TPictureEditCommand>(FDocument, text(), std::move(FOther), std::move(FOtherMarks));
    }

private:
    void Swap() {
        std::string marks = FDocument.FView.Annotations();
        FOther = FDocument.Install(std::move(FOther), FOtherMarks);
        FOtherMarks = std::move(marks);
    }

    TPictureDocument& FDocument;
    std::shared_ptr<const TDibGraphic> FOther;
    std::string FOtherMarks;
    bool FPushed = false;
};

TPictureDocument::TPictureDocument(IPictureView& View, TCommandRunner& Runner, QObject* Parent)
    : QObject(Parent), FView(View), FRunner(Runner), FPicture(std::make_shared<const TDibGraphic>()) {
    FView.ShowPicture(FPicture);
    connect(&FUndo, &QUndoStack::cleanChanged, this, &TPictureDocument::Changed);
    connect(&FUndo, &QUndoStack::indexChanged, this, &TPictureDocument::Changed);
}

TPictureDocument::~TPictureDocument() {
    const QSignalBlocker quiet(&FUndo);
    FUndo.clear();
}

bool TPictureDocument::Dirty() const {
    return FUnrecorded || !FUndo.isClean() || FView.Annotations() != FSavedMarks;
}

void TPictureDocument::MarkSaved() {
    FUnrecorded = false;
    FSavedMarks = FView.Annotations();
    FUndo.setClean();
    emit Changed();
}

void TPictureDocument::MarkChanged() {
    FUnrecorded = true;
    emit Changed();
}

void TPictureDocument::SetMultiPageFileName(const std::string& Value, int32_t Count) {
    FMultiPageFileName = Value;
    FFilePageCount = Value.empty() ? 1 : std::max(1, Count);
}

std::shared_ptr<const TDibGraphic> TPictureDocument::Install(std::shared_ptr<const TDibGraphic> Picture,
                                                             const std::string& Marks) {
    if (!Picture) Picture = std::make_shared<const TDibGraphic>();
    std::shared_ptr<const TDibGraphic> old = std::exchange(FPicture, std::move(Picture));
    FView.ShowPicture(FPicture);
    FView.SetAnnotations(Marks);
    emit PictureChanged();
    return old;
}

std::unique_ptr<TDibGraphic> TPictureDocument::CopyOfPicture() const {
    const TDibGraphic& picture = *FPicture;
    std::unique_ptr<TDibGraphic> copy = picture.ClassType()->Create();
    copy->Assign(&picture);
    return copy;
}

std::unique_ptr<TDibGraphic> TPictureDocument::CopyOfPage() const {
    std::unique_ptr<TDibGraphic> copy = FPicture->ClassType()->Create();
    copy->AssignShownPage(*FPicture);
    return copy;
}

void TPictureDocument::SetShownPage(int32_t Page) {
    FPageOfFile = Page;
    if (FPicture->FrameCount() < 2 || Page < 1 || Page > FPicture->FrameCount()) return;
    // A new snapshot whose picture is that page; the one before may still be read by the view.
    std::unique_ptr<TDibGraphic> next = CopyOfPicture();
    next->SetCurrentFrame(Page);
    const std::string marks = FView.Annotations();
    Install(std::move(next), marks);
}

void TPictureDocument::ApplyResult(const QString& Text, std::shared_ptr<TDibGraphic> Result, bool Replace,
                                   const std::string* ResultMarks, const std::string* BeforeMarks) {
    const std::string before = BeforeMarks ? *BeforeMarks : FView.Annotations();
    const std::string after = Replace ? std::string() : ResultMarks ? *ResultMarks : before;
    // The edited page takes its place among the pages in memory.
    if (!Replace) KeepPages(*FPicture, FPageOfFile, *Result);
    std::shared_ptr<const TDibGraphic> old = Install(std::move(Result), after);
    FUndo.push(new TPictureEditCommand(*this, Text, std::move(old), before));
    Trim();
}

uint64_t TPictureDocument::UndoBytes() const {
    uint64_t n = 0;
    for (int i = 0; i < FUndo.count(); ++i) n += static_cast<const TPictureEditCommand*>(FUndo.command(i))->Bytes();
    return n;
}

void TPictureDocument::Trim() {
    // QUndoStack cannot drop its oldest steps while it holds others, so the steps that stay are
    // moved into a fresh history; the newest step always stays. Right after a push, every step
    // is done.
    if (UndoBytes() <= FUndoBudget || FUndo.count() < 2) return;
    uint64_t kept = 0;
    int first = FUndo.count();
    while (first > 0) {
        const uint64_t bytes = static_cast<const TPictureEditCommand*>(FUndo.command(first - 1))->Bytes();
        if (first < FUndo.count() && kept + bytes > FUndoBudget) break;
        kept += bytes;
        --first;
    }
    if (first == 0) return;
    const int clean = FUndo.cleanIndex();
    std::vector<std::unique_ptr<TPictureEditCommand>> moved;
    for (int i = first; i < FUndo.count(); ++i)
        moved.push_back(static_cast<TPictureEditCommand*>(const_cast<QUndoCommand*>(FUndo.command(i)))->Detach());
    const QSignalBlocker quiet(&FUndo);
    FUndo.clear();
    for (size_t i = 0; i < moved.size(); ++i) {
        if (clean >= 0 && int(i) + first == clean) FUndo.setClean();
        FUndo.push(moved[i].release());
    }
    if (clean >= 0 && clean == first + int(moved.size())) FUndo.setClean();
    else if (clean < first) FUndo.resetClean();
    emit Changed();
}

void TPictureDocument::ClearHistory() {
    FUndo.clear();
    emit Changed();
}

// ---------------------------------------------------------------- files

bool TPictureDocument::FormatHoldsPages(const std::string& FileName) {
    std::string ext = ExtractFileExt(FileName);
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".TIF" || ext == ".TIFF" || ext == ".DCX" || ext == ".PDF";
}

int32_t TPictureDocument::PageCount() const {
    if (FPicture->FrameCount() > 1) return FPicture->FrameCount();
    return FMultiPageFileName.empty() ? 1 : FFilePageCount;
}

namespace {

// What an opening job hands back to the GUI thread.
struct TOpened {
    std::shared_ptr<TDibGraphic> Picture;
    std::optional<TReadDamage> Damage;
};

}  // namespace

void TPictureDocument::Open(const std::string& FileName, int32_t Page, const TOpenOptions& Options, TDone Done) {
    auto opened = std::make_shared<TOpened>();
    FRunner.Start(
        QStringLiteral("Datei wird geöffnet ..."), true,
        [FileName, Page, Options, opened](TJobControl& Job) {
            try {
                // An empty file holds no picture: say so instead of showing nothing.
                if (FileSizeOf(FileName) == 0) throw EVadareduError("die Datei ist leer");
                TOpenOptions options = Options;
                options.OnProgress = [&Job](const void*, uint8_t Percent) { Job.Progress(Percent); };
                opened->Picture = OpenPicture(FileName, Page, options, opened->Damage);
                if (opened->Picture->IsEmpty() && opened->Picture->FrameCount() == 0)
                    throw EVadareduError("die Datei enthält kein Bild");
            } catch (const EAbort&) {
                throw;
            } catch (...) {
                RethrowNamingFile(FileName);
            }
        },
        [this, Page, Options, opened, Done = std::move(Done)](std::exception_ptr Error) {
            if (!Error && opened->Damage && !(OnDamagedFile && OnDamagedFile(*opened->Damage)))
                Error = std::make_exception_ptr(EAbort());
            if (Error) {
                Done(Error);
                return;
            }
            // The picture shown goes only once the view shows the new one.
            const std::shared_ptr<const TDibGraphic> old = std::exchange(FPicture, std::move(opened->Picture));
            FView.ShowOpened(FPicture);
            FPageOfFile = Page < 1 ? 1 : Page;
            FOpenOptions = Options;
            FOpenOptions.OnProgress = nullptr;
            ClearHistory();
            MarkSaved();
            // What was read of a damaged file is no copy of it: leaving or saving over it asks first.
            FFromDamagedFile = opened->Damage.has_value();
            if (FFromDamagedFile) MarkChanged();
            emit PictureChanged();
            Done(nullptr);
        });
}

void TPictureDocument::OpenPage(int32_t Page, TDone Done) {
    const std::string file = FMultiPageFileName;
    const std::string name = FFileName;
    const int32_t count = FFilePageCount;
    Open(file, Page, TOpenOptions(FOpenOptions), [this, file, name, count, Done = std::move(Done)](std::exception_ptr Error) {
        if (!Error) {
            SetMultiPageFileName(file, count);
            FFileName = name;
        }
        Done(Error);
    });
}

namespace {

// A writer of the class registered for FileName's extension.
std::unique_ptr<TDibGraphic> WriterFor(const std::string& FileName) { return CreateGraphicForFile(FileName); }

}  // namespace

void TPictureDocument::Save(const std::string& FileName, bool AllPages, std::function<void(TDibGraphic&)> BeforeSave,
                            TDone Done) {
    const std::shared_ptr<const TDibGraphic> snapshot = FPicture;
    std::shared_ptr<TDibGraphic> writer = WriterFor(FileName);
    const std::string marks = FView.Annotations();
    const int32_t frames = snapshot->FrameCount();
    // One page of a multi-page file: the other pages come from that file as they are.
    const bool fromFile = AllPages && frames < 2 && !FMultiPageFileName.empty() && PageCount() > 1;
    const int32_t pages = !AllPages ? 1 : frames > 1 ? frames : fromFile ? PageCount() : 1;
    const int32_t current = frames > 1 ? std::clamp(FPageOfFile, 1, frames) : FPageOfFile;
    const std::string source = FMultiPageFileName;
    TOpenOptions sourceOptions = FOpenOptions;
    FRunner.Start(
        QStringLiteral("Datei wird gespeichert ..."), false,
        [=, BeforeSave = std::move(BeforeSave)](TJobControl& Job) {
            const TDibGraphic& picture = *snapshot;
            TSafeFileWriter file(FileName);
            if (pages == 1) {
                writer->AssignShownPage(picture);
                writer->SetAnnotations(marks);
                if (BeforeSave) BeforeSave(*writer);
                writer->OnReadWriteProgress = [&Job](const void*, uint8_t Percent) { Job.Progress(Percent); };
                writer->SaveToStream(file.Stream());
            } else {
                // The page to write: the edited one, a page in memory, or one read from the file.
                auto pageAt = [&](int32_t n) {
                    TGraphicPage page;
                    if (n == current) page.Graphic = &picture;
                    else if (frames > 1) page.Graphic = &picture.Frames(n);
                    else {
                        page.Owned = OpenPicture(source, n, sourceOptions);
                        page.Graphic = page.Owned.get();
                    }
                    return page;
                };
                if (writer->ClassType()->InheritsFrom(GraphicClassOf<TPdfGraphic>())) {
                    writer->MultiSaveToStream(file.Stream(), pages, [&](int n) {
                        Job.Progress(int(int64_t(n - 1) * 100 / pages));
                        return pageAt(n);
                    });
                } else {
                    for (int32_t n = 1; n <= pages; ++n) {
                        Job.Progress(int(int64_t(n - 1) * 100 / pages));
                        TGraphicPage page = pageAt(n);
                        writer->AssignShownPage(*page.Graphic);
                        page.Owned.reset();
                        // Each page is written in the compression its own pixel format asks for.
                        if (BeforeSave) BeforeSave(*writer);
                        writer->SetAnnotations(n == current ? marks : std::string());
                        if (n == 1) writer->SaveToStream(file.Stream());
                        else writer->AppendToStream(file.Stream());
                    }
                }
            }
            file.Commit();
        },
        [this, Done = std::move(Done)](std::exception_ptr Error) {
            if (!Error) FFromDamagedFile = false;
            Done(Error);
        });
}

void TPictureDocument::Append(const std::string& FileName, std::function<void(TDibGraphic&)> BeforeSave, TDone Done) {
    std::shared_ptr<TDibGraphic> writer = WriterFor(FileName);
    writer->AssignShownPage(*FPicture);
    writer->SetAnnotations(FView.Annotations());
    if (BeforeSave) BeforeSave(*writer);
    auto count = std::make_shared<int32_t>(1);
    FRunner.Start(
        QStringLiteral("Datei wird gespeichert ..."), false,
        [FileName, writer, count](TJobControl&) {
            // Works on a copy of the file so that a failure leaves the pages already there untouched.
            TSafeFileWriter file(FileName, /*CopyExisting=*/true);
            writer->AppendToStream(file.Stream());
            file.Commit();
            *count = PictureCount(FileName);
        },
        [this, FileName, count, Done = std::move(Done)](std::exception_ptr Error) {
            if (!Error) SetMultiPageFileName(FileName, *count);
            Done(Error);
        });
}

}  // namespace tessarin
