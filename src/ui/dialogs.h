// The main window's messages, questions and file dialogs go through this interface, so that
// tests can answer them without a user.
#pragma once

#include <QString>

class QWidget;

namespace tessarin {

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

private:
    QWidget* FParent;
};

// A VCL-style filter ("Desc|*.a;*.b|...") as Qt filter text, with upper-case patterns added
// because file names on Linux are case-sensitive.
QString QtFilterFromVcl(const QString& Filter);

}  // namespace tessarin
