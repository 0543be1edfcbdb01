/*
 * Implements the Qt side of the dialog interface and a few helpers. TQtDialogs turns button masks
 * and options into QMessageBox, QFileDialog and QInputDialog calls, and turns their results back
 * into TDialogButton values or strings that are empty on cancel. QtFilterFromVcl rewrites a
 * pipe-separated filter into Qt's form with German labels and upper-case patterns. TDialogsSource
 * hands out either a provider's dialogs or one TQtDialogs made on first use, and RunGuarded runs
 * work so that its errors end up in an error box.
 */
#include "ui/dialogs/dialogs.h"

#include <utility>

#include "image/errors.h"
#include "ui/dialogs/picture_preview.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

namespace tessarin {

namespace {

// Declared ahead because InputQuery and PasswordQuery use it before its definition further down.
bool AskText(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Value, QLineEdit::EchoMode Echo);
// The texts break lines with a carriage return; Qt's labels break at a line feed.
QString ForDisplay(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Pairs are replaced first so a CRLF yields one line break, not two; "A\r\nB\r" becomes "A\nB"
    // once trimmed drops the trailing break.
    return Text.trimmed();
}
}  // namespace

TDialogButton TQtDialogs::Ask(const QString& Text, unsigned Buttons) {
    // Each set bit of the mask adds the matching QMessageBox button.
    QMessageBox::StandardButtons std;
    if (Buttons & unsigned(TDialogButton::Yes)) std |= QMessageBox::Yes;
    if (Buttons & unsigned(TDialogButton::No)) std |= QMessageBox::No;
    if (Buttons & unsigned(TDialogButton::Cancel)) std |= QMessageBox::Cancel;
    if (Buttons & unsigned(TDialogButton::Ok)) std |= QMessageBox::Ok;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigen"), ForDisplay(Text), std, FParent);
    switch (box.exec()) {
        case QMessageBox::Yes: return TDialogButton::Yes;
        case QMessageBox::No: return TDialogButton::No;
        case QMessageBox::Ok: return TDialogButton::Ok;
        case QMessageBox::Cancel: return TDialogButton::Cancel;
        default:
            // Closing the box counts as the most cautious answer offered.
            if (Buttons & unsigned(TDialogButton::Cancel)) return TDialogButton::Cancel;
            // With Yes|No and the box closed the answer is No; with Ok alone it is None.
            if (Buttons & unsigned(TDialogButton::No)) return TDialogButton::No;
            return TDialogButton::None;
    }
}

void TQtDialogs::Inform(const QString& Text) {
    QMessageBox::information(FParent, QStringLiteral("Information"), ForDisplay(Text));
}

void TQtDialogs::Error(const QString& Text) { QMessageBox::critical(FParent, QStringLiteral("Fehler"), ForDisplay(Text)); }

QString TQtDialogs::OpenFileName(const TFileDialogOptions& Options) {
    QFileDialog dialog(Options.Owner, Options.Title, Options.FileName, Options.Filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile lets the open dialog accept only one file that already exists, whatever
    // MustExist says.
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (Options.Preview) AddPicturePreview(dialog);
    // The emptiness check makes an accepted dialog with no selection return the empty string as
    // well.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString TQtDialogs::SaveFileName(const TFileDialogOptions& Options) {
    QFileDialog dialog(Options.Owner, Options.Title, Options.FileName, Options.Filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(Options.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // QFileDialog asks before overwriting by default; this turns that off unless the caller asked
    // for the question.
    if (!Options.ConfirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

bool TQtDialogs::InputQuery(const QString& Caption, const QString& Prompt, QString& Value) {
    return AskText(FParent, Caption, Prompt, Value, QLineEdit::Normal);
}

bool TQtDialogs::PasswordQuery(const QString& Caption, const QString& Prompt, QString& Value) {
    return AskText(FParent, Caption, Prompt, Value, QLineEdit::Password);
}

namespace {

bool AskText(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Value, QLineEdit::EchoMode Echo) {
    QInputDialog dialog(Parent);
    dialog.setTextEchoMode(Echo);
    dialog.setWindowTitle(Caption);
    dialog.setLabelText(Prompt);
    dialog.setTextValue(Value);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
    // On cancel Value keeps what the caller passed in; it changes only when the user confirms.
    if (dialog.exec() != QDialog::Accepted) return false;
    Value = dialog.textValue();
    return true;
}

}  // namespace

void ReserveCaptionWidth(QBoxLayout* Layout, const QWidget* Dialog) {
    QFont bold = Dialog->font();
    bold.setBold(true);
    // The strut sets the layout's minimum width: a bold title 160 pixels wide gives 160 * 5 / 4 +
    // 140 = 340.
    Layout->addStrut(QFontMetrics(bold).horizontalAdvance(Dialog->windowTitle()) * 5 / 4 + 140);
}

namespace {

// The core names its formats in English; the window shows German names.
QString GermanFormatName(const QString& Name) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"Bitmap file", "Windows-Bitmap"},
        {"Tagged Image File Format", "TIFF-Bild"},
        {"Portable Pixelmap", "Portable Pixmap (Farbe)"},
        {"Portable Greymap", "Portable Graymap (Graustufen)"},
        {"Portable Bitmap", "Portable Bitmap (Schwarzweiß)"},
        {"Portable Network Graphic", "PNG-Bild"},
        {"JPEG Interchange Format", "JPEG-Bild"},
        {"Portable Document Format", "PDF-Dokument"},
        {"ZSoft PC Paintbrush", "PCX-Bild"},
        {"Multipage PCX file", "Mehrseitige PCX-Datei (DCX)"},
    };
    for (const auto& [english, german] : kNames)
        if (Name == QLatin1String(english)) return QString::fromUtf8(german);
    // Names not in the table come back unchanged, in English.
    return Name;
}

}  // namespace

QString QtFilterFromVcl(const QString& Filter) {
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList out;
    // Steps through label and pattern pairs; a trailing label without a pattern part is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i];
        const qsizetype paren = label.lastIndexOf(QLatin1String(" ("));
        // Strips a trailing " (...)" pattern list from the label, since the result adds its own;
        // paren > 0 leaves a label that starts with " (" as it is.
        if (paren > 0 && label.endsWith(QLatin1Char(')'))) label.truncate(paren);
        label = GermanFormatName(label);
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            if (!patterns.contains(t)) patterns << t;
            // Duplicates are skipped, so "*.tif;*.TIF" gives "*.tif *.TIF" and "*.png" gives
            // "*.png *.PNG".
            if (!patterns.contains(t.toUpper())) patterns << t.toUpper();
        }
        out << label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    // "Portable Network Graphic (*.png)|*.png" becomes "PNG-Bild (*.png *.PNG)"; several pairs are
    // joined with ";;".
    return out.join(QStringLiteral(";;"));
}

IDialogs& TDialogsSource::Get() {
    // A set provider is asked on every call; otherwise one TQtDialogs is made on first use and
    // reused after that.
    if (FProvider) return FProvider();
    if (!FOwn) FOwn = std::make_unique<TQtDialogs>(FOwner);
    return *FOwn;
}

void TDialogsSource::RunGuarded(const std::function<void()>& Work) {
    try {
        // EAbort ends the work without any message; other standard exceptions show their what()
        // text in the error box, and anything not derived from std::exception passes on to the
        // caller.
        Work();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        Get().Error(QString::fromUtf8(e.what()));
    }
}

}  // namespace tessarin
