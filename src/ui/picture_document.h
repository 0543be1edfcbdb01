// TPictureDocument: the main window's document. It owns the picture with its pages and keeps the
// file it belongs to, the multi-page file its pages come from, the undo history (whose clean
// state is the saved picture) and the marks as they were saved; it opens and saves the picture
// through the picture-opening road and the safe writer, running the reading and writing through
// the command runner. The view only shows the picture (and edits the marks over it); every edit
// reaches the picture through one undo command here.
#pragma once

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "formats/picture_open.h"

namespace tessarin {

class TCommandRunner;
class TDibGraphic;
class TImageScrollBox;

// A lossless edit recomputed instead of kept: Forward makes the edited picture from the one
// before, Backward the one before from the edited picture.
struct TLosslessEdit {
    std::function<void(const TDibGraphic& Source, TDibGraphic& Dest)> Forward;
    std::function<void(const TDibGraphic& Source, TDibGraphic& Dest)> Backward;
};

class TPictureDocument : public QObject {
    Q_OBJECT

public:
    // The memory the pictures kept for undo may take; the oldest steps go beyond it.
    static constexpr uint64_t kUndoBudgetBytes = uint64_t(1) << 30;

    TPictureDocument(TImageScrollBox& View, TCommandRunner& Runner, QObject* Parent = nullptr);
    ~TPictureDocument() override;

    TImageScrollBox& View() const { return FView; }
    // The picture; the view shows it.
    TDibGraphic& Picture() const { return *FPicture; }
    QUndoStack& UndoStack() { return FUndo; }
    TCommandRunner& Runner() const { return FRunner; }

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }
    const std::string& MultiPageFileName() const { return FMultiPageFileName; }
    void SetMultiPageFileName(const std::string& Value) { FMultiPageFileName = Value; }
    // The page of the multi-page file shown when only that one page was read (1 otherwise).
    int32_t PageOfFile() const { return FPageOfFile; }
    // The page shown when all pages are in memory (the picture does not keep it through copies).
    void SetShownPage(int32_t Page) {
        FPageOfFile = Page;
        emit PictureChanged();
    }

    // Unsaved changes: the picture differs from its saved state, or the marks do.
    bool Dirty() const;
    // The picture and marks as they are now count as saved.
    void MarkSaved();
    // Changes that cannot be undone (kept until the next save).
    void MarkChanged();

    // A new picture made from the current one (a picture command's result) becomes the picture,
    // as one undo step. Lossless edits keep no copy: undo and redo recompute. Replace: the result
    // is a new picture of its own (paste, scan) that takes neither the pages nor the marks.
    void ApplyResult(const QString& Text, std::unique_ptr<TDibGraphic> Result, const TLosslessEdit* Lossless = nullptr,
                     bool Replace = false);
    // The picture has already been changed in place (selection and mark commands); Before is the
    // picture as it was, with its marks.
    void RecordApplied(const QString& Text, std::unique_ptr<TDibGraphic> Before, const std::string& BeforeMarks);
    // The history goes (another file opened); nothing of the previous picture can come back.
    void ClearHistory();
    // Bytes the undo history keeps, and the most it may keep (kUndoBudgetBytes unless set).
    uint64_t UndoBytes() const;
    uint64_t UndoBudget() const { return FUndoBudget; }
    void SetUndoBudget(uint64_t Bytes) { FUndoBudget = Bytes; }
    // A copy of the current picture with its pages and the class it has.
    std::unique_ptr<TDibGraphic> CopyOfPicture() const;

    // Files. Opening reads page Page (0: all pages) of FileName and makes it the picture; the
    // history is cleared and the picture counts as saved. A file that cannot be read leaves the
    // picture and the document as they were.
    // Options (PDF password and rendering) also serve the file's other pages later; they are kept
    // in memory only.
    // A file whose pixel data ends early is put to OnDamagedFile: true shows the rows that could be
    // read (the rest white) as a changed picture that is not the file's copy; false, or no
    // handler, leaves everything as it was.
    void Open(const std::string& FileName, int32_t Page, const TOpenOptions& Options = {});
    std::function<bool(const TReadDamage& Damage)> OnDamagedFile;
    // The picture is what could be read of a damaged file, until it is saved.
    bool FromDamagedFile() const { return FFromDamagedFile; }
    // Reads another page of the multi-page file in place of the one shown.
    void OpenPage(int32_t Page);
    // Writes the picture to FileName in the format of its extension; a picture of several pages
    // (in memory, or one page of a multi-page file) keeps all its pages where the format holds
    // pages. BeforeSave sets format options on each page's writer.
    void Save(const std::string& FileName, bool AllPages, const std::function<void(TDibGraphic&)>& BeforeSave);
    // Adds the picture as the last page of an existing file.
    void Append(const std::string& FileName, const std::function<void(TDibGraphic&)>& BeforeSave);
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
    std::unique_ptr<TDibGraphic> Install(std::unique_ptr<TDibGraphic> Picture, const std::string& Marks);
    void Trim();

    TImageScrollBox& FView;
    TCommandRunner& FRunner;
    std::unique_ptr<TDibGraphic> FPicture;
    QUndoStack FUndo;
    std::string FFileName;
    std::string FMultiPageFileName;
    int32_t FPageOfFile = 1;
    TOpenOptions FOpenOptions;
    std::string FSavedMarks;
    bool FUnrecorded = false;
    bool FFromDamagedFile = false;
    uint64_t FUndoBudget = kUndoBudgetBytes;
};

}  // namespace tessarin
