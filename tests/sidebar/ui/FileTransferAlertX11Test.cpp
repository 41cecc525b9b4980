// The transfer's windows on a real display: asked while another program is active (as after a drop
// from a file manager), the conflict box and the progress window must become the active window and
// stand above the floating main window.
#include "TestPaths.h"
#include "platform/desktop/WindowHints.h"
#include "sidebar/ui/FileTransferAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quenbrook {
namespace {

using platform::WindowHints;
constexpr int kWaitMs = 10000;

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

quint64 activeWindow() {
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}

// The managed windows bottom to top, as the window manager stacks them.
QList<quint64> stacking() {
    const QString line =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<quint64> ids;
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    for (const QString& part : line.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ids.append(part.trimmed().toULongLong(nullptr, 16));
    }
    return ids;
}

// The top-level X window the window manager manages for a Qt window (its own id under openbox).
quint64 idOf(QWidget* window) {
    return quint64(window->winId());
}

// A floating main window, shown and exposed, for our boxes and windows to open over.
class FileTransferAlertX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        mainWindow.setWindowTitle(QStringLiteral("main window"));
        mainWindow.setGeometry(80, 80, 420, 320);
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow, kWaitMs));
        ASSERT_TRUE(WindowHints::setFloating(quint32(mainWindow.winId()), true));
    }
    // Another program's window ("drop target"), as the file manager is while the user drops.
    static bool startOtherProgram(QProcess& other) {
        QByteArray output;
        QObject::connect(&other, &QProcess::readyReadStandardOutput,
                         [&] { output += other.readAllStandardOutput(); });
        other.start(QStringLiteral(QB_DROP_TARGET_HELPER), {QStringLiteral("600"), QStringLiteral("100")});
        const bool ready = QTest::qWaitFor([&] { return output.contains("ready"); }, kWaitMs);
        QObject::disconnect(&other, &QProcess::readyReadStandardOutput, nullptr, nullptr);
        return ready;
    }
    QWidget mainWindow;
};

TEST_F(FileTransferAlertX11, ConflictBoxIsActiveAndAboveTheFloatingMainWindow) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return WindowHints::netWmState(quint32(mainWindow.winId())).contains("_NET_WM_STATE_ABOVE"); },
        kWaitMs));

    // Another program becomes active, as the file manager is while the user drops.
    QProcess other;
    ASSERT_TRUE(startOtherProgram(other));
    const QString otherId =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^drop target$")})
            .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(otherId.isEmpty());
    // The user worked in our window first, then clicked the other program: our last user time is
    // older than the other program's, which is what a window manager's focus-stealing rule looks at.
    const auto clickAt = [](const QPoint& point) {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
             QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
    };
    clickAt(mainWindow.geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == idOf(&mainWindow); }, kWaitMs));
    QTest::qWait(50);  // the second click gets a later X server time than the first
    clickAt(QPoint(750, 250));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == otherId.toULongLong(); }, kWaitMs));

    bool boxActive = false;
    bool boxAboveMain = false;
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        const quint64 boxId = idOf(box);
        boxActive = activeWindow() == boxId;
        const QList<quint64> order = stacking();
        boxAboveMain = order.contains(boxId) && order.indexOf(boxId) > order.indexOf(idOf(&mainWindow));
        if (!(boxActive && boxAboveMain) && poll->property("rounds").toInt() < 250) {
            poll->setProperty("rounds", poll->property("rounds").toInt() + 1);
            return;
        }
        poll->stop();
        poll->deleteLater();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    poll->start();

    const FileTransferResolution answer = FileTransferAlertPresenter([this]() -> QWidget* {
                                              return &mainWindow;
                                          }).presentConflict({QStringLiteral("report.pdf")}, true, true);
    EXPECT_TRUE(boxActive);
    EXPECT_TRUE(boxAboveMain);
    EXPECT_EQ(answer, FileTransferResolution::stop);
    other.kill();
    other.waitForFinished();
}

// The progress window, twice in a row while another program is active: each time it opens over the
// main window, active and above it; Escape pressed on the display stops the transfer, and the main
// window has the keys once the progress window is gone.
TEST_F(FileTransferAlertX11, ProgressWindowsAreActiveOverTheMainWindowAndEscapeStops) {
    QProcess other;
    ASSERT_TRUE(startOtherProgram(other));
    const quint64 otherId =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^drop target$")})
            .section(QLatin1Char('\n'), 0, 0)
            .toULongLong();
    ASSERT_NE(otherId, 0u);

    FileTransferAlertPresenter presenter([this]() -> QWidget* { return &mainWindow; });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("750"),
                                        QStringLiteral("250"), QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == otherId; }, kWaitMs));

        bool stopped = false;
        std::unique_ptr<FileTransferProgress> progress =
            presenter.presentProgress(true, [&stopped] { stopped = true; });
        ASSERT_TRUE(progress);
        progress->update(1 << 20, 4 << 20, QStringLiteral("Backup.img"));
        QPointer<QProgressDialog> dialog;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* shown = qobject_cast<QProgressDialog*>(widget); shown && shown->isVisible()) {
                        dialog = shown;
                    }
                }
                if (!dialog || activeWindow() != idOf(dialog)) {
                    return false;
                }
                const QList<quint64> order = stacking();
                return order.indexOf(idOf(dialog)) > order.indexOf(idOf(&mainWindow));
            },
            kWaitMs));
        EXPECT_TRUE(mainWindow.frameGeometry().contains(dialog->frameGeometry().center()))
            << "over the main window";

        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return stopped; }, kWaitMs));
        // Closed while it has the keys, it hands them back to the main window.
        progress.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == idOf(&mainWindow); }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, kWaitMs));
    }
    other.kill();
    other.waitForFinished();
}

}  // namespace
}  // namespace quenbrook
