// The journeys: the program as `make run` builds it, started on the test's X display with openbox and a
// tray, in a home and session bus of its own, driven only as a person drives it (keys and clicks through
// xdotool, the tray icon) and checked through what the program shows the world: its D-Bus scripting
// interface and JSON export, the store read back after a quit, the clipboard, the window manager's view
// of its windows, and the screen. No window of the test's own and no seam of the program is used.
#pragma once

#include "ProgramProcess.h"
#include "TempHome.h"
#include "TestPaths.h"

#include "platform/foundation/Paths.h"

#include <QCborMap>
#include <QCborValue>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

#include <signal.h>
#include <xcb/xcb.h>

namespace quenbrook::journey {

using test::Display;
using test::FinishedProcess;
using test::ProgramProcess;
using test::SessionBus;

inline const QString kProgram = QStringLiteral(QB_QUENBROOK_EXECUTABLE);
inline const QString kMainWindowTitle = QStringLiteral("Quenbrook");
constexpr int kWaitMilliseconds = 15000;

// ---- the desktop -------------------------------------------------------------------------------------

inline FinishedProcess onDisplay(const QString& program, const QStringList& arguments) {
    return test::runToEnd(program, arguments, SessionBus::keep, {}, Display::keep);
}

inline FinishedProcess xdotool(const QStringList& arguments) {
    return onDisplay(QStringLiteral("xdotool"), arguments);
}

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMilliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < test::waitLimit(timeoutMs)) {
        if (condition()) {
            return true;
        }
        QThread::msleep(100);
    }
    return condition();
}

// The visible windows whose title matches the pattern, as the window manager's clients know them.
inline QStringList visibleWindows(const QString& titlePattern) {
    const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), titlePattern})
                              .out;
    return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline QString visibleWindow(const QString& title) {
    const QStringList windows = visibleWindows(QLatin1Char('^') + QRegularExpression::escape(title) + '$');
    return windows.isEmpty() ? QString() : windows.first().trimmed();
}

inline QString activeWindow() {
    return xdotool({QStringLiteral("getactivewindow")}).out.trimmed();
}

inline QString windowTitle(const QString& window) {
    return xdotool({QStringLiteral("getwindowname"), window}).out.trimmed();
}

inline bool waitForActive(const QString& window) {
    return waitFor([&] { return !window.isEmpty() && activeWindow() == window; });
}

// A window titled `title` other than `except` (a message box of the program's own name, over its
// main window).
inline QString otherWindowTitled(const QString& title, const QString& except) {
    for (const QString& each : visibleWindows(QLatin1Char('^') + QRegularExpression::escape(title) + '$')) {
        if (each.trimmed() != except) {
            return each.trimmed();
        }
    }
    return {};
}

// The window's frame on the screen as xdotool reports it.
inline QRect geometry(const QString& window) {
    const QString shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).out;
    QRect rect;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("X="))) {
            rect.moveLeft(value.toInt());
        } else if (line.startsWith(QLatin1String("Y="))) {
            rect.moveTop(value.toInt());
        } else if (line.startsWith(QLatin1String("WIDTH="))) {
            rect.setWidth(value.toInt());
        } else if (line.startsWith(QLatin1String("HEIGHT="))) {
            rect.setHeight(value.toInt());
        }
    }
    return rect;
}

// A pause where nothing the program shows from outside marks the moment to go on: a short delay of its
// own before a field or panel takes the keyboard, or a key that is to have no effect. The time given is
// stretched as the waits are, for a program slowed down by the sanitizers.
inline void pause(int milliseconds) {
    QThread::msleep(test::waitLimit(milliseconds));
}

// Key presses as a person types them, in xdotool's names ("ctrl+f", "Escape", "Return"), each to
// whatever window has the keyboard.
// A key or text xdotool refused would otherwise go unnoticed, and the step after it fail for no clear reason.
inline void keys(const QStringList& presses) {
    const FinishedProcess sent = xdotool(
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + presses);
    EXPECT_EQ(sent.exitCode, 0) << "xdotool key " << presses.join(' ').toStdString() << ": "
                                << sent.err.toStdString();
}

inline void typeText(const QString& text) {
    // "--" ends the options, so a text starting with "-" is typed rather than taken for one.
    const FinishedProcess sent = xdotool({QStringLiteral("type"), QStringLiteral("--delay"),
                                          QStringLiteral("30"), QStringLiteral("--"), text});
    EXPECT_EQ(sent.exitCode, 0) << "xdotool type " << text.toStdString() << ": " << sent.err.toStdString();
}

inline void clickAt(const QPoint& point, int button = 1) {
    // "mousemove --sync" waits for the pointer to move, which it never does when it is there already.
    const QString location = xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).out;
    const bool there = location.contains(QStringLiteral("X=%1\n").arg(point.x())) &&
                       location.contains(QStringLiteral("Y=%1\n").arg(point.y()));
    QStringList arguments;
    if (!there) {
        arguments << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(point.x())
                  << QString::number(point.y());
    }
    arguments << QStringLiteral("click") << QString::number(button);
    xdotool(arguments);
}

// The window's own area on the screen, inside the window manager's frame, as the X server places it
// (xdotool's geometry is off by openbox's frame).
inline QRect clientArea(const QString& window) {
    const QString info = onDisplay(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).out;
    const auto number = [&](const QString& label) {
        const QRegularExpression pattern(QRegularExpression::escape(label) +
                                         QStringLiteral(R"(:\s+(-?\d+))"));
        return pattern.match(info).captured(1).toInt();
    };
    return {number(QStringLiteral("Absolute upper-left X")), number(QStringLiteral("Absolute upper-left Y")),
            number(QStringLiteral("Width")), number(QStringLiteral("Height"))};
}

// The frame openbox draws around a window: its client area grown by the decorations.
inline QRect frameOf(const QString& window) {
    const QString extents = onDisplay(QStringLiteral("xprop"),
                                      {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")})
                                .out;
    static const QRegularExpression numbers(QStringLiteral(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))"));
    const auto match = numbers.match(extents);
    QRect client = clientArea(window);
    if (match.hasMatch()) {
        client.adjust(-match.captured(1).toInt(), -match.captured(3).toInt(), match.captured(2).toInt(),
                      match.captured(4).toInt());
    }
    return client;
}

// A window just shown may still be moved to its place (or a popup laid out anew): it has settled once
// two looks in a row find it in the same place.
inline bool waitForSettledPlace(const QString& window) {
    QRect last;
    return waitFor([&] {
        const QRect now = clientArea(window);
        const bool settled = now == last;
        last = now;
        return settled;
    });
}

// ---- files of the journey's home ---------------------------------------------------------------------

// Writes a file (and its folders), replacing what was there.
inline void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

// The lines of a file a recorder appends to; none while it is missing.
inline QStringList recordedLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A desktop application standing in for a person's program: it appends every argument it is started
// with, one a line, to `log`: paths with the field code "%F", addresses with "%u" (one start each) or
// "%U". It handles the MIME types given (";"-separated) and, with `asDefault`, is the desktop's default
// program for each of them.
inline void installRecorder(const QString& name, const QString& log, const QString& mimeTypes,
                            const QString& fieldCode, bool asDefault) {
    const QString applications = platform::Paths::dataHome() + QStringLiteral("/applications");
    writeFile(applications + QStringLiteral("/%1.desktop").arg(name),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=" QB_TEST_HELPER
                             " record-args %2 %3\nMimeType=%4\nNoDisplay=true\n")
                  .arg(name, log, fieldCode, mimeTypes)
                  .toUtf8());
    if (!asDefault) {
        return;
    }
    const auto withHeading = [](const QString& path, const QByteArray& heading) {
        QFile existing(path);
        const QByteArray contents = existing.open(QIODevice::ReadOnly) ? existing.readAll() : QByteArray();
        return contents.contains(heading) ? contents : heading + contents;
    };
    const QString mimeapps = platform::Paths::configHome() + QStringLiteral("/mimeapps.list");
    const QString cache = applications + QStringLiteral("/mimeinfo.cache");
    QByteArray defaults = withHeading(mimeapps, "[Default Applications]\n");
    QByteArray handlers = withHeading(cache, "[MIME Cache]\n");
    for (const QString& type : mimeTypes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        defaults += type.toUtf8() + '=' + name.toUtf8() + ".desktop\n";
        handlers += type.toUtf8() + '=' + name.toUtf8() + ".desktop;\n";
    }
    writeFile(mimeapps, defaults);
    writeFile(cache, handlers);
}

// The program's settings file, as another program reads and writes it.
inline QString settingsFile() {
    return QDir(platform::Paths::configDirectory()).filePath(QStringLiteral("Settings.cbor"));
}

// One value of the settings file as the program last wrote it; invalid while absent.
inline QVariant storedSetting(const QString& key) {
    QFile file(settingsFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QCborValue value = QCborValue::fromCbor(file.readAll()).toMap().value(key);
    return value.isUndefined() ? QVariant() : value.toVariant();
}

inline bool waitForSetting(const QString& key, const QVariant& expected) {
    return waitFor([&] { return storedSetting(key) == expected; });
}

// Values put into the settings file before the program starts and reads it, as a user's earlier
// sessions left them.
inline void seedSettings(const QVariantMap& values) {
    QFile file(settingsFile());
    QCborMap settings;
    if (file.open(QIODevice::ReadOnly)) {
        settings = QCborValue::fromCbor(file.readAll()).toMap();
        file.close();
    }
    for (auto value = values.begin(); value != values.end(); ++value) {
        settings.insert(value.key(), QCborValue::fromVariant(value.value()));
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(settings.toCborValue().toCbor());
}

// Another program's text on the clipboard (xclip keeps it until someone else takes the clipboard).
inline void putOnClipboard(const QString& text) {
    QProcess owner;
    owner.setStandardOutputFile(QProcess::nullDevice());
    owner.setStandardErrorFile(QProcess::nullDevice());
    owner.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    owner.write(text.toUtf8());
    owner.closeWriteChannel();
    owner.waitForFinished();
}

// The clipboard as another program pastes it: its text, or the data of one type ("text/uri-list").
inline QString clipboardText(const QString& type = QStringLiteral("UTF8_STRING")) {
    return onDisplay(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                               QStringLiteral("-t"), type, QStringLiteral("-o")})
        .out;
}

// The tray icon's place on the screen: the tray the journeys run beside holds only ours.
inline QRect trayIcon() {
    const QStringList trays = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--class"), QStringLiteral("^trayer$")})
                                  .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QRect best;
    for (const QString& tray : trays) {
        const QRect frame = geometry(tray.trimmed());
        if (frame.width() > best.width()) {
            best = frame;
        }
    }
    return best;
}

// What the screen shows now, kept under the build's screenshot folder for a look.
inline QImage screenshot(const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    const QImage image = screen->grabWindow(0).toImage();
    const QString folder = QStringLiteral(QB_SCREENSHOT_DIR "/journeys");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

// The screen's pixels in `area` now.
inline QImage screenArea(const QRect& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Waits until the screen's `area` shows something other than `before` and has stopped changing (two
// looks in a row alike): what a drop, an animation or a repaint the program makes leaves there.
inline bool waitForRepaint(const QRect& area, const QImage& before) {
    QImage last;
    return waitFor([&] {
        const QImage now = screenArea(area);
        const bool settled = now != before && now == last;
        last = now;
        return settled;
    });
}

// Waits until the screen's `area` holds still (two looks in a row alike): a picture to compare with a
// later one is taken once the last repaint or animation is over.
inline bool waitForStill(const QRect& area) {
    return waitForRepaint(area, QImage());
}

// A file manager on the test's session bus that notes the addresses of the files it is asked to show.
class FileManagerRecorder : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
            message.member() != QLatin1String("ShowItems")) {
            return false;
        }
        {
            QMutexLocker lock(&mutex_);
            shown_ += message.arguments().value(0).toStringList();
        }
        connection.send(message.createReply());
        return true;
    }
    QStringList shown() const {
        QMutexLocker lock(&mutex_);
        return shown_;
    }

  private:
    mutable QMutex mutex_;
    QStringList shown_;
};

// ---- what a failing journey keeps --------------------------------------------------------------------

// What a program on the display prints, for the evidence of a failure. It runs while GoogleTest reports
// the failure and holds its lock, so it checks nothing through GoogleTest (as `onDisplay` does).
inline QString askDisplay(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(test::programEnvironment(SessionBus::keep, Display::keep));
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(test::waitLimit(10000))) {
        process.kill();
        process.waitForFinished(2000);
        return QStringLiteral("(%1 gave no answer)").arg(program);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Whether another client holds the pointer grabbed now (an open menu or popup, a drag, the window
// manager moving a window): a grab of our own is refused then, and let go at once when it is not.
inline QString pointerGrabState() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return QStringLiteral("unknown (no X connection)");
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_grab_pointer_reply_t* reply =
        xcb_grab_pointer_reply(connection,
                               xcb_grab_pointer(connection, 0, screen->root, 0, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                               nullptr);
    if (reply == nullptr) {
        return QStringLiteral("unknown (no answer)");
    }
    const int status = reply->status;
    free(reply);
    if (status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
        return QStringLiteral("free");
    }
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED ? QStringLiteral("held by another client")
           : status == XCB_GRAB_STATUS_FROZEN        ? QStringLiteral("frozen by another client's grab")
                                                     : QStringLiteral("refused (status %1)").arg(status);
}

// One window as the X server and the window manager see it: its name, kind, state, place and owner.
inline QString describeWindow(const QString& window) {
    const QString info = askDisplay(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    QStringList facts;
    for (const QString& line : info.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString fact = line.trimmed();
        for (const QLatin1String kept :
             {QLatin1String("xwininfo: Window id:"), QLatin1String("Absolute upper-left"),
              QLatin1String("Width:"), QLatin1String("Height:"), QLatin1String("Map State:"),
              QLatin1String("Override Redirect State:")}) {
            if (fact.startsWith(kept)) {
                facts << fact;
            }
        }
    }
    const QString properties =
        askDisplay(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS"), QStringLiteral("_NET_WM_PID"),
                    QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_STATE"),
                    QStringLiteral("WM_TRANSIENT_FOR"), QStringLiteral("WM_STATE"),
                    QStringLiteral("WM_HINTS"), QStringLiteral("_NET_FRAME_EXTENTS")});
    for (const QString& line : properties.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        facts << line.trimmed();
    }
    return facts.join(QStringLiteral("\n    "));
}

// Where the screen, the windows and the program stand at the moment a check failed, kept in `folder`:
// the screen (screen.png), the windows (windows.txt: the active one, the one with the keyboard, the
// pointer and the window under it, whether someone holds the pointer grabbed, the program's windows
// shown, and the stacking of every top-level) and the program's log so far (program.log).
inline void keepEvidence(const QString& folder, const QString& failure, qint64 programPid,
                         const QString& programLog) {
    QDir().mkpath(folder);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screen->grabWindow(0).toImage().save(folder + QStringLiteral("/screen.png"));
    }
    const auto xdotoolSays = [](const QStringList& arguments) {
        return askDisplay(QStringLiteral("xdotool"), arguments).trimmed();
    };
    const auto titleOf = [&](const QString& window) {
        return window.isEmpty() ? QString() : xdotoolSays({QStringLiteral("getwindowname"), window});
    };
    QString text = QStringLiteral("failure at %1: %2\n\n")
                       .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), failure);
    const QString active = xdotoolSays({QStringLiteral("getactivewindow")});
    text += QStringLiteral("active window (_NET_ACTIVE_WINDOW): %1 \"%2\"\n").arg(active, titleOf(active));
    const QString focus = xdotoolSays({QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
    text += QStringLiteral("keyboard focus: %1 \"%2\"\n").arg(focus, titleOf(focus));
    text += QStringLiteral("pointer: %1\n").arg(xdotoolSays({QStringLiteral("getmouselocation")}));
    text += QStringLiteral("pointer grab: %1\n\n").arg(pointerGrabState());
    if (programPid > 0) {
        const QStringList windows = xdotoolSays({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--pid"), QString::number(programPid)})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        text += QStringLiteral("the program's windows shown (%1):\n").arg(windows.size());
        for (const QString& each : windows) {
            const QString window = each.trimmed();
            text +=
                QStringLiteral("  %1 \"%2\"\n    %3\n").arg(window, titleOf(window), describeWindow(window));
        }
        // A window the program made but the screen does not show (an unmapped dialog still modal, a
        // popup not yet mapped) takes input from the others as well.
        QStringList hidden;
        for (const QString& each :
             xdotoolSays({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(programPid)})
                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString window = each.trimmed();
            if (!windows.contains(each) && !windows.contains(window)) {
                hidden << QStringLiteral("%1 \"%2\"").arg(window, titleOf(window));
            }
        }
        text += QStringLiteral("the program's windows not shown (%1): %2\n")
                    .arg(hidden.size())
                    .arg(hidden.join(QStringLiteral(", ")));
    } else {
        text += QStringLiteral("the program is not running\n");
    }
    if (!active.isEmpty()) {
        text += QStringLiteral("\nthe active window:\n    %1\n").arg(describeWindow(active));
    }
    text += QStringLiteral("\nthe window manager's windows, bottom to top: %1\n")
                .arg(askDisplay(QStringLiteral("xprop"),
                                {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
                         .trimmed());
    text += QStringLiteral(
                "\nevery top-level as xwininfo lists them (menus and popups are the unframed ones):\n%1")
                .arg(askDisplay(QStringLiteral("xwininfo"),
                                {QStringLiteral("-root"), QStringLiteral("-children")}));
    QFile windowsFile(folder + QStringLiteral("/windows.txt"));
    if (windowsFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        windowsFile.write(text.toUtf8());
    }
    QFile logFile(folder + QStringLiteral("/program.log"));
    if (logFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logFile.write(programLog.toUtf8());
    }
}

// ---- the program -------------------------------------------------------------------------------------

// One journey: a fresh home whose first run is over (so the launch shows the main window), the program
// started on the display, and the checks every journey ends with.
class Journey : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        watchForFailures();
        ASSERT_TRUE(test::finishFirstRunWithoutDisplay(kProgram));
    }

    void TearDown() override {
        if (program_) {
            if (program_->process().state() != QProcess::NotRunning) {
                program_->signal(SIGTERM);
                EXPECT_EQ(program_->finish(), 0) << program_->output().toStdString();
            }
            expectNoQtWarningOrDeadKey(program_->output());
        }
        if (fileManagerBus_) {
            fileManagerBus_->unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
            fileManagerBus_->unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
            QDBusConnection::disconnectFromBus(QStringLiteral("journey-file-manager"));
            fileManagerBus_.reset();
        }
        current_ = nullptr;
    }

    // A desktop's usual Pictures folder, there before the first run, which then watches it: called
    // before Journey::SetUp.
    void addPicturesFolder() {
        home_.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
        QDir(home_.path()).mkpath(QStringLiteral("Pictures"));
    }

    // A file manager of the journey's own on the session bus, which notes what it is asked to show
    // (`revealed`); it leaves the bus after the program has ended.
    void serveFileManager() {
        fileManagerBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("journey-file-manager")));
        ASSERT_TRUE(fileManagerBus_->isConnected());
        ASSERT_TRUE(fileManagerBus_->registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                                           &fileManager_));
        ASSERT_TRUE(fileManagerBus_->registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    // The addresses the file manager was asked to show; its calls are answered on this thread, here.
    QStringList revealed() const {
        QCoreApplication::processEvents();
        return fileManager_.shown();
    }

    // Starts the program as a user does and waits until its main window shows and it answers scripts.
    QString launch(const QStringList& arguments = {}) {
        program_ = std::make_unique<ProgramProcess>(kProgram, SessionBus::keep, arguments, Display::keep);
        QString window;
        waitFor([&] { return !(window = visibleWindow(kMainWindowTitle)).isEmpty(); });
        EXPECT_FALSE(window.isEmpty()) << program_->output().toStdString();
        EXPECT_EQ(script(QStringLiteral("Count"), {QStringLiteral("entries")}).exitCode, 0)
            << program_->output().toStdString();
        return window;
    }

    ProgramProcess& program() { return *program_; }
    QString output() { return program_ ? program_->output() : QString(); }

    // The main window in front with the keyboard, as after a click on it.
    void activate(const QString& window) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        EXPECT_TRUE(waitFor([&] { return activeWindow() == window; })) << activeWindow().toStdString();
    }

    FinishedProcess script(const QString& method, const QStringList& arguments) {
        return test::callScripting(method, arguments);
    }

    // A new file of the home, added as an editor would (its source keeps it whatever the rules say).
    QString addFile(const QString& name, const QByteArray& contents = QByteArrayLiteral("text")) {
        const QString path = home_.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        const FinishedProcess added =
            script(QStringLiteral("AddRecent"),
                   {QStringLiteral("['%1']").arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)),
                    QStringLiteral("{'source': <'Journey'>}")});
        EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
        return path;
    }

    // One property of each scripting element under `key` ("selectedEntries", "filters"), in order.
    QStringList elementValues(const QString& key, const QString& property) {
        const QString answer = script(QStringLiteral("Elements"), {key}).out;
        const QRegularExpression pattern(QStringLiteral("'%1': <'([^']*)'>").arg(property));
        QStringList values;
        for (auto match = pattern.globalMatch(answer); match.hasNext();) {
            values << match.next().captured(1);
        }
        return values;
    }

    // The paths of every selected row, as scripts see the selection, in the list's order.
    QStringList selectedPaths() {
        return elementValues(QStringLiteral("selectedEntries"), QStringLiteral("fullpath"));
    }

    // The path of the first selected row; empty with no selection.
    QString selectedPath() {
        const FinishedProcess answer = script(QStringLiteral("ElementAtIndex"),
                                              {QStringLiteral("selectedEntries"), QStringLiteral("0")});
        static const QRegularExpression fullpath(QStringLiteral(R"('fullpath': <'([^']*)'>)"));
        return fullpath.match(answer.out).captured(1);
    }

    // The stored items, newest first, as the JSON export gives them.
    QJsonArray entries() {
        const FinishedProcess answer = script(QStringLiteral("JSONEntries"), {QStringLiteral("0")});
        return QJsonDocument::fromJson(test::answerString(answer).toUtf8()).array();
    }

    // The exported item of a path; empty when the store has none.
    QJsonObject entry(const QString& path) {
        for (const QJsonValue& value : entries()) {
            if (value.toObject().value(QStringLiteral("fullpath")).toString() == path) {
                return value.toObject();
            }
        }
        return {};
    }

    // Waits until the list shows `count` rows: the items the scripting interface sees in the list.
    bool waitForListedCount(int count) {
        return waitFor([&] {
            (void)script(QStringLiteral("Refresh"), {});
            return test::answerString(script(QStringLiteral("Count"), {QStringLiteral("entries")}))
                       .isEmpty() &&
                   script(QStringLiteral("Count"), {QStringLiteral("entries")})
                       .out.contains(QStringLiteral("(uint32 %1,)").arg(count));
        });
    }

    // The program's visible windows now: its main window and dialogs, and the menus, popups and tips the
    // window manager does not frame (Qt marks each of its windows with the process id).
    QStringList programWindows() {
        QStringList windows =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(program().process().processId())})
                .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& window : windows) {
            window = window.trimmed();
        }
        return windows;
    }

    // A window of the program's that was not there before, once it shows; empty when none came.
    QString waitForNewWindow(const QStringList& before) {
        QString found;
        waitFor([&] {
            for (const QString& window : programWindows()) {
                if (!before.contains(window)) {
                    found = window;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Does what opens a menu or popup (a right click, the Menu key, a menu button) and waits until it
    // shows, so that the keys that follow reach it rather than the window under it; its window, or
    // empty when none came.
    QString openPopup(const std::function<void()>& action) {
        const QStringList before = programWindows();
        action();
        const QString popup = waitForNewWindow(before);
        EXPECT_FALSE(popup.isEmpty()) << "no menu or popup came; " << output().toStdString();
        return popup;
    }

    // Waits until the program's window (a menu picked from or dismissed) has gone.
    bool waitForClosed(const QString& window) {
        return waitFor([&] { return !programWindows().contains(window); });
    }

    // Waits until the program shows none of its windows but those of `windows` (a dialog and whatever
    // popups it had have gone).
    bool waitForClosedAllBut(const QStringList& windows, int timeoutMs = kWaitMilliseconds) {
        return waitFor(
            [&] {
                for (const QString& window : programWindows()) {
                    if (!windows.contains(window)) {
                        return false;
                    }
                }
                return true;
            },
            timeoutMs);
    }

    // Quits with SIGTERM, as the session's end does, and waits for the saved store.
    void quit() {
        program_->signal(SIGTERM);
        EXPECT_EQ(program_->finish(), 0) << program_->output().toStdString();
    }

    // One value of the store read back after a quit with the sqlite3 program: `query` against the file.
    QString storeQuery(const QString& query) {
        const QString store =
            QDir(platform::Paths::dataDirectory()).filePath(QStringLiteral("Quenbrook-v4.db"));
        return test::runToEnd(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), store, query})
            .out.trimmed();
    }

    // A journey fails on any warning of Qt's own (a widget misused, a window system call refused) and on
    // a key that two shortcuts of one window claim, whatever else it checked.
    static void expectNoQtWarningOrDeadKey(const QString& output) {
        static const QRegularExpression qtLine(QStringLiteral(R"(\] \[qt(\.[a-z.]+)?\] )"));
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            EXPECT_FALSE(line.contains(QLatin1String("[Keys] ambiguous shortcut"))) << line.toStdString();
            EXPECT_FALSE(qtLine.match(line).hasMatch()) << line.toStdString();
        }
    }

    test::TempHome home_;
    std::unique_ptr<ProgramProcess> program_;

    // Makes this journey the one whose failures keep their evidence (the listener that calls
    // `keepEvidenceOf` is added to GoogleTest's once); a journey's SetUp of its own calls it first.
    // Called by SetUp, outside GoogleTest's report of a failure (which holds its lock).
    void watchForFailures();

  private:
    friend class EvidenceOnFailure;

    // Keeps the evidence of one failed check in a folder of its own, named in the output: the first few
    // of a journey's failures (those after them mostly follow from the first).
    void keepEvidenceOf(const ::testing::TestPartResult& result) {
        if (keepingEvidence_ || evidenceKept_ >= kEvidencePerJourney) {
            return;
        }
        keepingEvidence_ = true;
        ++evidenceKept_;
        const QString folder =
            QStringLiteral(QB_SCREENSHOT_DIR "/journeys/failed/%1-%2-%3")
                .arg(caseName_, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                .arg(evidenceKept_);
        const QString where =
            QStringLiteral("%1:%2")
                .arg(QFileInfo(QString::fromUtf8(result.file_name() ? result.file_name() : "")).fileName())
                .arg(result.line_number());
        const bool running = program_ && program_->process().state() != QProcess::NotRunning;
        // What the program wrote since the test last read its output is still in the pipe.
        for (int read = 0; running && read < 20 && program_->process().waitForReadyRead(50); ++read) {
        }
        keepEvidence(folder, where + QLatin1Char('\n') + QString::fromUtf8(result.message()).left(4000),
                     running ? program_->process().processId() : 0, output());
        std::cout << "[ evidence ] of the failure at " << where.toStdString() << ": " << folder.toStdString()
                  << std::endl;
        keepingEvidence_ = false;
    }

    static constexpr int kEvidencePerJourney = 3;
    static inline Journey* current_ = nullptr;
    QString caseName_;
    int evidenceKept_ = 0;
    bool keepingEvidence_ = false;
    FileManagerRecorder fileManager_;
    std::unique_ptr<QDBusConnection> fileManagerBus_;
};

// Hands each failed check of the running journey to it, at the moment it fails, while the screen and
// the program still show why.
class EvidenceOnFailure : public ::testing::EmptyTestEventListener {
  public:
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed() && Journey::current_ != nullptr) {
            Journey::current_->keepEvidenceOf(result);
        }
    }
};

inline void Journey::watchForFailures() {
    static const bool added = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new EvidenceOnFailure);
        return true;
    }();
    (void)added;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    caseName_ = info ? QStringLiteral("%1.%2").arg(QString::fromUtf8(info->test_suite_name()),
                                                   QString::fromUtf8(info->name()))
                     : QStringLiteral("journey");
    current_ = this;
}

}  // namespace quenbrook::journey
