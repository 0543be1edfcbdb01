#include "ui/picture_document.h"

#include <QUndoCommand>

#include <algorithm>
#include <utility>
#include <vector>

#include "formats/picture_open.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/files.h"
#include "image/format_registry.h"
#include "image/stream.h"
#include "image/string_format.h"
#include "formats/file_errors.h"
#include "formats/pdf_graphic.h"
#include "ui/command_runner.h"
#include "ui/image_scroll_box.h"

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
    if (Old.FrameCount() < 2 || Edited.FrameCount() > 0) return;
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
// before it while done) and swaps it with the view's; a lossless edit holds nothing and recomputes.
class TPictureEditCommand : public QUndoCommand {
public:
    TPictureEditCommand(TPictureDocument& Document, const QString& Text, std::unique_ptr<TDibGraphic> Other,
                        std::string OtherMarks, bool Applied, const TLosslessEdit* Lossless)
        : QUndoCommand(Text),
          FDocument(Document),
          FOther(std::move(Other)),
          FOtherMarks(std::move(OtherMarks)),
          FSkipRedo(Applied) {
        if (Lossless) FLossless = *Lossless;
    }
    void redo() override {
        if (FSkipRedo) {
            FSkipRedo = false;
            return;
        }
        Swap(true);
    }
    void undo() override { Swap(false); }
    uint64_t Bytes() const { return BytesOf(FOther.get()); }
    // A new command with this one's state, done already (the history is rebuilt around it).
    std::unique_ptr<TPictureEditCommand> Detach() {
        return std::make_unique<TPictureEditCommand>(FDocument, text(), std::move(FOther), std::move(FOtherMarks),
                                                     true, FLossless.Forward ? &FLossless : nullptr);
    }

private:
    void Swap(bool Redo) {
        TImageScrollBox& view = FDocument.View();
        const std::string marks = view.Annotations();
        if (FOther) {
            FOther = FDocument.Install(std::move(FOther), FOtherMarks);
            FOtherMarks = marks;
            // A lossless edit keeps nothing once done or undone.
            if (FLossless.Forward) FOther.reset();
            return;
        }
        const auto& step = Redo ? FLossless.Forward : FLossless.Backward;
        const TDibGraphic& source = FDocument.Picture();
        auto result = std::make_unique<TDibGraphic>();
        FDocument.Runner().Run(QStringLiteral("Bitte warten ..."), false,
                               [&](TJobControl&) { step(source, *result); });
        FDocument.Install(std::move(result), marks);
    }

    TPictureDocument& FDocument;
    std::unique_ptr<TDibGraphic> FOther;
    std::string FOtherMarks;
    bool FSkipRedo;
    TLosslessEdit FLossless;
};

TPictureDocument::TPictureDocument(TImageScrollBox& View, TCommandRunner& Runner, QObject* Parent)
    : QObject(Parent), FView(View), FRunner(Runner), FPicture(std::make_unique<TDibGraphic>()) {
    FView.ShowPicture(*FPicture);
    connect(&FUndo, &QUndoStack::cleanChanged, this, &TPictureDocument::Changed);
    connect(&FUndo, &QUndoStack::indexChanged, this, &TPictureDocument::Changed);
}

TPictureDocument::~TPictureDocument() {
    // The commands go before the view they would touch, without telling the window.
    const QSignalBlocker quiet(&FUndo);
    FUndo.clear();
    // The view, if it outlives the document, goes back to a picture of its own.
    FView.SetGraphic(std::unique_ptr<TDibGraphic>());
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

std::unique_ptr<TDibGraphic> TPictureDocument::Install(std::unique_ptr<TDibGraphic> Picture, const std::string& Marks) {
    if (!Picture) Picture = std::make_unique<TDibGraphic>();
    std::unique_ptr<TDibGraphic> old = std::exchange(FPicture, std::move(Picture));
    FView.ShowPicture(*FPicture);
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

void TPictureDocument::ApplyResult(const QString& Text, std::unique_ptr<TDibGraphic> Result,
                                   const TLosslessEdit* Lossless, bool Replace) {
    // Pages in memory travel with the edited page; a recomputed edit would lose them.
    if (FPicture->FrameCount() > 1 || Replace) Lossless = nullptr;
    if (!Replace) KeepPages(*FPicture, FPageOfFile, *Result);
    const std::string marks = Replace ? std::string() : FView.Annotations();
    FUndo.push(new TPictureEditCommand(*this, Text, std::move(Result), marks, false, Lossless));
    Trim();
}

void TPictureDocument::RecordApplied(const QString& Text, std::unique_ptr<TDibGraphic> Before,
                                     const std::string& BeforeMarks) {
    // The page shown is kept among the pages too, so stepping to another page and back keeps it.
    TDibGraphic& picture = *FPicture;
    if (picture.FrameCount() > 1) {
        auto page = std::make_unique<TDibGraphic>();
        page->Assign(&picture);
        page->ClearFrames();
        picture.Frames(std::clamp(FPageOfFile, 1, picture.FrameCount())).AssignMove(*page);
    }
    FUndo.push(new TPictureEditCommand(*this, Text, std::move(Before), BeforeMarks, true, nullptr));
    Trim();
    emit PictureChanged();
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
    if (FMultiPageFileName.empty()) return 1;
    try {
        return std::max(1, PictureCount(FMultiPageFileName, FOpenOptions));
    } catch (const std::exception&) {
        return 1;
    }
}

void TPictureDocument::Open(const std::string& FileName, int32_t Page, const TOpenOptions& Options) {
    std::unique_ptr<TDibGraphic> picture;
    std::optional<TReadDamage> damage;
    FRunner.Run(QStringLiteral("Datei wird geöffnet ..."), true, [&](TJobControl& Job) {
        try {
            // An empty file holds no picture: say so instead of showing nothing.
            if (FileSizeOf(FileName) == 0) throw EVadareduError("die Datei ist leer");
            TOpenOptions options = Options;
            options.OnProgress = [&Job](const void*, uint8_t Percent) { Job.Progress(Percent); };
            picture = OpenPicture(FileName, Page, options, damage);
            if (picture->IsEmpty() && picture->FrameCount() == 0) throw EVadareduError("die Datei enthält kein Bild");
        } catch (const EAbort&) {
            throw;
        } catch (...) {
            RethrowNamingFile(FileName);
        }
    });
    if (damage && !(OnDamagedFile && OnDamagedFile(*damage))) throw EAbort();
    // The picture shown goes only once the view shows the new one.
    const std::unique_ptr<TDibGraphic> old = std::exchange(FPicture, std::move(picture));
    FView.ShowOpened(*FPicture);
    FPageOfFile = Page < 1 ? 1 : Page;
    FOpenOptions = Options;
    FOpenOptions.OnProgress = nullptr;
    ClearHistory();
    MarkSaved();
    // What was read of a damaged file is no copy of it: leaving or saving over it asks first.
    FFromDamagedFile = damage.has_value();
    if (FFromDamagedFile) MarkChanged();
    emit PictureChanged();
}

void TPictureDocument::OpenPage(int32_t Page) {
    const std::string file = FMultiPageFileName;
    const std::string name = FFileName;
    Open(file, Page, TOpenOptions(FOpenOptions));
    FMultiPageFileName = file;
    FFileName = name;
}

namespace {

// A writer of the class registered for FileName's extension.
std::unique_ptr<TDibGraphic> WriterFor(const std::string& FileName) { return CreateGraphicForFile(FileName); }

}  // namespace

void TPictureDocument::Save(const std::string& FileName, bool AllPages,
                            const std::function<void(TDibGraphic&)>& BeforeSave) {
    const TDibGraphic& picture = *FPicture;
    std::unique_ptr<TDibGraphic> writer = WriterFor(FileName);
    const std::string marks = FView.Annotations();
    const int32_t frames = picture.FrameCount();
    // One page of a multi-page file: the other pages come from that file as they are.
    const bool fromFile = AllPages && frames < 2 && !FMultiPageFileName.empty() && PageCount() > 1;
    const int32_t pages = !AllPages ? 1 : frames > 1 ? frames : fromFile ? PageCount() : 1;
    const int32_t current = frames > 1 ? std::clamp(FPageOfFile, 1, frames) : FPageOfFile;
    const std::string source = FMultiPageFileName;
    const TOpenOptions sourceOptions = FOpenOptions;
    FRunner.Run(QStringLiteral("Datei wird gespeichert ..."), false, [&](TJobControl& Job) {
        TSafeFileWriter file(FileName);
        if (pages == 1) {
            writer->Assign(&picture);
            writer->ClearFrames();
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
                    writer->Assign(page.Graphic);
                    writer->ClearFrames();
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
    });
    FFromDamagedFile = false;
}

void TPictureDocument::Append(const std::string& FileName, const std::function<void(TDibGraphic&)>& BeforeSave) {
    const TDibGraphic& picture = *FPicture;
    std::unique_ptr<TDibGraphic> writer = WriterFor(FileName);
    writer->Assign(&picture);
    writer->ClearFrames();
    writer->SetAnnotations(FView.Annotations());
    if (BeforeSave) BeforeSave(*writer);
    FRunner.Run(QStringLiteral("Datei wird gespeichert ..."), false, [&](TJobControl&) {
        // Works on a copy of the file so that a failure leaves the pages already there untouched.
        TSafeFileWriter file(FileName, /*CopyExisting=*/true);
        writer->AppendToStream(file.Stream());
        file.Commit();
    });
}

}  // namespace tessarin
