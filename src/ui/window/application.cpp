/*
 * Sets up the Qt application to speak German and connects the core to the window system. The
 * constructor loads Qt's German texts, selects the core's German catalogue and fixes the number
 * locale. InstallCoreHooks wires the busy cursor, the fallback decoder and the screen resolution
 * into the core. An exception that escapes an event is turned into text by ExceptionMessage and
 * shown through the display set by SetErrorDisplay, or in a message box when none is set.
 */
#include "ui/window/application.h"

#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTranslator>

#include <exception>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/host_hooks.h"
#include "image/messages.h"
#include "image/stream.h"
#include "qimage/qt_picture_reader.h"

namespace tessarin {

namespace {

bool OnGuiThread() {
    // The busy hook can be called from a worker thread, and only the thread that owns the
    // application may change the cursor. This is also false before the application object exists.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

std::function<void(const QString&)>& ErrorDisplay() {
    static std::function<void(const QString&)> display;
    return display;
}

}  // namespace

void TApplication::SetErrorDisplay(std::function<void(const QString&)> Display) {
    ErrorDisplay() = std::move(Display);
}

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
    InstallGermanQtTranslations();
    SelectGermanCoreMessages();
    // Numbers in the window's fields take the decimal comma, whatever the user's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

bool SelectGermanCoreMessages() {
    const QString programs = QCoreApplication::applicationDirPath();
    for (const QString& folder :
         {programs + QStringLiteral("/locale"), programs + QStringLiteral("/" TESSARIN_LOCALE_DIR_FROM_PROGRAMS)})
        if (SelectMessageLanguage("de", QDir::cleanPath(folder).toStdString())) return true;
    return false;
}

bool InstallGermanQtTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // The translator is a child of the application, so this pointer becomes null when the
    // application goes away, and a later call installs a new one. While the translator lives,
    // further calls return true at once.
    static QPointer<QTranslator> installed;
    if (installed) return true;
    auto* translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // qt_de gathers the modules' catalogues; qtbase_de alone covers the widgets' dialogs.
    if (!translator->load(QStringLiteral("qt_de"), folder) && !translator->load(QStringLiteral("qtbase_de"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        QString text = ExceptionMessage(std::current_exception());
        // The silent abort: nothing is shown, and the event counts as not handled.
        if (text.isEmpty()) return false;
        if (ErrorDisplay()) ErrorDisplay()(text);
        else QMessageBox::critical(activeWindow(), QStringLiteral("Fehler"), text);
    }
    return false;
}

QString ExceptionMessage(std::exception_ptr Error) {
    try {
        // Rethrowing sorts the error by type. The order matters: bad_alloc is itself a
        // std::exception, so it has to be caught first to get the memory message.
        std::rethrow_exception(Error);
    } catch (const EAbort&) {
        return {};
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Nicht genug Speicher");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

QString ActionErrorMessage(const QString& Action, std::exception_ptr Error) {
    const QString text = ExceptionMessage(Error);
    if (text.isEmpty() || Action.isEmpty()) return text;
    bool core = false;
    // Only the core's error type and lack of memory get the action prefix. For example, Action
    // "Zuschneiden" with a memory failure gives "Zuschneiden nicht möglich: Nicht genug Speicher".
    // Any other exception keeps its text alone.
    try {
        std::rethrow_exception(Error);
    } catch (const EVadareduError&) {
        core = true;
    } catch (const std::bad_alloc&) {
        core = true;
    } catch (...) {
    }
    return core ? Action + QStringLiteral(" nicht möglich: ") + text : text;
}

void InstallCoreHooks() {
    // Long work runs on the command runner's worker thread while the window's own event loop
    // goes on, so the core is never asked to run window messages from inside a job.
    SetProcessMessagesHook(nullptr);
    SetBusyCursorHook([](bool Busy) {
        if (!OnGuiThread()) return;
        if (Busy) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else QGuiApplication::restoreOverrideCursor();
    });
    InstallQtFallbackDecoder();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInch();
        // A resolution is passed on only if it fits the core's 16-bit value, rounded to the
        // nearest whole number: 95.6 becomes 96. A screen that reports 0 leaves the core's value
        // unchanged.
        if (dpi >= 1 && dpi <= 65535) SetScreenDotsPerInch(uint16_t(dpi + 0.5));
    }
}

}  // namespace tessarin
