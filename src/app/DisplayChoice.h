#pragma once

#include <QByteArray>
#include <QString>

// Where the program's windows go, chosen before the application object is made.
namespace quenbrook {

// An X server that answers is used, also under Wayland through XWayland (window placement, the active
// window and the global key grab need X11); else a Wayland compositor that answers, natively, when Qt's
// Wayland platform is installed. With neither the program runs headless on Qt's offscreen platform, and
// `problem` says why when a display was named but cannot be used: a platform that cannot start must not
// end the program in Qt's abort. A platform chosen with QT_QPA_PLATFORM is left to Qt.
struct DisplayChoice {
    QByteArray platform;  // empty: Qt's choice (QT_QPA_PLATFORM)
    bool headless = false;
    QString problem;

    static DisplayChoice choose();
};

// While the application object is made, a fatal message of Qt's is its platform failing to start: the
// program then says so in words and ends with a plain error status (1), not with Qt's abort. `end`
// puts the previous handler back.
void catchPlatformFailure();
void endPlatformFailureCatch();

}  // namespace quenbrook
