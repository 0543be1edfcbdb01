// Errors that reach the event loop are shown and the program goes on; the silent abort is not
// shown. Also the About box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QLabel>
#include <QTimer>

#include "image/errors.h"
#include "image/host_hooks.h"
#include "ui/dialogs/about_box.h"
#include "ui/ui_test_support.h"
#include "ui/window/application.h"

using namespace tessarin;

TEST(Application, ExceptionsInEventHandlersAreShownAndAbortIsSilent) {
    test::EnsureApplication();
    QStringList shown;
    TApplication::SetErrorDisplay([&](const QString& text) { shown << text; });
    // The display is swapped for a collector so errors reaching the event loop land in this local
    // list; it is reset to nullptr before the checks so no later test writes into the dead list.
    QTimer::singleShot(0, [] { throw EVadareduError("Unsupported bit count"); });
    // These zero-delay timers are expected to fire in the order they were posted, so the flag only
    // turns true if the event loop keeps running after both handlers throw.
    QTimer::singleShot(0, [] { throw EAbort(); });
    bool after = false;
    QTimer::singleShot(0, [&] { after = true; });
    // Capped at ten passes, so a loop that stops delivering events fails the check instead of
    // hanging the test.
    for (int i = 0; i < 10 && !after; ++i) QCoreApplication::processEvents();
    TApplication::SetErrorDisplay(nullptr);
    EXPECT_TRUE(after);
    // Only the first error's message text is expected; the abort adds no entry.
    EXPECT_EQ(shown, QStringList{"Unsupported bit count"});
}

TEST(Application, CoreHooksReachTheWindowSystem) {
    test::EnsureApplication();
    EXPECT_GE(ScreenDotsPerInch(), 1);
    {
        // The busy cursor object sets a wait override cursor, and leaving its scope must remove it
        // again, as the check after the block confirms.
        TBusyCursor busy;
        EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(AboutBox, CaptionLinkAndVersion) {
    test::EnsureApplication();
    const QString before = QCoreApplication::applicationVersion();
    // The version is changed before the box is built and restored right after, so the label keeps
    // 9.8.7 while later code sees the old value.
    QCoreApplication::setApplicationVersion("9.8.7");
    TAboutBox box;
    QCoreApplication::setApplicationVersion(before);
    EXPECT_EQ(box.windowTitle(), "Info");
    EXPECT_EQ(box.UrlLbl->text(), "Velquor Tessarin");
    EXPECT_EQ(box.UrlLbl->cursor().shape(), Qt::PointingHandCursor);
    QStringList texts;
    // Every label found in the box is collected, so the box must hold exactly these two labels.
    for (const QLabel* label : box.findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, QStringList({"Velquor Tessarin", "Version 9.8.7"}));
}

TEST(Application, StandardDialogsSpeakGerman) {
    test::EnsureApplication();
    ASSERT_TRUE(InstallGermanQtTranslations()) << "Qt's German translations are missing (qt6-translations-l10n)";
    QMessageBox box(QMessageBox::Question, "Bestätigen", "Jetzt speichern?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    struct Case {
        QMessageBox::StandardButton Button;
        const char* Text;
    } cases[] = {{QMessageBox::Yes, "&Ja"}, {QMessageBox::No, "&Nein"}, {QMessageBox::Cancel, "Abbrechen"}};
    // The ampersands mark mnemonics and are part of the expected text for Yes and No.
    for (const Case& c : cases) EXPECT_EQ(box.button(c.Button)->text().toStdString(), c.Text);
    QFileDialog dialog(nullptr, "Öffnen");
    // With the non-native option, Qt builds its own widget dialog, whose look-in label can be
    // found by object name.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QLabel* lookIn = dialog.findChild<QLabel*>("lookInLabel");
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text().toStdString(), "Suchen in:");
}
