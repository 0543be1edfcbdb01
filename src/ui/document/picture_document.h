// TPictureDocument: the main window's document. It owns the picture with its pages as an
// immutable snapshot, and keeps the file it belongs to, the multi-page file its pages come from,
// the undo history (whose clean state is the saved picture) and the marks as they were saved; it
// opens and saves the picture through the picture-opening road and the safe writer, as jobs of
// the command runner that work on a snapshot. Every change is a new snapshot that replaces the
// old one on the GUI thread, as one undo step; no picture a job or the view may be reading ever
// changes.
#pragma once

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "formats/picture_open.h"

namespace tessarin {

class TCommandRunner;
class TDibGraphic;
class IPictureView;

class TPictureDocument : public QObject {
    Q_OBJECT

public:
    // The memory the pictures kept for undo may take; the oldest steps go beyond it.
    static constexpr uint64_t kUndoBudgetBytes = uint64_t(1) << 30;
    // What follows a file job on the GUI thread: null when it succeeded, else its error.
    using TDone = std::function<void(std::exception_ptr Error)>;

    TPictureDocument(IPictureView& View, TCommandRunner& Runner, QObject* Parent = nullptr);
    ~TPictureDocument() override;

    // The picture (for a picture with pages in memory: the page worked on, with the pages as its
    // frames); the view shows it.
    const TDibGraphic& Picture() const { return *FPicture; }
    // The picture as a job takes it: it stays as it is however the document goes on.
    const std::shared_ptr<const TDibGraphic>& Snapshot() const { return FPicture; }
    QUndoStack& UndoStack() { return FUndo; }
    TCommandRunner& Runner() const { return FRunner; }

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }
    const std::string& MultiPageFileName() const { return FMultiPageFileName; }
    // Count: the file's pages as read last (taken once, not read again on the GUI thread).
    void SetMultiPageFileName(const std::string& Value, int32_t Count = 1);
    // The page of the multi-page file shown when only that one page was read (1 otherwise).
    int32_t PageOfFile() const { return FPageOfFile; }
    // Pages in memory: Page becomes the page worked on and shown.
    void SetShownPage(int32_t Page);

    // Unsaved changes: the picture differs from its saved state, or the marks do.
    bool Dirty() const;
    // The picture and marks as they are now count as saved.
    void MarkSaved();
    // Changes that cannot be undone (kept until the next save).
    void MarkChanged();

    // Result, made from a copy of the picture (a command's result or an edit of the page),
    // becomes the picture as one undo step. Replace: a new picture of its own (paste, scan) that
    // takes neither the pages nor the marks. ResultMarks: the marks shown with it (else those of
    // now); BeforeMarks: the marks undo brings back (else those of now).
    void ApplyResult(const QString& Text, std::shared_ptr<TDibGraphic> Result, bool Replace = false,
                     const std::string* ResultMarks = nullptr, const std::string* BeforeMarks = nullptr);
    // The history goes (another file opened); nothing of the previous picture can come back.
    void ClearHistory();
    // Bytes the undo history keeps, and the most it may keep (kUndoBudgetBytes unless set).
    uint64_t UndoBytes() const;
    uint64_t UndoBudget() const { return FUndoBudget; }
    void SetUndoBudget(uint64_t Bytes) { FUndoBudget = Bytes; }
    // A copy of the current picture with its pages and the class it has.
    std::unique_ptr<TDibGraphic> CopyOfPicture() const;
    // A copy of the page worked on alone, of the picture's class: the start of an edit.
    std::unique_ptr<TDibGraphic> CopyOfPage() const;

    // Files: jobs of the runner; Done follows on the GUI thread. Opening reads page Page (0: all
    // pages) of FileName and makes it the picture; the history is cleared and the picture counts
    // as saved. A file that cannot be read leaves the picture and the document as they were.
    // Options (PDF password and rendering) also serve the file's other pages later; they are kept
    // in memory only.
    // A file whose pixel data ends early is put to OnDamagedFile: true shows the rows that could be
    // read (the rest white) as a changed picture that is not the file's copy; false, or no
    // handler, leaves everything as it was.
    void Open(const std::string& FileName, int32_t Page, const TOpenOptions& Options, TDone Done);
    std::function<bool(const TReadDamage& Damage)> OnDamagedFile;
    // The picture is what could be read of a damaged file, until it is saved.
    bool FromDamagedFile() const { return FFromDamagedFile; }
    // Reads another page of the multi-page file in place of the one shown.
    void OpenPage(int32_t Page, TDone Done);
    // Writes the picture to FileName in the format of its extension; a picture of several pages
    // (in memory, or one page of a multi-page file) keeps all its pages where the format holds
    // pages. BeforeSave sets format options on each page's writer; it runs in the job, so it
    // holds what it needs (no reference to the window's state).
    void Save(const std::string& FileName, bool AllPages, std::function<void(TDibGraphic&)> BeforeSave, TDone Done);
    // Adds the picture as the last page of an existing file; the file becomes the multi-page file.
    void Append(const std::string& FileName, std::function<void(TDibGraphic&)> BeforeSave, TDone Done);
    // The pages the picture stands for: frames in memory, else the multi-page file's count.
    int32_t PageCount() const;

    // Formats that hold several pages in one file.
    static bool FormatHoldsPages(const std::string& FileName);

signals:
    // The dirty state or the undo history changed.
    void Changed();
    // The picture shown is another one or was changed (an edit, undo, redo, another page).
    void PictureChanged();

private:
    friend class TPictureEditCommand;
    // Makes Picture the document's, shown with the marks Marks; returns the picture it replaced.
    std::shared_ptr<const TDibGraphic> Install(std::shared_ptr<const TDibGraphic> Picture, const std::string& Marks);
    void Trim();

    IPictureView& FView;
    TCommandRunner& FRunner;
    std::shared_ptr<const TDibGraphic> FPicture;
    QUndoStack FUndo;
    std::string FFileName;
    std::string FMultiPageFileName;
    int32_t FFilePageCount = 1;
    int32_t FPageOfFile = 1;
    TOpenOptions FOpenOptions;
    std::string FSavedMarks;
    bool FUnrecorded = false;
    bool FFromDamagedFile = false;
    uint64_t FUndoBudget = kUndoBudgetBytes;
};

}  // namespace tessarin
