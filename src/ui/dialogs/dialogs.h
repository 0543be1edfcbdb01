// The main window's messages, questions and file dialogs go through this interface, so that
// tests can answer them without a user.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QBoxLayout;
class QWidget;

namespace tessarin {

// The core's texts (UTF-8) as the window shows them.
inline QString Q(const std::string& Text) { return QString::fromStdString(Text); }

enum class TDialogButton : unsigned { None = 0, Yes = 1, No = 2, Cancel = 4, Ok = 8 };
inline unsigned operator|(TDialogButton a, TDialogButton b) { return unsigned(a) | unsigned(b); }
inline unsigned operator|(unsigned a, TDialogButton b) { return a | unsigned(b); }

struct TFileDialogOptions {
    QString Title;
    QString Filter;            // Qt filter text ("Desc (*.a *.b);;...")
    QString FileName;          // proposed name
    bool MustExist = false;    // the chosen file must already exist
    bool ConfirmOverwrite = false;
    QWidget* Owner = nullptr;  // none: a top-level dialog
    bool Preview = false;      // a picture preview beside the list (opening pictures)
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A confirmation with the given buttons (a TDialogButton mask); returns the one chosen.
    virtual TDialogButton Ask(const QString& Text, unsigned Buttons) = 0;
    virtual void Inform(const QString& Text) = 0;
    virtual void Error(const QString& Text) = 0;
    // Empty when cancelled.
    virtual QString OpenFileName(const TFileDialogOptions& Options) = 0;
    virtual QString SaveFileName(const TFileDialogOptions& Options) = 0;
    // A one-line input prompt; Value holds the default text and receives the confirmed one.
    // False when cancelled.
    virtual bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value) = 0;
    // As InputQuery, but the typed text is hidden (a password); Value receives it.
    virtual bool PasswordQuery(const QString& Caption, const QString& Prompt, QString& Value) {
        return InputQuery(Caption, Prompt, Value);
    }
};

// The real dialogs: QMessageBox and QFileDialog.
class TQtDialogs : public IDialogs {
public:
    explicit TQtDialogs(QWidget* Parent) : FParent(Parent) {}
    TDialogButton Ask(const QString& Text, unsigned Buttons) override;
    void Inform(const QString& Text) override;
    void Error(const QString& Text) override;
    QString OpenFileName(const TFileDialogOptions& Options) override;
    QString SaveFileName(const TFileDialogOptions& Options) override;
    bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value) override;
    bool PasswordQuery(const QString& Caption, const QString& Prompt, QString& Value) override;

private:
    QWidget* FParent;
};

// The dialogs of a window other than the main one: the provider it was given (the main
// window's, or a test's), else real dialogs over the window.
class TDialogsSource {
public:
    explicit TDialogsSource(QWidget* Owner) : FOwner(Owner) {}
    void SetProvider(std::function<IDialogs&()> Provider) { FProvider = std::move(Provider); }
    IDialogs& Get();
    // Runs Work; an error is shown as a message, an abort ends it silently.
    void RunGuarded(const std::function<void()>& Work);

private:
    QWidget* FOwner;
    std::function<IDialogs&()> FProvider;
    std::unique_ptr<IDialogs> FOwn;
};

// Makes a fixed-size dialog wide enough that the window manager shows its whole caption
// (title bar buttons and a bold title font included).
void ReserveCaptionWidth(QBoxLayout* Layout, const QWidget* Dialog);

// A VCL-style filter ("Desc|*.a;*.b|...") as Qt filter text, with upper-case patterns added
// because file names on Linux are case-sensitive.
QString QtFilterFromVcl(const QString& Filter);

}  // namespace tessarin
