// Shared pieces of the desktop program's tests: the application object, dialogs that answer
// from a script, and a small multi-page picture format that needs no codec library.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "ui/dialogs.h"

class QMainWindow;

namespace tessarin {
class TMain;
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
// Dialogs), the program folder ProgramFolder, 800 x 600 and shown.
std::unique_ptr<TMain> MakeScriptedMain(const std::string& ProgramFolder, TScriptedDialogs*& Dialogs);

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
