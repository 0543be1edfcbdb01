// The desktop program's application object and the hooks through which the core reaches the
// window system (message processing, busy cursor, screen resolution, fallback decoder).
#pragma once

#include <QApplication>

#include <functional>

namespace tessarin {

// Shows every exception that reaches the event loop in a message box and goes on; the silent
// abort ends the command without a message.
class TApplication : public QApplication {
public:
    TApplication(int& Argc, char** Argv);
    bool notify(QObject* Receiver, QEvent* Event) override;
    // Where the message goes instead of a message box (tests).
    static void SetErrorDisplay(std::function<void(const QString&)> Display);
};

// Loads Qt's own German texts (standard dialogs and buttons), whatever the user's locale: the
// program speaks German throughout. False when the translation files are not installed.
bool InstallGermanQtTranslations();

// Selects German for the core's messages from the catalogue beside the program: locale/ in the
// build tree, the system's locale folder when installed. False when the catalogue is missing.
bool SelectGermanCoreMessages();

// Installs the core hooks; safe to call more than once. Needs a QApplication.
void InstallCoreHooks();

// The message shown for an exception caught by the UI; empty for the silent abort.
QString ExceptionMessage(std::exception_ptr Error);
// The message of an error met while doing Action (a German phrase such as "Zuschneiden"): a
// picture machinery error (a detail from its catalogue) becomes "<Action> nicht möglich: <detail>";
// the window's own (German) messages stay as they are. Empty for the silent abort.
QString ActionErrorMessage(const QString& Action, std::exception_ptr Error);

}  // namespace tessarin
