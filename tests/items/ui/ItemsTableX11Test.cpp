// The items table on a real display (Xvfb with openbox), driven by xdotool: keys typed into the search
// field, rows dragged out of the window, into a child window and onto another program's window.
#include "ItemsTableHarness.h"
#include "TestPaths.h"
#include "items/ItemsTableModel.h"

#include <QProcess>
#include <QTest>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

// Upper limit rather than a fixed delay: a wait ends as soon as its condition holds, so only a
// failing run takes this long.
constexpr int kWaitMs = 15000;

// Fixture for input that really passes through the X server and the window manager. Both answer in
// their own time, so the tests wait for the effect of one step before sending the next. Points
// handed to xdotool are screen coordinates.
class ItemsTableX11 : public ItemsTableHarness {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display";
        }
        ItemsTableHarness::SetUp();
    }
    void TearDown() override {
        // An ASSERT that fails leaves the test body at once, so the helper process is ended here,
        // where every outcome passes.
        if (dropTarget) {
            dropTarget->kill();
            dropTarget->waitForFinished(kWaitMs);
            dropTarget.reset();
        }
        // GoogleTest calls TearDown even after SetUp skipped. On another platform the harness was
        // never set up, so it must not be torn down either.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            ItemsTableHarness::TearDown();
        }
    }

    // Publishes docs/a.txt, docs/b.txt and docs/c.txt and returns them in that order. It returns a
    // value, so it can't use ASSERT: a failed wait is recorded and the test goes on.
    std::vector<FileItem*> showFilesAt(const QPoint& topLeft) {
        std::vector<FileItem*> items;
        for (int i = 0; i < 3; ++i) {
            items.push_back(fileItem(QStringLiteral("docs/%1.txt").arg(QChar(u'a' + i))));
        }
        showWindow();
        window->move(topLeft);
        // The window manager carries out the move later, and every screen point computed
        // afterwards depends on the window having arrived.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == topLeft; }, kWaitMs));
        publish(items);
        EXPECT_NE(table(), nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, kWaitMs));
        return items;
    }

    // visualRect answers in viewport coordinates, so the viewport does the mapping, not the table.
    // The result holds only while the window stays where it is.
    QPoint globalRowCenter(int row) const {
        const QRect rect = table()->visualRect(coordinator()->tableModel()->index(row));
        return table()->viewport()->mapToGlobal(rect.center());
    }

    // Runs one xdotool command chain while the event loop keeps running (a drag runs its own loop).
    bool xdotool(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        if (!process.waitForStarted(kWaitMs)) {
            return false;
        }
        // The window under test lives in this process. A blocking wait would leave the presses and
        // moves unhandled until xdotool had finished.
        const bool done = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs);
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // A piece of a command chain, to be joined with others. The sleep, in seconds, gives the
    // program time to handle one motion before the next.
    static QStringList move(const QPoint& p) {
        return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                QStringLiteral("sleep"), QStringLiteral("0.15")};
    }

    // Presses on `row`, moves sideways in steps to `to` and releases there.
    bool dragRowTo(int row, const QPoint& to) {
        const QPoint from = globalRowCenter(row);
        QStringList chain = move(from);
        chain << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
              << QStringLiteral("0.2");
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing keeps the steps even and ends exactly on the target: for
            // a distance of (800, 40), step 1 is (100, 5) away from the start and step 8 is (800,
            // 40).
            chain << move(from + (to - from) * i / steps);
        }
        // Rests over the target before the release. The sleeps of the whole chain add up to about
        // 2.1 seconds, well below kWaitMs.
        chain << QStringLiteral("sleep") << QStringLiteral("0.4") << move(to);
        chain << QStringLiteral("mouseup") << QStringLiteral("1");
        return xdotool(chain);
    }

    // Null except in the test that starts the helper. The fixture owns it so that TearDown can
    // reach it.
    std::unique_ptr<QProcess> dropTarget;
};

TEST_F(ItemsTableX11, CtrlKTypedInTheSearchFieldStartsARename) {
    auto items = showFilesAt(QPoint(100, 100));
    select({items[1]});
    const QPoint field = search->mapToGlobal(search->rect().center());
    ASSERT_TRUE(xdotool(move(field) << QStringLiteral("click") << QStringLiteral("1")));
    // Typed keys go to whatever has the focus, so typing must wait for the click to take effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); }, kWaitMs));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("abc")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+k")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.renameRows.empty(); }, kWaitMs));
    EXPECT_EQ(rec.renameRows, std::vector<int>{1});
    // The field kept its text: the key never reached it.
    EXPECT_EQ(search->text(), QStringLiteral("abc"));
}

TEST_F(ItemsTableX11, ARowDraggedOutHidesTheWindowOnceAndAnchorBringsItBackInPlace) {
    platform::UserDefaults::standard().setValue(QStringLiteral("Anchor"), true);
    platform::UserDefaults::standard().setValue(QStringLiteral("Fade out"), true);
    showFilesAt(QPoint(100, 100));
    const QPoint place = window->frameGeometry().topLeft();
    ASSERT_TRUE(dragRowTo(0, QPoint(1200, globalRowCenter(0).y() + 40)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowServices->shows.empty(); }, kWaitMs));
    // Comparing whole vectors checks the number of calls as well as their arguments: a second hide
    // or show would fail.
    EXPECT_EQ(windowServices->hides, std::vector<bool>{true});
    EXPECT_EQ(windowServices->shows, std::vector<bool>{false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == place; }, kWaitMs))
        << "at " << window->frameGeometry().topLeft().x() << "," << window->frameGeometry().topLeft().y();
}

TEST_F(ItemsTableX11, ARowDraggedIntoAChildWindowDoesNotHideTheWindow) {
    platform::UserDefaults::standard().setValue(QStringLiteral("Anchor"), true);
    showFilesAt(QPoint(100, 100));
    auto* child = new QWidget(window, Qt::Tool);
    child->resize(300, 300);
    // Leaves a gap of about 40 pixels beside the main window, so the drop lands outside its frame
    // and only the parent link ties the two windows together.
    const QPoint childPlace(window->frameGeometry().right() + 40, 100);
    child->move(childPlace);
    child->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(child));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child->frameGeometry().topLeft() == childPlace; }, kWaitMs));
    const QPoint inside = child->frameGeometry().center();
    ASSERT_TRUE(dragRowTo(0, inside));
    QTest::qWait(300);  // a wrong hide or show would have come by now
    EXPECT_TRUE(windowServices->hides.empty());
    EXPECT_TRUE(windowServices->shows.empty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ItemsTableX11, ARowDroppedOnAnotherProgramDeliversItsFileAndItsItemURI) {
    auto items = showFilesAt(QPoint(100, 100));
    // The middle row stays unselected, which shows that the drag carries the selection and not the
    // range between its ends. It starts on row 0, itself selected.
    select({items[0], items[2]});
    dropTarget = std::make_unique<QProcess>();
    QByteArray output;
    QObject::connect(dropTarget.get(), &QProcess::readyReadStandardOutput,
                     [&] { output += dropTarget->readAllStandardOutput(); });
    const int x = window->frameGeometry().right() + 100;
    dropTarget->start(QStringLiteral(QB_DROP_TARGET_HELPER), {QString::number(x), QStringLiteral("100")});
    // The drag may start only once the helper has reported itself ready to be dropped on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("ready"); }, kWaitMs));
    ASSERT_TRUE(dragRowTo(0, QPoint(x + 150, 250)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("end"); }, kWaitMs)) << output.constData();
    EXPECT_TRUE(output.contains("format text/uri-list"));
    // The doubled backslashes are meant: the helper's output is expected to show the line break
    // between the URIs as the visible characters \r\n, not as control characters.
    const QByteArray expectedURIs =
        "uri-list " + items[0]->url().toEncoded() + "\\r\\n" + items[2]->url().toEncoded();
    EXPECT_TRUE(output.contains(expectedURIs)) << output.constData();
    EXPECT_TRUE(output.contains(items[0]->identifier().toUtf8())) << output.constData();
    EXPECT_TRUE(output.contains(items[2]->identifier().toUtf8())) << output.constData();
    EXPECT_FALSE(output.contains(items[1]->identifier().toUtf8()));
}

}  // namespace
