#include "TestPaths.h"
#include "platform/desktop/ActiveApplication.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using quenbrook::platform::ActiveApplication;

namespace {

bool activate(const QString& windowId) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), windowId}) == 0;
}

// The other program's window, ours, and the other's again: the application stays the other one
// throughout, and going to ours and back are two switches (going back to a browser from our window
// is a switch to it).
TEST(ActiveApplicationX11Test, ReportsTheActiveWindowsEntryAndNeverOurOwn) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X11 display";
    }
    quenbrook::test::TempHome home;
    const QString apps = home.filePath(".local/share/applications");
    ASSERT_TRUE(QDir().mkpath(apps));
    QFile entry(apps + QStringLiteral("/org.example.Fixture.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(
        "[Desktop Entry]\nType=Application\nName=Fixture\nExec=fixture\nStartupWMClass=QbFixtureClass\n");
    entry.close();

    QProcess other;
    other.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("x11-window"), QStringLiteral("qbfixture"),
                                                 QStringLiteral("QbFixtureClass")});
    ASSERT_TRUE(other.waitForReadyRead(10000));
    const QString windowId = QString::fromLatin1(other.readLine().trimmed());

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

    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(10000));
}

}  // namespace
