// The favorites panel on a real display (Xvfb with openbox), driven by xdotool: files dragged from
// another program onto a folder favorite, and a favorite dragged out onto that program.
#include "CaseNames.h"
#include "FavoritesViewHarness.h"
#include "TestPaths.h"
#include "platform/desktop/WindowHints.h"
#include "sidebar/FileTransferPresenting.h"
#include "sidebar/ui/FileTransferAlertPresenter.h"

#include <QLayout>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

// Upper limit in milliseconds for the waits on processes and on drag results. QTest::qWaitFor
// returns as soon as its condition holds, so only a failing wait takes this long.
constexpr int kWaitMs = 15000;

// Pairs the panel in this process with a helper program in another one. Both ends are joined only
// by real pointer input and by the words the helper prints, so the tests wait for those words, or
// for files on disk, before they check anything.
class FavoritesX11 : public FavoritesViewHarness {
  protected:
    // Replaces the panel the base harness built with one made from four arguments, then shows the
    // window at a fixed place. On a platform other than xcb it skips before the base SetUp runs,
    // which TearDown has to allow for.
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display";
        }
        FavoritesViewHarness::SetUp();
        // The program's own transfer and drag: real files move, a real drag leaves the window.
        delete panel;
        panel = new FavoritesView(favorites.get(), itemsManager.get(), &router, root.get());
        root->layout()->addWidget(panel);
        // The tests use fixed screen points and start the peer at (500, 100), so this window needs
        // a known place too.
        root->move(100, 100);
        root->show();
        // Screen positions of rows are read later with mapToGlobal, so the window has to be on the
        // display first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }
    // Ends the peer before the harness goes down. Waiting after kill() means the QProcess is not
    // destroyed while its program still runs, and output that arrives during the wait still finds
    // the fixture alive.
    void TearDown() override {
        if (peer) {
            peer->kill();
            peer->waitForFinished(kWaitMs);
            peer.reset();
        }
        // GoogleTest calls TearDown after a skipped SetUp as well. The base SetUp did not run in
        // that case, so its TearDown must not run either.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            FavoritesViewHarness::TearDown();
        }
    }

    // Starts the helper with its window position and, if the path is not empty, the file it is to
    // drag. It returns after two separate signs: the helper has printed "ready", and a visible
    // window belongs to its process.
    void startPeer(const QPoint& at, const QString& path) {
        peer = std::make_unique<QProcess>();
        QObject::connect(peer.get(), &QProcess::readyReadStandardOutput,
                         [this] { output += peer->readAllStandardOutput(); });
        QStringList arguments{QString::number(at.x()), QString::number(at.y())};
        if (!path.isEmpty()) {
            arguments << path;
        }
        peer->start(QStringLiteral(QB_DRAG_PEER_HELPER), arguments);
        ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("ready"); }, kWaitMs));
        // The window manager has mapped the peer's window before the drag starts in it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The search is repeated until xdotool exits with code 0.
                return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), QString::number(peer->processId())});
            },
            kWaitMs));
    }

    // Runs one xdotool chain while the event loop keeps running (a drag runs its own loop).
    bool xdotool(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        if (!process.waitForStarted(kWaitMs)) {
            return false;
        }
        // waitForFinished would block this thread, and the panel could not answer drag events
        // until the chain was over. A timeout, a crash and a non-zero exit code all come back as
        // false.
        const bool done = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs);
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // One piece of an xdotool chain: put the pointer at p, then pause so that the programs can
    // handle the motion.
    static QStringList move(const QPoint& p) {
        return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                QStringLiteral("sleep"), QStringLiteral("0.15")};
    }
    // Builds the whole drag as one xdotool command. The pauses add up to 0.15 + 0.2 + 10 * 0.15 +
    // 0.4 + 0.15 = 2.4 seconds, well within kWaitMs. Ctrl goes down before the button and up after
    // it, so it is held at the moment of the drop.
    bool dragFromTo(const QPoint& from, const QPoint& to, bool ctrl) {
        QStringList chain = move(from);
        if (ctrl) {
            chain << QStringLiteral("keydown") << QStringLiteral("ctrl");
        }
        chain << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
              << QStringLiteral("0.2");
        const int steps = 10;
        // A drag begins only after the pointer has moved some way with the button down, hence the
        // small steps. Multiplying before dividing keeps them even: for a distance of 24, step 3
        // is 72 / 10, rounded to 7, and step 10 lands exactly on the target.
        for (int i = 1; i <= steps; ++i) {
            chain << move(from + (to - from) * i / steps);
        }
        chain << QStringLiteral("sleep") << QStringLiteral("0.4") << move(to) << QStringLiteral("mouseup")
              << QStringLiteral("1");
        if (ctrl) {
            chain << QStringLiteral("keyup") << QStringLiteral("ctrl");
        }
        return xdotool(chain);
    }
    // xdotool works in screen coordinates, while the harness gives the point within the list's
    // viewport.
    QPoint globalContent(int row) const { return list()->viewport()->mapToGlobal(contentPoint(row)); }

    std::unique_ptr<QProcess> peer;
    // All the peer has printed so far. Chunks are appended, so a word split between two reads is
    // still found.
    QByteArray output;
};

struct DropCase {
    const char* name;
    bool ctrl;
    bool sourceRemains;
};

class FavoritesX11Drop : public FavoritesX11, public ::testing::WithParamInterface<DropCase> {};

TEST_P(FavoritesX11Drop, AFileFromAnotherProgramGoesIntoTheFolderFavorite) {
    const QString folder = makeFolder(QStringLiteral("Inbox"));
    FileItem* item = file(folder);
    makeFavorite(item);
    // Pending events run first, so that the row's position is read from an up-to-date list.
    QApplication::processEvents();
    const QString source = makeFile(home.filePath(QStringLiteral("outside/report.txt")), "report");
    startPeer(QPoint(500, 100), source);

    // The press lands 150 pixels right of and below the position given to the peer, inside its
    // window.
    ASSERT_TRUE(dragFromTo(QPoint(650, 250), globalContent(0), GetParam().ctrl));
    const QString landed = folder + QStringLiteral("/report.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(landed); }, kWaitMs)) << output.constData();
    QTest::qWait(300);  // the move's removal of the source, or a wrong one, is through by now
    EXPECT_EQ(QFileInfo::exists(source), GetParam().sourceRemains);
    EXPECT_FALSE(panel->rowStates().fileDropTargetID.has_value()) << "the highlight ends with the drop";
}

INSTANTIATE_TEST_SUITE_P(Drags, FavoritesX11Drop,
                         ::testing::Values(DropCase{"plain drop moves", false, false},
                                           DropCase{"Ctrl drop copies", true, true}),
                         test::CaseNameOf());

// A file the items list does not show cannot become a favorite: the column refuses it where the drag
// enters, over a favorite's row as over the empty column, so that the other program is told no and
// keeps its file.
struct RefusedCase {
    const char* name;
    // True drops over the row of an existing favorite; false leaves the list empty and aims at the
    // middle of the panel.
    bool withFavorite;
};

class FavoritesX11Refused : public FavoritesX11, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FavoritesX11Refused, AFileTheListDoesNotShowIsRefusedWhereTheDragEnters) {
    if (GetParam().withFavorite) {
        makeFavorite(page(QStringLiteral("Docs")));
    }
    QApplication::processEvents();
    const QString source = makeFile(home.filePath(QStringLiteral("outside/unlisted.txt")), "unlisted");
    startPeer(QPoint(500, 100), source);

    const QPoint over =
        GetParam().withFavorite ? globalContent(0) : panel->mapToGlobal(panel->rect().center());
    ASSERT_TRUE(dragFromTo(QPoint(650, 250), over, false));
    // The peer reports the result of its drag after "dragged", so the checks wait for that word.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("dragged"); }, kWaitMs)) << output.constData();
    EXPECT_TRUE(output.contains("dragged 0")) << output.constData();  // Qt::IgnoreAction
    EXPECT_TRUE(QFileInfo::exists(source));
    settle();
    EXPECT_EQ(listedNames(), GetParam().withFavorite ? QStringList{QStringLiteral("Docs")} : QStringList());
}

INSTANTIATE_TEST_SUITE_P(Drags, FavoritesX11Refused,
                         ::testing::Values(RefusedCase{"over a favorite", true},
                                           RefusedCase{"over the empty column", false}),
                         test::CaseNameOf());

// Here the peer gets no path and serves as the drop target. It prints the actions it was offered
// and the dropped URL, and the test waits for "end" before reading them.
TEST_F(FavoritesX11, AFavoriteDraggedOntoAnotherProgramOffersMoveOnly) {
    const QString folder = makeFolder(QStringLiteral("Inbox"));
    FileItem* item = file(folder);
    makeFavorite(item);
    QApplication::processEvents();
    startPeer(QPoint(500, 100), QString());

    ASSERT_TRUE(dragFromTo(globalContent(0), QPoint(650, 250), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("end"); }, kWaitMs)) << output.constData();
    // The number is a sum of Qt::DropAction flags: copy is 1, move is 2, link is 4. Offering copy
    // as well would print 3.
    EXPECT_TRUE(output.contains("actions 2")) << output.constData();  // Qt::MoveAction alone
    EXPECT_TRUE(output.contains(item->url().toEncoded())) << output.constData();
    EXPECT_TRUE(QFileInfo::exists(folder)) << "nothing is deleted on our side";
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("Inbox")});
    EXPECT_EQ(favorites->draggedFavorite(), nullptr);
}

// The window manager's view: the active window and the stacking order, bottom to top.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Blocks without running the event loop, unlike xdotool() in the fixture, so the polling timer
    // below cannot fire again in the middle of its own check.
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}
// Gives 0 if the output is not a number.
quint64 activeWindow() {
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}
// Reads the hexadecimal ids after the "#" of the property line: "# 0xa, 0x1f" becomes 10 and 31. A
// later position means a window nearer the top.
QList<quint64> stacking() {
    const QString line =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<quint64> ids;
    for (const QString& part :
         line.mid(line.indexOf(QLatin1Char('#')) + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ids.append(part.trimmed().toULongLong(nullptr, 16));
    }
    return ids;
}

TEST_F(FavoritesX11, AConflictAfterADropFromAnotherProgramAsksActiveAndAboveTheMainWindow) {
    // The panel's window plays the floating main window; the alerts belong to it.
    ASSERT_TRUE(platform::WindowHints::setFloating(quint32(root->winId()), true));
    FileTransferPresenting::setDefaultPresenter(
        std::make_shared<FileTransferAlertPresenter>([this]() -> QWidget* { return root.get(); }));
    const QString folder = makeFolder(QStringLiteral("Inbox"));
    // The two files share a name but differ in content, so the final read shows which one is in
    // the folder.
    const QString existing = makeFile(folder + QStringLiteral("/report.txt"), "kept");
    makeFavorite(file(folder));
    QApplication::processEvents();
    const QString source = makeFile(home.filePath(QStringLiteral("outside/report.txt")), "new");
    startPeer(QPoint(500, 100), source);

    bool asked = false;
    bool answered = false;
    bool boxActive = false;
    bool boxAboveMain = false;
    auto* poll = new QTimer;
    poll->setInterval(20);
    // Runs while the conflict box is open, because the box's own modal loop delivers timer events.
    // Each tick looks for the box, records its state and, once both conditions hold, answers it.
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        asked = true;
        const auto boxId = quint64(box->winId());
        boxActive = activeWindow() == boxId;
        const QList<quint64> order = stacking();
        // indexOf gives -1 for an absent id, so the box must be in the list first. With the order
        // main, peer, box the positions are 0 and 2, and the check holds.
        boxAboveMain = order.contains(boxId) && order.indexOf(boxId) > order.indexOf(quint64(root->winId()));
        // The window manager may need a moment to raise and activate the box, so the check is
        // retried up to 250 times, at least 5 seconds at 20 ms each. After that the box is
        // answered anyway, so that the modal loop ends and the expectations below report the
        // failure. A property not yet set reads as 0.
        if (!(boxActive && boxAboveMain) && poll->property("rounds").toInt() < 250) {
            poll->setProperty("rounds", poll->property("rounds").toInt() + 1);
            return;
        }
        poll->stop();
        // Deletion is deferred because this lambda belongs to the timer's connection and is still
        // running.
        poll->deleteLater();
        answered = true;
        QTest::keyClick(box, Qt::Key_Escape);  // Stop
    });
    poll->start();

    ASSERT_TRUE(dragFromTo(QPoint(650, 250), globalContent(0), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked && answered; }, kWaitMs)) << output.constData();
    // The presenter's lambda refers to this fixture, so the process-wide default must not outlive
    // the test.
    FileTransferPresenting::setDefaultPresenter(nullptr);
    EXPECT_TRUE(boxActive);
    EXPECT_TRUE(boxAboveMain);
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept")) << "Stop touches nothing";
    EXPECT_TRUE(QFileInfo::exists(source));
}

}  // namespace
