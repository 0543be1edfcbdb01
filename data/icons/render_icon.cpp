// Renders the application icon's SVG into the PNG sizes of the hicolor icon theme at build time:
//   tessarin-render-icon ICON.svg OUT_DIR SIZE...   writes OUT_DIR/<SIZE>x<SIZE>/apps/<name>.png
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

// Exit codes: 2 when fewer than three arguments are given, 1 when any size fails to render or
// save, 0 when every size is written. Sizes written before a failure stay on disk.
int main(int argc, char** argv) {
    // The application object has to exist before arguments() can be read.
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: tessarin-render-icon ICON.svg OUT_DIR SIZE...\n");
        return 2;
    }
    // The PNG takes the SVG's name without its last suffix, so icons/app.svg gives app.png.
    const QString name = QFileInfo(args[1]).completeBaseName();
    for (qsizetype i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        // A new reader is made for each size, since one reader gives one image.
        QImageReader reader(args[1]);
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        // For OUT_DIR out and size 48 this is out/48x48/apps, and mkpath creates any missing
        // levels.
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        if (image.isNull() || !QDir().mkpath(dir) || !image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "tessarin-render-icon: cannot render %s at %d px: %s\n", qPrintable(args[1]), size,
                         qPrintable(reader.errorString()));
            return 1;
        }
    }
    return 0;
}
