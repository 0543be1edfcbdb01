// Errors that reach the event loop are shown and the program goes on; the silent abort is not
// shown. Also the About box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include "image/image_misc.h"
#include "ui/about_box.h"
#include "ui/application.h"
#include "ui/ui_test_support.h"

using namespace tessarin;

TEST(Application, ExceptionsInEventHandlersAreShownAndAbortIsSilent) {
    test::EnsureApplication();
    QStringList shown;
    TApplication::SetErrorDisplay([&](const QString& text) { shown << text; });
    QTimer::singleShot(0, [] { throw EVadareduError("Unsupported bit count"); });
    QTimer::singleShot(0, [] { throw EAbort(); });
    bool after = false;
    QTimer::singleShot(0, [&] { after = true; });
    for (int i = 0; i < 10 && !after; ++i) QCoreApplication::processEvents();
    TApplication::SetErrorDisplay(nullptr);
    EXPECT_TRUE(after);
    EXPECT_EQ(shown, QStringList{"Unsupported bit count"});
}

TEST(Application, CoreHooksReachTheWindowSystem) {
    test::EnsureApplication();
    EXPECT_GE(ScreenDotsPerInch(), 1);
    {
        TBusyCursor busy;
        EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(AboutBox, CaptionAndLink) {
    test::EnsureApplication();
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), "Info");
    EXPECT_EQ(box.UrlLbl->text(), "Velquor Tessarin");
    EXPECT_EQ(box.UrlLbl->cursor().shape(), Qt::PointingHandCursor);
}
