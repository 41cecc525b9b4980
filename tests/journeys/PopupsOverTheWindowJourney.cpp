// What opens over or beside the main window, and the window behind it, in the light and the dark
// appearance: the product menu and the name-and-icon editor leave the rows they do not cover drawn;
// the editor opens beside the filter tile it edits (or the controls bar's filter button), below the
// window's title bar and inside the work area; the preview panel opens beside the row it shows; and the
// favorites column, once a scroll bar narrows it, keeps each name whole or elided, never cut inside a
// word. The pictures are kept for a look (build/screenshots/journeys/popups-*.png).
#include "CaseNames.h"
#include "Journey.h"

#include <QMap>

#include <algorithm>

using namespace quenbrook::journey;

namespace {

struct Look {
    std::string name;
    int uiMode;  // "UIMode": 1 always light, 2 always dark
};

// Places in the main window's client area: the cog button in the toolbar; a 48 px toolbar, then the
// 44 px filter column with All Files first and a 38 px row per filter; the 86 px favorites column at
// the right; the 44 px controls bar along the bottom with the filter button at its left end; 44 px rows.
const QPoint kCogButton(52, 23);
constexpr int kToolbarHeight = 48;
constexpr int kFilterColumnWidth = 44;
constexpr int kFirstFilterCentre = 60;
constexpr int kFilterRowHeight = 38;
constexpr int kFavoritesWidth = 86;
constexpr int kControlsBarHeight = 44;
constexpr int kFilterButtonX = 69;
constexpr int kRowHeight = 44;

std::string rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Pixels of `area` (screen coordinates) outside `covered` whose lightness stands far off the rows'
// background: the names, paths and icons a person reads.
int readablePixels(const QImage& screen, const QRect& area, const QRect& covered, int background) {
    int count = 0;
    const QRect inside = area.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (!covered.contains(x, y) &&
                std::abs(QColor(screen.pixel(x, y)).lightness() - background) > 90) {
                ++count;
            }
        }
    }
    return count;
}

// The pixels of `area` outside `covered` that differ between two pictures of the screen.
int changedPixels(const QImage& before, const QImage& after, const QRect& area, const QRect& covered) {
    int count = 0;
    const QRect inside = area.intersected(before.rect()).intersected(after.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (!covered.contains(x, y) && before.pixel(x, y) != after.pixel(x, y)) {
                ++count;
            }
        }
    }
    return count;
}

class PopupsOverTheWindowJourney : public Journey, public ::testing::WithParamInterface<Look> {
  protected:
    QString launchInLook() {
        seedSettings({{QStringLiteral("UIMode"), GetParam().uiMode}});
        return launch();
    }

    QImage shot(const QString& what) {
        return screenshot(QStringLiteral("popups-%1-%2").arg(what, QString::fromStdString(GetParam().name)));
    }

    // The rows of the items list on the screen.
    static QRect rowsArea(const QRect& client) {
        return client.adjusted(kFilterColumnWidth, kToolbarHeight, -kFavoritesWidth, -kControlsBarHeight);
    }

    // A filter tile on the screen: row 1 is the first filter.
    static QRect tile(const QRect& client, int row) {
        const int centre = client.top() + kToolbarHeight + kFirstFilterCentre + (row - 1) * kFilterRowHeight;
        return {client.left() + 4, centre - 18, 36, 36};
    }

    static QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The name-and-icon editor that an action opens: a new window of the program's, settled in place.
    QString openEditor(const std::function<void()>& action) {
        const QStringList before = programWindows();
        action();
        QString editor;
        waitFor([&] {
            for (const QString& window : programWindows()) {
                if (!before.contains(window) && geometry(window).height() > 300) {
                    editor = window;
                    return true;
                }
            }
            return false;
        });
        if (!editor.isEmpty()) {
            EXPECT_TRUE(waitForSettledPlace(editor));
        }
        return editor;
    }

    // The pointer rests off the window, so no row shows its hover button.
    static void pointerAway() {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("5"),
                 QStringLiteral("995")});
    }

    // The names of the rows reach far to the right, past whatever opens over the left of the list.
    QString addLongNamedFiles(int count) {
        QString last;
        for (int i = 0; i < count; ++i) {
            last = addFile(
                QStringLiteral("Reports/a-report-with-a-name-long-enough-to-reach-past-a-popup-%1.txt")
                    .arg(i));
        }
        return last;
    }
};

TEST_P(PopupsOverTheWindowJourney, TheRowsStayDrawnBesideThePopupsAndTheEditorOpensBesideItsTile) {
    const QString window = launchInLook();
    ASSERT_FALSE(window.isEmpty());
    const QString last = addLongNamedFiles(6);
    ASSERT_TRUE(waitFor([&] { return !entry(last).isEmpty(); })) << output().toStdString();
    activate(window);
    // Documents: the filter whose editor opens below; the list shows the reports.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("22"),
             QString::number(kToolbarHeight + kFirstFilterCentre + 2 * kFilterRowHeight),
             QStringLiteral("click"), QStringLiteral("1")});
    pointerAway();
    const QRect client = clientArea(window);
    const QRect rows = rowsArea(client);
    ASSERT_TRUE(waitForStill(rows));
    const QImage before = shot(QStringLiteral("list"));
    // The rows' background, right of the names in the first row.
    const int background = QColor(before.pixel(rows.right() - 8, rows.top() + 4)).lightness();
    const int readable = readablePixels(before, rows, QRect(), background);
    EXPECT_GT(readable, 2000) << "the list shows its rows before any popup";

    // The product menu covers the left of the list; what it leaves uncovered is as it was.
    activate(window);
    const QString menu = openPopup([&] {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
                 QString::number(kCogButton.x()), QString::number(kCogButton.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    });
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_TRUE(waitForSettledPlace(menu));
    const QRect menuArea = clientArea(menu);
    ASSERT_TRUE(waitForStill(rows));
    const QImage underMenu = shot(QStringLiteral("product-menu"));
    EXPECT_GT(readablePixels(underMenu, rows, menuArea, background), 300) << rectText(menuArea);
    EXPECT_LT(changedPixels(before, underMenu, rows, menuArea), rows.width() * rows.height() / 100)
        << rectText(menuArea);
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitForClosed(menu));

    // The tile's menu: "Edit Icon and Name..." opens the editor on the tile's right, level with it,
    // below the window's title bar and inside the work area; the rows it leaves are still drawn.
    const QRect documents = tile(client, 3);
    activate(window);
    const QString fromTile = openEditor([&] {
        ASSERT_FALSE(openPopup([&] { clickAt(documents.center(), 3); }).isEmpty());
        keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    });
    ASSERT_FALSE(fromTile.isEmpty()) << output().toStdString();
    QRect editor = frameOf(fromTile);
    const QImage besideTile = shot(QStringLiteral("editor-from-tile"));
    EXPECT_TRUE(workArea().contains(editor)) << rectText(editor) << " in " << rectText(workArea());
    EXPECT_GE(editor.left(), documents.right()) << rectText(editor);
    EXPECT_GE(editor.top(), client.top())
        << rectText(editor) << " over the title bar of " << rectText(client);
    EXPECT_LE(editor.top(), documents.center().y()) << rectText(editor);
    EXPECT_GE(editor.bottom(), documents.center().y()) << rectText(editor);
    EXPECT_GT(readablePixels(besideTile, rows, editor, background), 300) << rectText(editor);
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitForClosed(fromTile));

    // The controls bar's filter button: the editor opens beside the button, inside the work area.
    const QPoint button(client.left() + kFilterButtonX, client.bottom() - kControlsBarHeight / 2);
    activate(window);
    const QString fromButton = openEditor([&] {
        ASSERT_FALSE(openPopup([&] { clickAt(button); }).isEmpty());
        keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
              QStringLiteral("Return")});
    });
    ASSERT_FALSE(fromButton.isEmpty()) << output().toStdString();
    editor = frameOf(fromButton);
    shot(QStringLiteral("editor-from-filter-button"));
    EXPECT_TRUE(workArea().contains(editor)) << rectText(editor) << " in " << rectText(workArea());
    EXPECT_GT(editor.left(), button.x()) << rectText(editor);
    EXPECT_GE(editor.top(), client.top()) << rectText(editor);
    EXPECT_LE(editor.top(), button.y()) << rectText(editor);
    EXPECT_GE(editor.bottom(), button.y()) << rectText(editor);
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitForClosed(fromButton));
}

TEST_P(PopupsOverTheWindowJourney, ThePreviewOpensBesideTheRowItShows) {
    const QString window = launchInLook();
    ASSERT_FALSE(window.isEmpty());
    addFile(QStringLiteral("Notes/preview-first.txt"), "the first");
    const QString second = addFile(QStringLiteral("Notes/preview-second.txt"), "the second");
    ASSERT_TRUE(waitFor([&] { return !entry(second).isEmpty(); })) << output().toStdString();
    activate(window);
    // The list narrowed to the two, the newest first; Ctrl+2 gives the list the keyboard and selects its
    // first row, Down the second.
    keys({QStringLiteral("ctrl+slash")});
    typeText(QStringLiteral("preview-"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == second;
    })) << selectedPath().toStdString();
    keys({QStringLiteral("Down")});
    ASSERT_TRUE(waitFor([&] { return selectedPath() != second; })) << selectedPath().toStdString();
    const QRect client = clientArea(window);
    const int rowCentre = client.top() + kToolbarHeight + kRowHeight + kRowHeight / 2;

    keys({QStringLiteral("space")});
    QString panel;
    ASSERT_TRUE(waitFor([&] {
        return !(panel = visibleWindow(QStringLiteral("preview-first.txt"))).isEmpty();
    })) << output().toStdString();
    EXPECT_TRUE(waitForSettledPlace(panel));
    const QRect frame = frameOf(panel);
    shot(QStringLiteral("preview"));
    EXPECT_TRUE(workArea().contains(frame)) << rectText(frame) << " in " << rectText(workArea());
    // Beside the window (the screen has room on its left), level with the row.
    EXPECT_FALSE(frame.intersects(frameOf(window)))
        << rectText(frame) << " over " << rectText(frameOf(window));
    EXPECT_LE(frame.top(), rowCentre) << rectText(frame);
    EXPECT_GE(frame.bottom(), rowCentre) << rectText(frame);
    keys({QStringLiteral("space")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(QStringLiteral("preview-first.txt")).isEmpty(); }));
}

TEST_P(PopupsOverTheWindowJourney, ALongFavoritesColumnKeepsEachNameToOneLine) {
    const QString window = launchInLook();
    ASSERT_FALSE(window.isEmpty());
    for (int i = 0; i < 14; ++i) {
        addFile(QStringLiteral("Book-%1/chapter-7.md").arg(QChar(QLatin1Char('a' + i))));
    }
    // The newest, first in the list and so first of the new favorites: a name that fits on one line.
    const QString last = addFile(QStringLiteral("Book-z/7.md"));
    ASSERT_TRUE(waitFor([&] { return !entry(last).isEmpty(); })) << output().toStdString();
    activate(window);
    const QRect client = clientArea(window);
    const QRect column(client.right() - kFavoritesWidth + 1, client.top() + kToolbarHeight, kFavoritesWidth,
                       client.height() - kToolbarHeight);
    // Every chapter selected in the list and made a favorite with Ctrl+S: more than the column holds.
    keys({QStringLiteral("ctrl+slash")});
    typeText(QStringLiteral("7.md"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+a")});
        return selectedPaths().size() == 15;
    })) << selectedPaths().join(' ').toStdString();
    const QImage empty = screenArea(column);
    keys({QStringLiteral("ctrl+s")});
    ASSERT_TRUE(waitForRepaint(column, empty));
    pointerAway();
    ASSERT_TRUE(waitForStill(column));
    const QImage picture = shot(QStringLiteral("favorites"));

    // The names down the column's middle, found as runs no higher than a line that stand far off the
    // column's background (the icons are taller): after the column's header and the first run's
    // applications folder, each chapter's name is as far from the next as the short "7.md" from the
    // first chapter, so no chapter's name took a second line.
    const int x = column.center().x() - 2;
    const auto lightness = [&](int px, int y) { return QColor(picture.pixel(px, y)).lightness(); };
    QMap<int, int> counts;
    for (int y = column.top(); y < column.bottom(); y += 2) {
        for (int dx = -30; dx <= 25; dx += 3) {
            ++counts[lightness(x + dx, y)];
        }
    }
    const int background = std::max_element(counts.begin(), counts.end()).key();
    const auto strong = [&](int y) {
        for (int dx = -30; dx <= 25; ++dx) {
            if (std::abs(lightness(x + dx, y) - background) > 90) {
                return true;
            }
        }
        return false;
    };
    QList<int> lineTops;
    for (int y = column.top(); y < column.bottom() - 4;) {
        if (!strong(y)) {
            ++y;
            continue;
        }
        const int start = y;
        while (y < column.bottom() && strong(y)) {
            ++y;
        }
        if (y - start < 12 && y < column.bottom() - 4) {
            lineTops << start;
        }
    }
    QStringList tops;
    for (const int top : lineTops) {
        tops << QString::number(top);
    }
    // The header and the applications folder first.
    ASSERT_GE(lineTops.size(), 6) << "names in view at " << tops.join(u',').toStdString();
    lineTops.remove(0, 2);
    for (qsizetype i = 2; i < lineTops.size(); ++i) {
        EXPECT_NEAR(lineTops[i] - lineTops[i - 1], lineTops[1] - lineTops[0], 1)
            << "favorite " << i << " of names at " << tops.join(u',').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, PopupsOverTheWindowJourney,
                         ::testing::Values(Look{"light", 1}, Look{"dark", 2}), quenbrook::test::CaseNameOf());

}  // namespace
