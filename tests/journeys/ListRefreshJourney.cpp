// The list while new items arrive with the window up: it shows each refresh at once, and the rows a
// person is looking at stay where they are.
#include "Journey.h"

using namespace quenbrook::journey;

namespace {

class ListRefreshJourney : public Journey {};

TEST_F(ListRefreshJourney, ANewItemJoinsTheShownListWithoutMovingTheRowsInView) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        paths.prepend(addFile(QStringLiteral("Notes/lr-%1.txt").arg(i, 2, 10, QLatin1Char('0'))));
    }
    ASSERT_TRUE(waitFor([&] { return !entry(paths.first()).isEmpty(); })) << output().toStdString();

    // The list narrowed to the forty, the keyboard on it, the selection moved down until the list
    // scrolled: the selected row is the last one in view.
    activate(window);
    keys({QStringLiteral("ctrl+slash")});
    typeText(QStringLiteral("lr-"));
    keys({QStringLiteral("ctrl+2")});
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPaths() == QStringList{paths.first()};
    })) << selectedPaths().join(' ').toStdString();
    QStringList downs;
    for (int i = 0; i < 20; ++i) {
        downs << QStringLiteral("Down");
    }
    keys(downs);
    ASSERT_TRUE(waitFor([&] { return selectedPaths() == QStringList{paths.at(20)}; }))
        << selectedPaths().join(' ').toStdString();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("990")});
    const QRect area = clientArea(window);
    EXPECT_TRUE(waitForStill(area));
    // The rows in view (left of the list's scroll bar), and the scroll bar between the list and the
    // favorites column.
    const QRect rows(area.left() + 40, area.top() + 60, area.width() - 155, area.height() - 120);
    const QRect scrollBar(area.right() - 106, area.top() + 60, 16, area.height() - 120);
    const QImage before = screenshot(QStringLiteral("list-refresh-before"));

    // A new file arrives at the top of the list, out of view: the list takes it within moments (its
    // scroll bar changes), the rows in view do not move and the selection stays.
    const QString newest = addFile(QStringLiteral("Notes/lr-newest.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(newest).isEmpty(); })) << output().toStdString();
    QImage after;
    EXPECT_TRUE(waitFor([&] {
        after = screenshot(QStringLiteral("list-refresh-after"));
        return after.copy(scrollBar) != before.copy(scrollBar);
    })) << "the list did not take the new item";
    EXPECT_TRUE(after.copy(rows) == before.copy(rows)) << "the rows in view moved";
    EXPECT_EQ(selectedPaths(), QStringList{paths.at(20)});

    // Home goes to the top, where the new item is the first row.
    keys({QStringLiteral("Home")});
    EXPECT_TRUE(waitFor([&] { return selectedPaths() == QStringList{newest}; }))
        << selectedPaths().join(' ').toStdString();
    screenshot(QStringLiteral("list-refresh-top"));
}

// A rename left open while a new item arrives: the list takes the item at once and the name field moves
// down with its row, keeping what was typed and the keyboard; Return then renames the file.
TEST_F(ListRefreshJourney, ANewItemShowsWhileARenameFieldIsOpen) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString older = addFile(QStringLiteral("Notes/rr-older.txt"));
    const QString renamed = addFile(QStringLiteral("Notes/rr-renamed.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(renamed).isEmpty(); })) << output().toStdString();
    activate(window);
    keys({QStringLiteral("ctrl+slash")});
    typeText(QStringLiteral("rr-"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPaths() == QStringList{renamed};
    })) << selectedPaths().join(' ').toStdString();

    // Ctrl+K opens the field with the name up to its extension selected; the user types part of a name.
    keys({QStringLiteral("ctrl+k")});
    // The name field takes the keyboard on the program's next turn, which only its caret shows.
    pause(300);
    typeText(QStringLiteral("rr-half"));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("990")});
    const QRect area = clientArea(window);
    EXPECT_TRUE(waitForStill(area));
    const QRect rows(area.left() + 40, area.top() + 60, area.width() - 155, 150);
    const QImage before = screenshot(QStringLiteral("list-refresh-rename-before"));

    const QString newest = addFile(QStringLiteral("Notes/rr-newest.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(newest).isEmpty(); })) << output().toStdString();
    EXPECT_TRUE(waitFor([&] {
        return screenshot(QStringLiteral("list-refresh-rename-after")).copy(rows) != before.copy(rows);
    })) << "the list did not take the new item while the field was open";

    // The field kept the text and the keyboard: the rest of the name, then Return.
    typeText(QStringLiteral("-done"));
    screenshot(QStringLiteral("list-refresh-rename-typed"));
    keys({QStringLiteral("Return")});
    const QString done = QFileInfo(renamed).path() + QStringLiteral("/rr-half-done.txt");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(done) && !QFileInfo::exists(renamed); }))
        << output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(older));
}

}  // namespace
