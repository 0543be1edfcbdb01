// Shared pieces of the desktop program's tests: the application object, dialogs that answer
// from a script, and a small multi-page picture format that needs no codec library.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/picture_open.h"
#include "image/dib_graphic.h"
#include "support/test_support.h"
#include "ui/dialogs/dialogs.h"

class QAction;
class QMainWindow;
class QWidget;
class QWindow;

namespace tessarin {
class TImageScrollBox;
class TMain;
class TPictureDocument;
}

namespace tessarin::test {

// Makes sure the QApplication exists (created once, lives to the end of the program).
void EnsureApplication();

// No tool bar of Window hides a visible button in its "»" overflow.
void ExpectNoToolBarOverflow(QMainWindow& Window);
// Every visible button of Window's tool bars shows a drawable glyph with its caption as tooltip;
// only "Generiere Lochbild" shows its caption beside the glyph.
void ExpectToolButtonsHaveIcons(QMainWindow& Window);

class TScriptedDialogs;

// The main window as the window tests use it: dialogs answered by a script (handed out through
// Dialogs), the program folder ProgramFolder, the command line Args, 800 x 600 and shown.
std::unique_ptr<TMain> MakeScriptedMain(const std::string& ProgramFolder, TScriptedDialogs*& Dialogs,
                                        const QStringList& Args = {});

// Waits, with the events going on, until Main's runner has no job (what followed the last one has
// run); false after a bound generous for a loaded machine.
[[nodiscard]] bool Settle(TMain& Main);
// A document's file jobs run to their end, their error passed on as an exception.
void OpenNow(TPictureDocument& Document, const std::string& FileName, int32_t Page, const TOpenOptions& Options = {});
void SaveNow(TPictureDocument& Document, const std::string& FileName, bool AllPages,
             std::function<void(TDibGraphic&)> BeforeSave = {});
void AppendNow(TPictureDocument& Document, const std::string& FileName,
               std::function<void(TDibGraphic&)> BeforeSave = {});

// Fixture of the tests that drive the main window: Start() opens it in a temporary program folder
// with scripted dialogs. At the end no error may have been shown and no scripted answer or prompt
// left over; the window then closes without asking about unsaved work.
class TMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Start(const QStringList& Args = {});
    // Closes the window (no save question) as a user ends the program; Start may follow.
    void Stop();
    QAction* A(const char* Name) const;
    bool On(const char* Name) const;
    TImageScrollBox& View() const;
    // The picture as if just opened: unchanged, nothing to undo.
    void Show(const TDibGraphic& Picture);
    // Waits for the window's job and what follows it (fails the test when it does not end).
    void Settle();
    // LoadFile run to its end.
    void LoadNow(const std::string& FileName);

    TempDir Dir;
    std::unique_ptr<TMain> Main;
    TScriptedDialogs* Dialogs = nullptr;
};

// Fixture of the view tests: a 400 x 300 window filled by one image view, shown. Mouse positions
// are client pixels of the view.
class TViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    QWindow* Win() const;
    void Press(QPoint P, Qt::MouseButton B = Qt::LeftButton) const;
    void Move(QPoint P) const;
    void Release(QPoint P, Qt::MouseButton B = Qt::LeftButton) const;
    void Drag(QPoint From, QPoint To) const;

    std::unique_ptr<QWidget> Host;
    TImageScrollBox* View = nullptr;
};

// A user's mouse on one window; positions in the window's own pixels.
class TMouse {
public:
    explicit TMouse(QWindow* Window) : FWindow(Window) {}
    void Press(QPoint P, Qt::MouseButton B = Qt::LeftButton) const;
    void Move(QPoint P) const;
    void Release(QPoint P, Qt::MouseButton B = Qt::LeftButton) const;
    void Click(QPoint P, Qt::MouseButton B = Qt::LeftButton) const;
    void DoubleClick(QPoint P) const;
    // Press at From, move half-way and on to To, release there.
    void Drag(QPoint From, QPoint To) const;

private:
    QWindow* FWindow;
};

// Answers questions and file dialogs from queues; records what was asked.
class TScriptedDialogs : public IDialogs {
public:
    std::deque<TDialogButton> Answers;
    std::deque<QString> OpenNames;
    std::deque<QString> SaveNames;
    QStringList Asked;
    QStringList Errors;
    QStringList Informed;
    std::vector<TFileDialogOptions> SaveDialogs;
    std::vector<TFileDialogOptions> OpenDialogs;
    // Answers of input prompts in order; none stands for Cancel.
    std::deque<std::optional<QString>> Inputs;
    // "Caption|Prompt|default text" of every prompt shown.
    QStringList Prompts;
    // Unscripted questions and prompts are answered as cautiously as offered (Cancel, No, OK)
    // instead of failing the test.
    bool Lenient = false;

    TDialogButton Ask(const QString& Text, unsigned Buttons) override;
    void Inform(const QString& Text) override { Informed << Text; }
    void Error(const QString& Text) override { Errors << Text; }
    QString OpenFileName(const TFileDialogOptions& Options) override;
    QString SaveFileName(const TFileDialogOptions& Options) override;
    bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value) override;
    // Anything shown at all: questions, messages, file dialogs, prompts.
    int Shown() const {
        return int(Asked.size() + Errors.size() + Informed.size() + SaveDialogs.size() + OpenDialogs.size() +
                   Prompts.size());
    }
};

// "TPG" pictures: magic "TPG1", page count, then per page width, height and 8-bit grey rows
// top-down. Stands in for a multi-page format so that the document commands can be tested
// without the TIFF codec.
class TTestPagesGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TTestPagesGraphic, TDibGraphic)
    static bool CanRead(TStream& Stream);
    static bool CanSave() { return true; }
    static std::string PrimaryFileExt() { return "TPG"; }

    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    void SaveToStream(TStream& Stream) override;
    void AppendToStream(TStream& Stream) override;
    int32_t GetImageCount(TStream& Stream) override;
};

// Registers "TPG" once.
void RegisterTestPagesFormat();
// Writes a TPG file whose page n (from 1) is filled with grey value n * 40, size W x H.
void WriteTestPages(const std::string& FileName, int Pages, int W, int H);
// A grey picture whose pixel (x, y) is (x * 7 + y * 13) % 256.
void MakeGreyPicture(TDibGraphic& Graphic, int W, int H);

}  // namespace tessarin::test
