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
    // Around the making of the application object: the platform chosen is handed to Qt, and a platform
    // that fails to start ends the start in words with status 1, not with Qt's abort. Afterwards the
    // choice is taken back from the environment (the programs this one opens choose their own), and a
    // Wayland platform that fell back to the offscreen one makes the run headless.
    void applyBeforeStart() const;
    void confirmAfterStart();
    // The line that says the program runs headless, and why when a display was named.
    void logHeadless() const;
};

}  // namespace quenbrook
