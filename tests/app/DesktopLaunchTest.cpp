// The running program on the test's X display and session bus (x11 label): the alerts a user answers
// and the application switches it notices. Driven with xdotool, as a user at the keyboard would.
#include "ProgramProcess.h"
#include "TestPaths.h"

#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalHTTPServer.h"
#include "model/QBStoreMigration.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/StartAtLoginController.h"

#include "TempHome.h"
#include "kit/SettingKeys.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>

#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

using namespace quenbrook;
using quenbrook::test::FinishedProcess;
using quenbrook::test::localAPIPort;
using quenbrook::test::ProgramProcess;
using quenbrook::test::runToEnd;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;

namespace {

const QString kProgram = QStringLiteral(QB_QUENBROOK_EXECUTABLE);

FinishedProcess xdotool(const QStringList& arguments) {
    return runToEnd(QStringLiteral("xdotool"), arguments, SessionBus::keep, {}, test::Display::keep);
}

// The X window id of the first window titled exactly `title`, or empty when none shows in time.
QString waitForWindowTitled(const QString& title, int timeoutMs = 20000) {
    QString id;
    quenbrook::test::pollUntil(
        [&] {
            const FinishedProcess found =
                xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^%1$").arg(title)});
            id = found.out.section(QLatin1Char('\n'), 0, 0).trimmed();
            return !id.isEmpty();
        },
        timeoutMs);
    return id;
}

bool waitForNoWindowTitled(const QString& title, int timeoutMs = 20000) {
    return quenbrook::test::pollUntil(
        [&] {
            const FinishedProcess found =
                xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^%1$").arg(title)});
            return found.out.trimmed().isEmpty();
        },
        timeoutMs);
}

// The visible windows titled exactly `title`.
QStringList windowsTitled(const QString& title) {
    const FinishedProcess found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
    return found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Another connection to the program's store holding its write lock, as a second program writing to the
// same file would: every save of the program fails with "database is locked" while it is held.
class StoreWriteLock {
  public:
    explicit StoreWriteLock(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK) {
            held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~StoreWriteLock() {
        if (held_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db_);
    }
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;
    bool held() const { return held_; }

  private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// Whether the store's files hold the text anywhere.
bool storeHolds(const QString& storePath, const QByteArray& text) {
    for (const QString& path : {storePath, storePath + QStringLiteral("-wal")}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            return true;
        }
    }
    return false;
}

class DesktopLaunch : public ::testing::Test {
  protected:
    // A store past its first run: these tests are about the desktop, not the onboarding sheet.
    void SetUp() override { ASSERT_TRUE(quenbrook::test::finishFirstRunWithoutDisplay(kProgram)); }

    // A new file in the home folder, added over D-Bus as a terminal would.
    void addNewFileOverDBus(const QString& name) {
        const QString path = home.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
        file.close();
        const FinishedProcess added = quenbrook::test::callScripting(
            QStringLiteral("AddRecent"),
            {QStringLiteral("['%1']").arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)),
             QStringLiteral("{'source': <'Term'>}")});
        ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    }

    static QJsonObject post(int port, const QString& path, const QByteArray& body,
                            const QString& token = {}) {
        QStringList arguments{"-s",
                              "-H",
                              "X-Quenbrook-Protocol-Version: 1",
                              "-H",
                              "X-Quenbrook-Client-Type: browser-extension",
                              "-H",
                              "X-Quenbrook-Client-Name: Page Saver",
                              "-H",
                              "Content-Type: application/json"};
        if (!token.isEmpty()) {
            arguments << "-H"
                      << "Authorization: Bearer " + token;
        }
        arguments << "-d" << QString::fromUtf8(body)
                  << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
        return QJsonDocument::fromJson(runToEnd(QStringLiteral("curl"), arguments).out.toUtf8()).object();
    }

    static QJsonObject get(int port, const QString& path) {
        return QJsonDocument::fromJson(
                   runToEnd(QStringLiteral("curl"),
                            {"-s", QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)})
                       .out.toUtf8())
            .object();
    }

    // Whether the local API answers its ping within 15 s.
    static bool pingAnswered(int port) {
        return quenbrook::test::pollUntil(
            [port] {
                const QJsonDocument answer = QJsonDocument::fromJson(
                    runToEnd(QStringLiteral("curl"),
                             {"-s", "-H", "X-Quenbrook-Protocol-Version: 1", "-H",
                              "X-Quenbrook-Client-Type: browser-extension", "-H",
                              "X-Quenbrook-Client-Name: Page Saver",
                              QStringLiteral("http://127.0.0.1:%1/v1/ping").arg(port)})
                        .out.toUtf8());
                return answer.object().value(QStringLiteral("app")).toString() == QLatin1String("Quenbrook");
            },
            15000, 200);
    }

    // Polls the pairing until it is no longer pending.
    static QJsonObject decidedPairing(int port, const QString& id) {
        QJsonObject status;
        quenbrook::test::pollUntil(
            [&] {
                // An answer without a status (the request itself failed, as curl can on a loaded
                // machine) is asked again.
                status = get(port, QStringLiteral("/v1/pairings/") + id);
                const QString state = status.value(QStringLiteral("status")).toString();
                return !state.isEmpty() && state != QLatin1String("pending_approval") &&
                       state != QLatin1String("pending");
            },
            15000, 200);
        return status;
    }

    static QString requestPairing(int port) {
        const QJsonObject answer =
            post(port, QStringLiteral("/v1/pairings"),
                 R"({"sourceApp":"Firefox","clientName":"Page Saver","clientType":"browser-extension"})");
        return answer.value(QStringLiteral("pairingId")).toString();
    }

    TempHome home;
};

// A pairing request makes the running program ask in an alert on the desktop. Return answers with the
// default button, Deny; "Allow Once" chosen with the keyboard gives the client its token, the token
// adds a page, and nothing of the token reaches the settings. The alert as shown is saved as
// pairing-alert.png in the build folder.
TEST_F(DesktopLaunch, APairingIsAskedInAnAlertAndAnsweredWithTheKeyboard) {
    // Started as at login: the main window stays hidden, so the one window titled "Quenbrook" is the
    // alert.
    ProgramProcess program(kProgram, SessionBus::keep,
                           {QString(StartAtLoginController::kLoginLaunchArgument)}, test::Display::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    const int port = localAPIPort();
    ASSERT_NE(port, 0) << program.output().toStdString();
    const QString alertTitle = QStringLiteral("Quenbrook");

    const QString denied = requestPairing(port);
    ASSERT_FALSE(denied.isEmpty()) << program.output().toStdString();
    QString alert = waitForWindowTitled(alertTitle);
    ASSERT_FALSE(alert.isEmpty()) << program.output().toStdString();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    const QJsonObject deniedStatus = decidedPairing(port, denied);
    EXPECT_EQ(deniedStatus.value(QStringLiteral("status")).toString(), QStringLiteral("denied"))
        << QJsonDocument(deniedStatus).toJson().toStdString() << program.output().toStdString();
    ASSERT_TRUE(waitForNoWindowTitled(alertTitle)) << program.output().toStdString();

    const QString allowed = requestPairing(port);
    ASSERT_FALSE(allowed.isEmpty());
    alert = waitForWindowTitled(alertTitle);
    ASSERT_FALSE(alert.isEmpty()) << program.output().toStdString();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
    // Deny has the focus; two steps back along the buttons is "Allow Once".
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
             QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")});
    // What the user sees, kept beside the build for a look; no event says the repaint is on the screen.
    QTest::qWait(300);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screen->grabWindow(static_cast<WId>(alert.toULongLong()))
            .save(QStringLiteral(QB_BUILD_DIR "/pairing-alert.png"));
    }
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    const QJsonObject approved = decidedPairing(port, allowed);
    ASSERT_EQ(approved.value(QStringLiteral("status")).toString(), QStringLiteral("approved"))
        << QJsonDocument(approved).toJson().toStdString();
    const QString token = approved.value(QStringLiteral("token")).toString();
    ASSERT_TRUE(token.startsWith(QLatin1String(LocalAPIAuthManager::kTokenPrefix)));

    const QJsonObject added = post(port, QStringLiteral("/v1/urls"),
                                   R"({"url":"https://example.org/paired","title":"Paired page"})", token);
    EXPECT_TRUE(added.value(QStringLiteral("success")).toBool())
        << QJsonDocument(added).toJson().toStdString();
    const auto exported = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("5")}, [](const auto& answer) {
            return quenbrook::test::answerString(answer).contains(QStringLiteral("example.org\\/paired"));
        });
    EXPECT_TRUE(quenbrook::test::answerString(exported).contains(QStringLiteral("example.org\\/paired")));

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    QFile settings(platform::Paths::configDirectory() + QStringLiteral("/Settings.cbor"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    // An "Allow Once" token lives in memory only; nothing of the token itself is ever written.
    EXPECT_FALSE(stored.contains(token.toUtf8()));
    EXPECT_FALSE(stored.contains(token.mid(LocalAPIAuthManager::kTokenPrefix.size()).toUtf8()));
    // An issued token marks its browser's extension connected.
    EXPECT_TRUE(program.output().contains(QStringLiteral("Extension Connected")) ||
                stored.contains("BrowserExtensionSuggestion.ConnectedBrowsers"));
}

// Switching to a browser's window on the desktop is counted toward the extension suggestion: the
// browser is known by its desktop entry, the window by its class.
TEST_F(DesktopLaunch, SwitchesToABrowserWindowReachTheSuggestionCount) {
    const QString applications = platform::Paths::dataHome() + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    for (const auto& [id, windowClass] :
         {std::pair{"firefox.desktop", "firefox"}, std::pair{"org.example.Notes.desktop", "examplenotes"}}) {
        QFile entry(applications + QLatin1Char('/') + QString::fromLatin1(id));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + windowClass +
                    "\nExec=/bin/false\nStartupWMClass=" + windowClass + "\n");
    }

    ProgramProcess program(kProgram, SessionBus::keep, {}, test::Display::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();

    // Two windows of this test, dressed as the browser and as a notes program.
    QWidget browser;
    QWidget notes;
    browser.setWindowTitle(QStringLiteral("Browser window"));
    notes.setWindowTitle(QStringLiteral("Notes window"));
    browser.show();
    notes.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notes));
    const QString browserId = QString::number(browser.winId());
    const QString notesId = QString::number(notes.winId());
    xdotool({"set_window", "--classname", "firefox", "--class", "firefox", browserId});
    xdotool({"set_window", "--classname", "examplenotes", "--class", "examplenotes", notesId});

    for (int i = 1; i <= 3; ++i) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), notesId});
        // The program sees the notes window come forward on its own time and says nothing of it: a
        // pause, so that the browser's turn is a switch from another program.
        QTest::qWait(100);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), browserId});
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("switch to Firefox counted: %1 of 5").arg(i), 15000))
            << program.output().toStdString();
    }

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// A save that fails while quitting asks the user on the desktop. "Cancel" (Escape) keeps the program
// running; asked again, "Quit anyway" (Return, the default) ends it, and the unsaved add is lost as the
// question says. The question as shown is saved as quit-unsaved-question.png in the build folder.
TEST_F(DesktopLaunch, AFailedSaveAtQuitAsksWhetherToQuitAnyway) {
    // Started as at login: the main window stays hidden, so the windows titled "Quenbrook" are the alerts.
    // The test display has no tray: its notice, also titled "Quenbrook", would come 3 s after the launch
    // and could be taken for the question.
    platform::UserDefaults settings(platform::Paths::configDirectory() + QStringLiteral("/Settings.cbor"));
    settings.setValue(QStringLiteral("SuppressOcclusionAlert"), true);
    ASSERT_TRUE(settings.lastWriteSucceeded());
    ProgramProcess program(kProgram, SessionBus::keep,
                           {QString(StartAtLoginController::kLoginLaunchArgument)}, test::Display::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    const QString title = QStringLiteral("Quenbrook");
    const QString store =
        platform::Paths::dataDirectory() + QLatin1Char('/') + QString(QBStoreMigration::kStoreFileName);
    const int port = localAPIPort();
    ASSERT_NE(port, 0) << program.output().toStdString();
    ASSERT_TRUE(pingAnswered(port)) << program.output().toStdString();
    StoreWriteLock lock(store);
    ASSERT_TRUE(lock.held());

    ASSERT_NO_FATAL_FAILURE(addNewFileOverDBus(QStringLiteral("unsaved-at-quit.txt")));

    // The question, once the save failed: the newest window titled "Quenbrook", the active one.
    const auto question = [&](int attempt) -> QString {
        if (!program.waitForOutputCount(QStringLiteral("Error saving Core Data"), attempt)) {
            return {};
        }
        QString active;
        const bool asked = quenbrook::test::pollUntil(
            [&] {
                const QStringList windows = windowsTitled(title);
                active = xdotool({QStringLiteral("getactivewindow")}).out.trimmed();
                return windows.size() >= 2 && windows.contains(active);
            },
            20000);
        return asked ? active : QString();
    };

    program.signal(SIGTERM);
    QString asked = question(1);
    ASSERT_FALSE(asked.isEmpty()) << program.output().toStdString();
    QTest::qWait(300);  // no event says the question is drawn on the screen
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screen->grabWindow(static_cast<WId>(asked.toULongLong()))
            .save(QStringLiteral(QB_BUILD_DIR "/quit-unsaved-question.png"));
    }
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), asked});
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] quitting cancelled")))
        << program.output().toStdString();
    EXPECT_TRUE(program.isRunning());
    // The quit stopped the local API before it saved; the program kept running serves it again.
    EXPECT_TRUE(pingAnswered(localAPIPort())) << program.output().toStdString();

    // The error shown before the question stays for the user to read; closed here so that the next
    // question is the only box asking.
    for (const QString& window : windowsTitled(title)) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }
    ASSERT_TRUE(waitForNoWindowTitled(title)) << program.output().toStdString();

    program.signal(SIGTERM);
    asked = question(2);
    ASSERT_FALSE(asked.isEmpty()) << program.output().toStdString();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), asked});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    EXPECT_FALSE(storeHolds(store, QByteArrayLiteral("unsaved-at-quit.txt")));
}

// The program's data folder on a file system that fills up while it runs (a small tmpfs of its own, in
// a user and mount namespace): the first save that fails for the full disk is told in an alert, the
// saves failing after it for the same reason are not, and with space again the quit saves and ends.
TEST_F(DesktopLaunch, ASaveFailingForAFullDiskIsToldOnce) {
    platform::UserDefaults settings(platform::Paths::configDirectory() + QStringLiteral("/Settings.cbor"));
    settings.setValue(QStringLiteral("SuppressOcclusionAlert"), true);
    ASSERT_TRUE(settings.lastWriteSucceeded());
    const QString data = platform::Paths::dataDirectory();
    // The store of the first run goes onto the small file system mounted over its folder.
    const QString mountOverData = QStringLiteral(
        "d=\"$1\"; shift; cp -a \"$d\" \"$d.first-run\" && mount -t tmpfs -o size=4m tmpfs \"$d\" && "
        "cp -a \"$d.first-run/.\" \"$d\" && exec \"$@\"");
    ProgramProcess program(QStringLiteral("unshare"), SessionBus::keep,
                           {QStringLiteral("-rm"), QStringLiteral("--"), QStringLiteral("sh"),
                            QStringLiteral("-c"), mountOverData, QStringLiteral("sh"), data, kProgram,
                            QString(StartAtLoginController::kLoginLaunchArgument)},
                           test::Display::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();

    // Filled from outside, through the program's own view of the file system.
    const QByteArray filler = QFile::encodeName(
        QStringLiteral("/proc/%1/root%2/filler").arg(program.process().processId()).arg(data));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const QByteArray block(64 * 1024, 'x');
    int lastError = 0;
    while (lastError == 0) {
        if (::write(fd, block.constData(), size_t(block.size())) < 0) {
            lastError = errno;
        }
    }
    ::close(fd);
    ASSERT_EQ(lastError, ENOSPC) << std::strerror(lastError);

    // Files added until a save meets the full disk (one may still fit in what the store had free).
    const QString told = QStringLiteral("[Store] Changes cannot be saved to");
    for (int i = 0; i < 20 && !program.output().contains(told); ++i) {
        ASSERT_NO_FATAL_FAILURE(addNewFileOverDBus(QStringLiteral("full-disk-%1.txt").arg(i)));
        program.waitForOutput(told, 2000);
    }
    ASSERT_TRUE(program.output().contains(told)) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("the disk is full")))
        << program.output().toStdString();
    ASSERT_FALSE(waitForWindowTitled(QStringLiteral("Quenbrook")).isEmpty())
        << program.output().toStdString();

    // Two more failing saves: logged as codes, no second alert.
    const qsizetype failures = program.output().count(QStringLiteral("[Store] operationFailed"));
    ASSERT_NO_FATAL_FAILURE(addNewFileOverDBus(QStringLiteral("full-disk-again-1.txt")));
    ASSERT_NO_FATAL_FAILURE(addNewFileOverDBus(QStringLiteral("full-disk-again-2.txt")));
    EXPECT_TRUE(program.waitForOutputCount(QStringLiteral("[Store] operationFailed"), failures + 2))
        << program.output().toStdString();
    EXPECT_EQ(program.output().count(told), 1) << program.output().toStdString();
    EXPECT_EQ(windowsTitled(QStringLiteral("Quenbrook")).size(), 1);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QStringList alerts = windowsTitled(QStringLiteral("Quenbrook"));
        if (!alerts.isEmpty()) {
            screen->grabWindow(static_cast<WId>(alerts.first().trimmed().toULongLong()))
                .save(QStringLiteral(QB_BUILD_DIR "/full-disk-alert.png"));
        }
    }

    // Space again: the quit saves what was added and ends normally.
    ASSERT_EQ(::unlink(filler.constData()), 0) << std::strerror(errno);
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// Ctrl+Q quits the program with its window shown, also when the warning about the missing tray (there
// is none on the test's display) came up over the window and has the keyboard: the program ends with 0
// and what was added is in the store.
TEST_F(DesktopLaunch, CtrlQQuitsWithTheWindowShownAndTheStoreSaved) {
    ProgramProcess program(kProgram, SessionBus::keep, {}, test::Display::keep);
    const QString title = QStringLiteral("Quenbrook");
    const QString window = waitForWindowTitled(title);
    ASSERT_FALSE(window.isEmpty()) << program.output().toStdString();

    ASSERT_NO_FATAL_FAILURE(addNewFileOverDBus(QStringLiteral("kept-at-ctrl-q.txt")));

    // The warning: a second window titled "Quenbrook", the active one, the main window still shown.
    QString warning;
    quenbrook::test::pollUntil(
        [&] {
            const QStringList windows = windowsTitled(title);
            const QString active = xdotool({QStringLiteral("getactivewindow")}).out.trimmed();
            if (windows.size() >= 2 && windows.contains(window) && active != window &&
                windows.contains(active)) {
                warning = active;
            }
            return !warning.isEmpty();
        },
        20000);
    ASSERT_FALSE(warning.isEmpty()) << program.output().toStdString();

    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    const QString store =
        platform::Paths::dataDirectory() + QLatin1Char('/') + QString(QBStoreMigration::kStoreFileName);
    EXPECT_TRUE(storeHolds(store, QByteArrayLiteral("kept-at-ctrl-q.txt")));
}

// The main window shows the program's own icon and carries the class its desktop entry names in
// StartupWMClass, so docks and task switchers put the running program under its launcher.
TEST_F(DesktopLaunch, TheWindowCarriesTheProgramsIconAndTheClassItsLauncherNames) {
    ProgramProcess program(kProgram, SessionBus::keep, {}, test::Display::keep);
    const QString window = waitForWindowTitled(QStringLiteral("Quenbrook"));
    ASSERT_FALSE(window.isEmpty()) << program.output().toStdString();

    QFile entry(
        QStringLiteral(QB_TEST_DATA_DIR "/../../resources/desktop/com.zellmoor.Quenbrook.desktop.in"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QString windowClass;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("StartupWMClass="))) {
            windowClass = line.section(QLatin1Char('='), 1);
        }
    }
    ASSERT_FALSE(windowClass.isEmpty());

    const FinishedProcess properties =
        runToEnd(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")},
                 SessionBus::keep, {}, test::Display::keep);
    EXPECT_EQ(properties.out.trimmed(),
              QStringLiteral("WM_CLASS(STRING) = \"quenbrook\", \"%1\"").arg(windowClass));
    const FinishedProcess icon =
        runToEnd(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), window, QStringLiteral("-notype"), QStringLiteral("_NET_WM_ICON")},
                 SessionBus::keep, {}, test::Display::keep);
    EXPECT_TRUE(icon.out.contains(QStringLiteral("Icon (16 x 16)"))) << icon.out.left(200).toStdString();
    EXPECT_TRUE(icon.out.contains(QStringLiteral("Icon (32 x 32)"))) << icon.out.left(200).toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// Ctrl+, with the window shown, the product menu never opened, opens the settings window.
TEST_F(DesktopLaunch, CtrlCommaOpensTheSettingsWindow) {
    ProgramProcess program(kProgram, SessionBus::keep, {}, test::Display::keep);
    const QString window = waitForWindowTitled(QStringLiteral("Quenbrook"));
    ASSERT_FALSE(window.isEmpty()) << program.output().toStdString();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+comma")});
    EXPECT_FALSE(waitForWindowTitled(QStringLiteral("Quenbrook Settings")).isEmpty())
        << program.output().toStdString();
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

}  // namespace
