// tessarin: the desktop program. Registers the file formats, opens the main window maximised
// and runs the event loop until it closes.
#include <QStringList>

#include "formats/register_formats.h"
#include "image/stream.h"
#include "ui/dialogs/action_icons.h"
#include "ui/window/application.h"
#include "ui/window/main_window.h"

int main(int argc, char** argv) {
    tessarin::TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessarin"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velquor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARIN_VERSION));
    tessarin::TSafeFileWriter::RemoveTemporaryFilesOnSignals();
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("de.velquor.tessarin"));
    QApplication::setWindowIcon(tessarin::ApplicationIcon());
    tessarin::RegisterCoreFormats();
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();
    tessarin::TMain window(args);
    if (window.RestoreSettings()) window.show();
    else window.showMaximized();
    return app.exec();
}
