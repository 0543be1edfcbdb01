// What the window benchmarks share: a QApplication on Qt's offscreen platform with the core's
// hooks, made once for the program.
#pragma once

#include <QApplication>

#include "ui/window/application.h"

namespace tessarin::bench {

inline void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    InstallCoreHooks();
}

}  // namespace tessarin::bench
