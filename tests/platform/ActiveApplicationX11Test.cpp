#include "TestPaths.h"
#include "platform/desktop/ActiveApplication.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using quenbrook::platform::ActiveApplication;

namespace {

bool activate(const QString& windowId) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), windowId}) == 0;
}

// Another program's window, named by a desktop entry of the test's home.
class ActiveApplicationX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        home = std::make_unique<quenbrook::test::TempHome>();
        const QString apps = home->filePath(".local/share/applications");
        ASSERT_TRUE(QDir().mkpath(apps));
        QFile entry(apps + QStringLiteral("/org.example.Fixture.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(
            "[Desktop Entry]\nType=Application\nName=Fixture\nExec=fixture\nStartupWMClass=QbFixtureClass\n");
        entry.close();
        other.start(
            QStringLiteral(QB_TEST_HELPER),
            {QStringLiteral("x11-window"), QStringLiteral("qbfixture"), QStringLiteral("QbFixtureClass")});
        ASSERT_TRUE(other.waitForReadyRead(10000));
        windowId = QString::fromLatin1(other.readLine().trimmed());
    }
    void TearDown() override {
        if (other.state() != QProcess::NotRunning) {
            other.closeWriteChannel();
            EXPECT_TRUE(other.waitForFinished(10000));
        }
    }

    std::unique_ptr<quenbrook::test::TempHome> home;
    QProcess other;
    QString windowId;
};

// The other program's window, ours, and the other's again: the application stays the other one
// throughout, and going to ours and back are two switches (going back to a browser from our window
// is a switch to it).
TEST_F(ActiveApplicationX11Test, ReportsTheActiveWindowsEntryAndNeverOurOwn) {
    ActiveApplication active;
    QList<std::pair<QString, bool>> switches;
    QObject::connect(&active, &ActiveApplication::activated, [&](const QString& id, bool own) {
        // The window manager may leave no window active for a moment in between.
        if (own || !id.isEmpty()) {
            switches.append({id, own});
        }
    });
    ASSERT_TRUE(activate(windowId));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return active.applicationID() == QStringLiteral("org.example.Fixture.desktop"); }, 10000))
        << active.applicationID().toStdString();

    switches.clear();
    QWidget own;
    own.setWindowTitle(QStringLiteral("own window"));
    own.resize(200, 100);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    ASSERT_TRUE(activate(QString::number(own.winId())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return active.activeWindowIsOwn(); }, 10000));
    EXPECT_EQ(active.applicationID(), QStringLiteral("org.example.Fixture.desktop"));

    ASSERT_TRUE(activate(windowId));
    EXPECT_TRUE(QTest::qWaitFor([&] { return switches.size() >= 2; }, 10000)) << switches.size();
    const std::pair<QString, bool> fixture{QStringLiteral("org.example.Fixture.desktop"), false};
    const std::pair<QString, bool> ours{QString(), true};
    EXPECT_EQ(switches, (QList<std::pair<QString, bool>>{ours, fixture}));
}

// Sets the root's active window as a window manager does, and waits until the server took it.
void setActiveWindow(xcb_window_t window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QByteArray name("_NET_ACTIVE_WINDOW");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32, 1, &window);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The window manager names no window for a moment while the focus moves from one window to the next:
// that None is passed over and the application stays; a None that lasts empties it.
TEST_F(ActiveApplicationX11Test, ANoneBetweenTwoWindowsIsPassedOverAndALastingOneCounts) {
    ActiveApplication active;
    setActiveWindow(windowId.toUInt());
    active.refresh();
    ASSERT_EQ(active.applicationID(), QStringLiteral("org.example.Fixture.desktop"));

    QSignalSpy changed(&active, &ActiveApplication::changed);
    setActiveWindow(XCB_WINDOW_NONE);
    active.refresh();
    setActiveWindow(windowId.toUInt());
    active.refresh();
    QTest::qWait(ActiveApplication::kPassingNoneMilliseconds + 100);
    EXPECT_EQ(active.applicationID(), QStringLiteral("org.example.Fixture.desktop"));
    EXPECT_TRUE(changed.isEmpty()) << changed.size();

    setActiveWindow(XCB_WINDOW_NONE);
    active.refresh();
    EXPECT_EQ(active.applicationID(), QStringLiteral("org.example.Fixture.desktop")) << "not at once";
    EXPECT_TRUE(QTest::qWaitFor([&] { return active.applicationID().isEmpty(); }, 10000));
    EXPECT_EQ(changed.size(), 1);
}

}  // namespace
