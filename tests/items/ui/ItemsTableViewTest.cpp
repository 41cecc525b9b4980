/*
 * Drives the items table through a real window and checks what a user would see and what reaches
 * the code around it. A test publishes a list of items, plays keys, mouse events or model
 * selections against the table, then reads back the rows, the scroll position, the focus and the
 * calls noted in the harness's recorder. Selection runs both ways, from the table to the list
 * model and back, so tests set it on one side and look at the other. Part of the work is queued,
 * hence the drainMain or qWaitFor calls between an action and its check. The table exists only
 * once a list with items has been published, so the window and the first list come before anything
 * that touches a row.
 */
#include "CaseNames.h"
#include "ItemsTableHarness.h"
#include "TestPaths.h"
#include "items/ActionMenu.h"
#include "items/ItemsTableModel.h"
#include "items/QBItemActionsHandler.h"
#include "items/ui/ItemActionsUI.h"
#include "items/ui/ItemRowDelegate.h"
#include "items/ui/NoItemsView.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <any>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

// Rows are looked up through the coordinator's current model at each call, so these helpers need a
// published, non-empty list, and an index taken before a publish should not be reused after it.
class ItemsTableView_ : public ItemsTableHarness {
  protected:
    // A list of files a..e in docs, shown in the window; the first is selected by the list itself.
    std::vector<FileItem*> showFiles(int count = 5) {
        // Row i holds the i-th letter, so row 2 is docs/c.txt. Names stay letters up to a count of
        // 26; the largest used here is 20, which ends at t. A count of 0 would fail the check for
        // a table below.
        std::vector<FileItem*> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(fileItem(QStringLiteral("docs/%1.txt").arg(QChar(u'a' + i))));
        }
        showWindow();
        publish(items);
        // EXPECT and not ASSERT, because the fatal form returns without a value and so does not
        // compile in a function that returns the items.
        EXPECT_NE(table(), nullptr);
        return items;
    }
    // The point is in viewport coordinates, which is what visualRect gives, so mouse events built
    // from it go to table()->viewport() and not to the table itself.
    QPoint rowCenter(int row) const {
        return table()->visualRect(coordinator()->tableModel()->index(row)).center();
    }
    QModelIndex indexOf(int row) const { return coordinator()->tableModel()->index(row); }
    // Selects from the table's side, unlike select(), which goes through the list model. The rows
    // are gathered into one selection so that the selection model changes once, and ClearAndSelect
    // drops what was selected before. The current index is not moved; a test that steps on from
    // the selected row has to set it as well.
    void selectRows(const std::vector<int>& rows) {
        QItemSelection selection;
        for (const int row : rows) {
            selection.select(indexOf(row), indexOf(row));
        }
        table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        drainMain();
    }
    // Walks submenus depth first, so a submenu's own title comes just before its entries and an
    // entry is found however deep it sits. The menu must not be null.
    static QStringList actionTexts(const QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
            if (action->menu() != nullptr) {
                texts << actionTexts(action->menu());
            }
        }
        return texts;
    }
};

TEST_F(ItemsTableView_, AnEmptyListShowsThePlaceholderAndTheFirstItemReplacesIt) {
    showWindow();
    // Before the first fetch has answered nothing is known: the rows' place stays empty, with no
    // "No Items" that may not be true.
    ASSERT_EQ(table(), nullptr);
    EXPECT_FALSE(list->placeholder()->isVisible());
    EXPECT_TRUE(list->pendingPage()->isVisible());

    // An empty answer is still an answer: the pending page gives way to the placeholder, and there
    // is still no table.
    publish({});
    ASSERT_EQ(table(), nullptr);
    EXPECT_FALSE(list->pendingPage()->isVisible());
    ASSERT_TRUE(list->placeholder()->isVisible());
    EXPECT_EQ(list->placeholder()->titleText(), QStringLiteral("No Items"));
    EXPECT_EQ(list->placeholder()->hintText(),
              QStringLiteral(
                  "Items matching your filter will appear here.\nTry changing the filter or adding files."));
    // QImage::save does not create folders, so the folder has to be there first. The path below is
    // joined from adjacent literals, which requires the macro to be a string literal.
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(QB_SCREENSHOT_DIR "/items-placeholder.png")));

    FileItem* first = fileItem(QStringLiteral("docs/a.txt"));
    publish({first});
    ASSERT_NE(table(), nullptr);
    EXPECT_TRUE(table()->isVisible());
    EXPECT_FALSE(list->placeholder()->isVisible());
    // Nothing in the test selected the item; the list did so on its own, and both the model and
    // the table must agree on it.
    EXPECT_EQ(wrapper->selectedItemIDs(), ItemsManagerWrapper::ItemIDs{idOf(first)});
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{0});
}

TEST_F(ItemsTableView_, TheInitialFocusIsTakenOnceAndTheRouterKnowsTheTable) {
    auto items = showFiles(3);
    EXPECT_EQ(QApplication::focusWidget(), table());
    EXPECT_EQ(router.itemsTable(), coordinator());
    // The focus is moved away on purpose: if a later list took the focus again, a user typing a
    // search would lose the keyboard at each refresh.
    search->setFocus();
    publish({items[0], items[1]});
    EXPECT_EQ(QApplication::focusWidget(), search);
}

TEST_F(ItemsTableView_, OnlyANewListOrVersionOrRowModeReloads) {
    auto items = showFiles(3);
    // Taken as a baseline because showing the first list may already have counted; the checks
    // below use only differences.
    const int reloads = list->reloadCount();
    select({items[1]});
    EXPECT_EQ(list->reloadCount(), reloads);
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{1});
    publish(items);  // the same items, a new version
    EXPECT_EQ(list->reloadCount(), reloads + 1);
    // Rows are 44 high in extended mode and 24 in the compact one that RowMode 0 selects, so the
    // height shows which mode the delegate really uses.
    EXPECT_EQ(table()->sizeHintForRow(0), 44);
    platform::UserDefaults::standard().setValue(QStringLiteral("RowMode"), 0);
    // The new setting is picked up on the main queue, so the count and the row height are read
    // only after it has been drained.
    drainMain();
    EXPECT_EQ(list->reloadCount(), reloads + 2);
    EXPECT_FALSE(coordinator()->isExtendedMode());
    EXPECT_EQ(table()->sizeHintForRow(0), 24);
    platform::UserDefaults::standard().setValue(QStringLiteral("RowMode"), 1);
    drainMain();
    EXPECT_EQ(table()->sizeHintForRow(0), 44);
}

// New items at the top of a scrolled list: the rows in view and the selected row stay where they are on
// screen; a list at its top stays at its top, the new item showing first.
TEST_F(ItemsTableView_, NewItemsAboveLeaveTheRowsInViewWhereTheyWere) {
    // Twenty rows of 44 make 880 pixels, meant to be more than the window shows. The assertion on
    // the scroll bar below stops the test if the list does not scroll, since the remaining checks
    // would then prove nothing.
    auto items = showFiles(20);
    select({items[12]});
    table()->scrollTo(indexOf(12), QAbstractItemView::PositionAtBottom);
    drainMain();
    ASSERT_GT(table()->verticalScrollBar()->value(), 0);
    // The pixel position is kept and not just the row number: the row must not shift on screen
    // even by part of its height.
    const int selectedTop = table()->visualRect(indexOf(12)).top();
    const QModelIndex topBefore = table()->indexAt(QPoint(1, 0));

    std::vector<FileItem*> more{fileItem(QStringLiteral("docs/new-1.txt")),
                                fileItem(QStringLiteral("docs/new-2.txt"))};
    // Two items go in front, so the selected row 12 becomes row 14 and the row at the top edge
    // also moves by 2, while the pixels stay the same.
    more.insert(more.end(), items.begin(), items.end());
    publish(more);
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{14});
    EXPECT_EQ(table()->visualRect(indexOf(14)).top(), selectedTop);
    EXPECT_EQ(table()->indexAt(QPoint(1, 0)).row(), topBefore.row() + 2);

    // At the top the opposite rule holds. Keeping the old rows in place here would hide the new
    // item above the edge, so the scroll bar must remain at its minimum and row 0 must be the one
    // in view.
    table()->scrollToTop();
    drainMain();
    FileItem* newest = fileItem(QStringLiteral("docs/new-3.txt"));
    more.insert(more.begin(), newest);
    publish(more);
    EXPECT_EQ(table()->verticalScrollBar()->value(), table()->verticalScrollBar()->minimum());
    EXPECT_EQ(table()->indexAt(QPoint(1, 0)).row(), 0);
}

// Between the end of a rename and its clean-up (the field already gone) a refresh waits for the clean-up.
TEST_F(ItemsTableView_, ARefreshBetweenARenamesEndAndItsCleanUpLandsAfterIt) {
    auto items = showFiles(2);
    // Only the flag is set and no field is opened, which gives the state between the two steps: a
    // rename counts as running although there is no editor to carry over to a new list.
    wrapper->setIsRenaming(true);
    FileItem* added = fileItem(QStringLiteral("docs/new.txt"));
    publish({items[0], items[1], added});
    // The model already has three items, but the table goes on showing its two until the flag is
    // cleared and the queue has run.
    EXPECT_EQ(coordinator()->cachedItems().size(), 2u);
    wrapper->setIsRenaming(false);
    drainMain();
    EXPECT_EQ(coordinator()->cachedItems().size(), 3u);
    // The end of a rename hands the keys back to the table.
    EXPECT_EQ(QApplication::focusWidget(), table());
}

// The whole rename path with the real row delegate: Ctrl+K in the table opens the row's field, Escape
// closes it with the name unchanged, and the window never sees the Escape.
TEST_F(ItemsTableView_, EscapeCancelsARenameAndNeverReachesTheWindow) {
    // Set before the window is shown. Other tests only look at the row number noted in
    // rec.renameRows; this one needs an actual line edit in the row.
    realRename = true;
    auto items = showFiles(2);
    select({items[0]});
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_K, Qt::ControlModifier);
    // The field opens some time after the key press. qWaitFor runs the event loop until the
    // condition holds or its time is up, so a failure ends the test here instead of on a null
    // editor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper->isRenaming(); }));
    ItemRowDelegate* delegate = table()->rowDelegate();
    ASSERT_NE(delegate, nullptr);
    QLineEdit* editor = delegate->renameEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    QTest::keyClicks(editor, QStringLiteral("other"));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wrapper->isRenaming(); }));
    EXPECT_FALSE(delegate->isRenamingRow());
    // Qt passes a key that a widget ignores on to its parents, so an Escape not consumed by the
    // field would turn up among the window's keys.
    EXPECT_EQ(std::count(window->keysReached.begin(), window->keysReached.end(), int(Qt::Key_Escape)), 0);
    // Both sides are checked: the name held by the item and the file on disk, as the typed text
    // must reach neither.
    EXPECT_EQ(items[0]->filename(), QStringLiteral("a.txt"));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("docs/a.txt"))));
    // The keys come back to the table.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == table(); }));
}

// A refresh while a rename field is open shows at once: the field follows its item to its new row with
// what was typed, where the cursor was and the keyboard; Return then renames. When the item leaves the
// list, the rename ends and the keys go back to the table.
TEST_F(ItemsTableView_, ARefreshDuringARenameShowsAtOnceAndTheFieldFollowsItsItem) {
    realRename = true;
    auto items = showFiles(2);
    select({items[1]});
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_K, Qt::ControlModifier);
    ItemRowDelegate* delegate = table()->rowDelegate();
    ASSERT_NE(delegate, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate->renameEditor() && delegate->renameEditor()->hasFocus(); }));
    // setText puts the cursor at the end, so the position is set afterwards. 3 lies between "bee"
    // and ".txt"; a field reopened with the cursor at 0 or at the end, 7, would not pass.
    delegate->renameEditor()->setText(QStringLiteral("bee.txt"));
    delegate->renameEditor()->setCursorPosition(3);

    // Two refreshes in one turn: the second comes before the reopened field has the keyboard back.
    FileItem* added = fileItem(QStringLiteral("docs/new.txt"));
    // The refreshes are run by hand, each answered through the newest pending fetch, with no
    // draining in between. That keeps both in one turn of the event loop.
    source->items = {items[0], items[1]};
    wrapper->refresh();
    source->pending.back()();
    // The new item goes in front, which moves the item being renamed from row 1 to row 2.
    source->items = {added, items[0], items[1]};
    wrapper->refresh();
    source->pending.back()();
    drainMain();
    EXPECT_EQ(coordinator()->cachedItems().size(), 3u) << "the refresh is shown during the rename";
    ASSERT_TRUE(delegate->isRenamingRow());
    // Asked for again, because the refresh may have replaced the line edit and an older pointer
    // could be dangling.
    QLineEdit* field = delegate->renameEditor();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("bee.txt"));
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    EXPECT_TRUE(table()->visualRect(indexOf(2)).contains(field->geometry().center()))
        << "on the renamed item's new row";

    // Return acts on the field that was carried over, so the rename must still be tied to the
    // right item: b.txt becomes bee.txt although its row has changed.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wrapper->isRenaming(); }));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("docs/bee.txt"))));

    // Renaming again, and the item leaves the list meanwhile.
    select({items[0]});
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate->renameEditor() && delegate->renameEditor()->hasFocus(); }));
    // The list now holds only the added item, so the field has no row left to follow. The rename
    // ends without being applied, and a.txt keeps its name on disk.
    publish({added});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wrapper->isRenaming(); }));
    EXPECT_FALSE(delegate->isRenamingRow());
    EXPECT_EQ(coordinator()->cachedItems().size(), 1u);
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("docs/a.txt"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == table(); }));
}

TEST_F(ItemsTableView_, CtrlKInTheSearchFieldRenamesAndCtrlReturnReveals) {
    auto items = showFiles(3);
    select({items[1]});
    // The keyboard stays in the search field throughout; both shortcuts must act on the table's
    // selected row from there without taking the focus.
    search->setFocus();
    QTest::keyClick(search, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(rec.renameRows, std::vector<int>{1});
    EXPECT_TRUE(search->hasFocus());
    QTest::keyClick(search, Qt::Key_Return, Qt::ControlModifier);
    // One call with one URL is expected, so the count of calls is asserted before the first is
    // read.
    ASSERT_EQ(rec.revealed.size(), 1u);
    EXPECT_EQ(rec.revealed[0], QList<QUrl>{items[1]->url()});
    // Typing in the field still types.
    QTest::keyClicks(search, QStringLiteral("kn"));
    EXPECT_EQ(search->text(), QStringLiteral("kn"));
}

TEST_F(ItemsTableView_, CtrlSlashInTheTableFocusesTheSearchFieldOnlyAsAKeyEquivalent) {
    showFiles(2);
    table()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Slash, Qt::ControlModifier, QStringLiteral("/"));
    // Handed straight to the table's own key handler, the key is refused and the focus stays. The
    // same key sent as a full key click below does move it, so the shortcut lives outside that
    // handler.
    EXPECT_FALSE(table()->handleKeyDown(&press));
    EXPECT_TRUE(table()->hasFocus());
    QTest::keyClick(table(), Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());
}

TEST_F(ItemsTableView_, ARenameOfARowOutOfViewAsksNothingAndRenameItemBeepsForAStranger) {
    std::vector<FileItem*> items;
    // Sixty rows of 44 make 2640 pixels, so with the list at its top row 59 is far below the view.
    for (int i = 0; i < 60; ++i) {
        items.push_back(webItem(QStringLiteral("https://%1.example/").arg(i)));
    }
    showWindow();
    publish(items);
    table()->scrollToTop();
    select({items[59]});
    // Selecting may have scrolled to the row, so the list is put back at its top to make sure the
    // row is out of view.
    table()->scrollToTop();
    coordinator()->renameSelectedItem();
    EXPECT_TRUE(rec.renameRows.empty());

    // This item was made but not published, so the table has no row for it. The answer is one beep
    // and no rename.
    coordinator()->renameItem(webItem(QStringLiteral("https://stranger.example/")));
    EXPECT_EQ(rec.beeps, 1);
    // Unlike renameSelectedItem, this call brings the row into view before asking for the rename,
    // so the same row 59 now works. The beep count stays at 1 from the stranger.
    coordinator()->renameItem(items[59]);
    drainMain();
    EXPECT_EQ(rec.beeps, 1);
    EXPECT_EQ(rec.renameRows, std::vector<int>{59});
    EXPECT_TRUE(table()->isRowInViewport(59));
    EXPECT_EQ(onFocusCalls, 1);
}

// Qt's item views open an editor on a double click or F2 by default. Here a double click belongs
// to the item's action, and a rename comes only through its own path.
TEST_F(ItemsTableView_, DoubleClickAndF2OpenNoEditor) {
    auto items = showFiles(3);
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, rowCenter(1));
    drainMain();
    EXPECT_EQ(rec.doubleClicked, std::vector<FileItem*>{items[1]});
    QTest::keyClick(table(), Qt::Key_F2);
    EXPECT_FALSE(table()->isPersistentEditorOpen(indexOf(1)));
    // Item views make their editors children of the viewport, so this also finds an editor that
    // was not opened as a persistent one.
    EXPECT_TRUE(table()->viewport()->findChildren<QLineEdit*>().isEmpty());
}

// One row of the table of cases below. The expected text must be spelled exactly as in the test
// body, since the outcome is compared as a string, and the name becomes part of the test's name.
struct DoubleClickCase {
    const char* name;
    bool webPage;
    Qt::KeyboardModifiers modifiers;
    const char* expected;  // "reveal", "open", "open directly", "double click"
};
class DoubleClickTest : public ItemsTableView_, public ::testing::WithParamInterface<DoubleClickCase> {};

TEST_P(DoubleClickTest, ModifiersChooseTheAction) {
    const DoubleClickCase& c = GetParam();
    FileItem* item =
        c.webPage ? webItem(QStringLiteral("https://a.example/")) : fileItem(QStringLiteral("docs/a.txt"));
    showWindow();
    publish({item});
    // The coordinator is called directly with the modifiers, so the result does not depend on how
    // a mouse event is delivered.
    coordinator()->tableViewDoubleClick(0, c.modifiers);
    // Stays empty when nothing was recorded, which matches no case and so fails. With more than
    // one action recorded, the first in this order is reported.
    QString done;
    if (!rec.revealed.empty()) {
        done = QStringLiteral("reveal");
    } else if (!rec.opened.empty()) {
        // The second value of the pair tells an item opened directly from one opened in the usual
        // way.
        done = rec.opened[0].second ? QStringLiteral("open directly") : QStringLiteral("open");
    } else if (!rec.doubleClicked.empty()) {
        done = QStringLiteral("double click");
    }
    EXPECT_EQ(done, QString::fromLatin1(c.expected));
}

// Ctrl depends on the kind of item: a file is revealed, a web page is opened. With Ctrl and Alt
// together on a file the result is "reveal", so Ctrl is looked at first.
const DoubleClickCase kDoubleClicks[] = {
    {"plain on a file", false, Qt::NoModifier, "double click"},
    {"Ctrl on a file reveals", false, Qt::ControlModifier, "reveal"},
    {"Ctrl on a web page opens", true, Qt::ControlModifier, "open"},
    {"Alt opens directly", false, Qt::AltModifier, "open directly"},
    {"Ctrl wins over Alt", false, Qt::ControlModifier | Qt::AltModifier, "reveal"},
};
INSTANTIATE_TEST_SUITE_P(Modifiers, DoubleClickTest, ::testing::ValuesIn(kDoubleClicks),
                         [](const auto& info) { return caseName(info.param.name); });

TEST_F(ItemsTableView_, CtrlCCopiesURLsTextsAndTheFileList) {
    auto items = showFiles(3);
    // The middle row is left out, so a copy of the whole list or of an unbroken range would show
    // up in the checks.
    select({items[0], items[2]});
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), (QList<QUrl>{items[0]->url(), items[2]->url()}));
    // For files the text is the names, one a line; for the web page further down it is the address
    // and not the title.
    EXPECT_EQ(data->text(), QStringLiteral("a.txt\nc.txt"));
    // The format that GNOME's file manager reads: the word copy, then one encoded URL a line, with
    // no newline after the last. A difference in the separators would make the comparison fail.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArray("copy\n") + items[0]->url().toEncoded() + "\n" + items[2]->url().toEncoded());

    FileItem* page = webItem(QStringLiteral("https://a.example/p"), QStringLiteral("Title"));
    publish({items[0], page});
    select({page});
    QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
    // Fetched again after each copy, because new clipboard contents replace the old data object
    // and the earlier pointer is no longer valid.
    data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl(QStringLiteral("https://a.example/p"))});
    EXPECT_EQ(data->text(), QStringLiteral("https://a.example/p"));
    EXPECT_FALSE(data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));

    // Copying with nothing selected must not leave the page from the step before on the clipboard.
    // A null data object is accepted as empty too.
    select({});
    QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
    data = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(data == nullptr || (!data->hasUrls() && !data->hasText()));
}

TEST_F(ItemsTableView_, CtrlNAndCtrlPWalkTheRowsAndStopAtTheEnds) {
    showFiles(3);
    table()->setFocus();
    // The first item is selected by the list itself, so this is needed to start from no selection,
    // where Ctrl+N takes the first row and Ctrl+P, further down, the last.
    table()->selectionModel()->clearSelection();
    drainMain();
    QTest::keyClick(table(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{0});
    QTest::keyClick(table(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{0});
    selectRows({2});
    // selectRows leaves the current index behind. NoUpdate moves it to row 2 without touching the
    // selection, so that Ctrl+N really starts from the last row and has nowhere to go.
    table()->selectionModel()->setCurrentIndex(indexOf(2), QItemSelectionModel::NoUpdate);
    QTest::keyClick(table(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{2});
    table()->selectionModel()->clearSelection();
    QTest::keyClick(table(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{2});
    QTest::keyClick(table(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{1});
    // The selection goes on to the list model.
    EXPECT_EQ(wrapper->selectedItemIDs().size(), 1u);
}

TEST_F(ItemsTableView_, ReturnAndSpaceWithNothingSelectedAreLeftToTheList) {
    showFiles(2);
    select({});
    table()->setFocus();
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // False means the key was not consumed and may go on to others. With no selection there is
    // nothing to open or preview, so neither may be recorded.
    EXPECT_FALSE(table()->handleKeyDown(&ret));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(table()->handleKeyDown(&space));
    EXPECT_TRUE(rec.opened.empty());
    EXPECT_EQ(panel->shows, 0);
}

TEST_F(ItemsTableView_, TheDragCarriesEveryRowInOrderAndAPileOfIcons) {
    auto items = showFiles(4);
    // Given out of order on purpose: the drag must list the items by row, 0, 2, 3, and not in the
    // order of selection.
    selectRows({3, 0, 2});
    auto drag = table()->makeDrag();
    ASSERT_NE(drag, nullptr);
    const QMimeData* data = drag->mimeData();
    EXPECT_EQ(data->urls(), (QList<QUrl>{items[0]->url(), items[2]->url(), items[3]->url()}));
    // The identifiers are only searched for in the bytes, so this checks which items are present,
    // with row 1 absent, and not their order.
    const QByteArray ids = data->data(QString(FileItem::kItemIDPasteboardType));
    EXPECT_TRUE(ids.contains(items[0]->identifier().toUtf8()));
    EXPECT_TRUE(ids.contains(items[3]->identifier().toUtf8()));
    EXPECT_FALSE(ids.contains(items[1]->identifier().toUtf8()));
    const qreal ratio = drag->pixmap().devicePixelRatio();
    // The pixmap's size is in device pixels; dividing by the ratio gives the logical size, 50 by
    // 50 for this pile, on any screen. The single compact row below gives 22 by 22.
    EXPECT_EQ(drag->pixmap().size() / ratio, QSize(42 + 8, 42 + 8));

    platform::UserDefaults::standard().setValue(QStringLiteral("RowMode"), 0);
    drainMain();
    selectRows({1});
    auto compact = table()->makeDrag();
    ASSERT_NE(compact, nullptr);
    EXPECT_EQ(compact->pixmap().size() / compact->pixmap().devicePixelRatio(), QSize(22, 22));
}

TEST_F(ItemsTableView_, ThePanelsItemsAreTheSelectedRows) {
    auto items = showFiles(4);
    FileItem* page = webItem(QStringLiteral("https://a.example/"), QStringLiteral("A page"));
    FileItem* broken = webItem(QStringLiteral("https://b.example/"));
    broken->setSourceURL(QStringLiteral("not an address"));
    // The fourth file is dropped, which puts the page at row 3 and the item with the unusable
    // address at row 4.
    publish({items[0], items[1], items[2], page, broken});
    selectRows({3, 1});
    table()->beginPreviewPanelControl(*panel);
    ASSERT_EQ(panel->dataSource(), coordinator());
    PreviewPanelDataSource* source = panel->dataSource();
    // Preview indexes count selected rows from the top: with rows 3 and 1 selected, index 0 is row
    // 1, b.txt, and index 1 is row 3, the page. Index 2 is past the end and yields nothing.
    EXPECT_EQ(source->numberOfPreviewItems(), 2);
    auto first = source->previewItemAtIndex(0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->previewItemURL(), QUrl::fromLocalFile(items[1]->fullpath()));
    EXPECT_EQ(first->previewItemTitle(), QStringLiteral("b.txt"));
    // The pointer form of any_cast gives null on another type, where the value form below would
    // throw; asserting it first turns a wrong type into a plain test failure.
    ASSERT_NE(std::any_cast<platform::ManagedObjectID>(&first->sourceObject()), nullptr);
    EXPECT_EQ(std::any_cast<platform::ManagedObjectID>(first->sourceObject()), idOf(items[1]));
    const QRect rect = table()->visualRect(indexOf(1));
    // The frame is in screen coordinates, so only the corner is mapped and the size is kept. An
    // item that matches no row gets an empty rectangle.
    EXPECT_EQ(source->sourceFrameOnScreenForPreviewItem(*first),
              QRect(table()->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
    auto second = source->previewItemAtIndex(1);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->previewItemURL(), QUrl(QStringLiteral("https://a.example/")));
    EXPECT_FALSE(source->previewItemAtIndex(2).has_value());
    EXPECT_EQ(source->sourceFrameOnScreenForPreviewItem(QBQLPreviewItem(QStringLiteral("/x"), QString())),
              QRect());

    // The row is selected, but its address makes no usable URL, so there is no preview item for
    // it.
    selectRows({4});
    EXPECT_FALSE(source->previewItemAtIndex(0).has_value());
    table()->endPreviewPanelControl(*panel);
    EXPECT_EQ(panel->dataSource(), nullptr);
}

TEST_F(ItemsTableView_, SpaceTogglesThePanelAndKeysInThePanelMoveTheSelection) {
    auto items = showFiles(3);
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_TRUE(panel->visible);
    // Compared with greater-than and not a fixed step, as one move of the selection may reload the
    // panel more than once.
    const int reloads = panel->reloads;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The key arrives through the panel, yet it moves the table's selection from row 0, selected
    // by the list itself, to row 1, and the visible panel reloads to follow.
    EXPECT_TRUE(coordinator()->handlePreviewPanelKeyEvent(&down));
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{1});
    EXPECT_GT(panel->reloads, reloads);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_TRUE(coordinator()->handlePreviewPanelKeyEvent(&space));
    EXPECT_FALSE(panel->visible);
    const int hiddenReloads = panel->reloads;
    // With the panel hidden, a change of selection must cause no reload at all.
    selectRows({2});
    EXPECT_EQ(panel->reloads, hiddenReloads);
    // Space was handled as a press; its release must be refused, or one tap could count twice.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    EXPECT_FALSE(coordinator()->handlePreviewPanelKeyEvent(&release));
}

TEST_F(ItemsTableView_, TheActionMenuHasNoPreviewEntryWhileThePanelShows) {
    auto items = showFiles(3);
    const QString quickLook = platform::StringTable::text(QStringLiteral("QUICKLOOK"));
    selectRows({0, 1});
    QMenu* menu = coordinator()->menuForClickedRow(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(actionTexts(menu).contains(quickLook));
    // A click on a selected row keeps the whole selection.
    EXPECT_EQ(table()->selectedRowNumbers(), (std::vector<int>{0, 1}));
    // The test owns the menu it got from the coordinator and deletes it before asking for the
    // next.
    delete menu;

    panel->visible = true;
    menu = coordinator()->menuForClickedRow(2);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(actionTexts(menu).contains(quickLook));
    // A click on another row selects it alone.
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{2});
    EXPECT_EQ(wrapper->selectedItemIDs(), ItemsManagerWrapper::ItemIDs{idOf(items[2])});
    delete menu;
    // Row -1 stands for a click below the rows and gives no menu.
    EXPECT_EQ(coordinator()->menuForClickedRow(-1), nullptr);
}

TEST_F(ItemsTableView_, TheMenuKeyAndShiftF10ShowTheMenuAtTheFirstSelectedRow) {
    showFiles(3);
    std::vector<QPoint> shown;
    // A copy of the harness's services with two entries replaced: the pop-up only notes its
    // position, since a real menu would wait for the user, and the menu's contents do not matter
    // here.
    ItemsTableCoordinator::Services s = services();
    s.popUpMenu = [&](QMenu* menu, const QPoint& at) {
        shown.push_back(at);
        menu->deleteLater();
    };
    s.menuForItems = [](const std::vector<FileItem*>&) {
        auto menu = std::make_shared<ActionMenu>();
        return menu;
    };
    list->setCoordinatorServices(s);
    // The list is emptied and filled again after the services were changed, so the rows under test
    // are shown with the new ones in place.
    publish({});
    auto items = std::vector<FileItem*>{fileItem(QStringLiteral("docs/a.txt")),
                                        fileItem(QStringLiteral("docs/b.txt"))};
    publish(items);
    selectRows({1});
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Menu);
    QTest::keyClick(table(), Qt::Key_F10, Qt::ShiftModifier);
    // Both keys must give the same point, the centre of row 1 on the screen, independent of where
    // the mouse is.
    const QPoint expected = table()->viewport()->mapToGlobal(rowCenter(1));
    EXPECT_EQ(shown, (std::vector<QPoint>{expected, expected}));
}

TEST_F(ItemsTableView_, AMostlyVerticalDragExtendsTheSelection) {
    showFiles(5);
    QWidget* viewport = table()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCenter(0));
    drainMain();
    for (const int row : {1, 2, 3}) {
        // Built by hand because QTest::mouseMove takes no button, while a drag needs the left one
        // held. Each step goes one row down, 44 pixels, with only 2 sideways, so the movement
        // counts as vertical.
        QMouseEvent move(QEvent::MouseMove, rowCenter(row) + QPoint(2, 0),
                         viewport->mapToGlobal(rowCenter(row)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCenter(3));
    drainMain();
    EXPECT_EQ(table()->dragsBegun(), 0);
    EXPECT_EQ(table()->selectedRowNumbers(), (std::vector<int>{0, 1, 2, 3}));

    // Sideways it drags.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCenter(1));
    // One pixel down against up to 60 across makes this a sideways movement. The steps grow from
    // 4, below Qt's default drag distance of 10, to well past it.
    for (const int dx : {4, 20, 60}) {
        QMouseEvent move(QEvent::MouseMove, rowCenter(1) + QPoint(dx, 1), viewport->mapToGlobal(rowCenter(1)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCenter(1) + QPoint(60, 1));
    // The count runs over the whole test: it was 0 after the vertical part, so three sideways
    // moves have begun exactly one drag.
    EXPECT_EQ(table()->dragsBegun(), 1);
}

TEST_F(ItemsTableView_, AModelSelectionReachesTheTableWithoutComingBack) {
    auto items = showFiles(4);
    const int notes = source->selectionNotes;
    // Were the table to report this selection back to the model, the source would be notified a
    // second time and the two sides could keep answering each other.
    select({items[2], items[3]});
    EXPECT_EQ(table()->selectedRowNumbers(), (std::vector<int>{2, 3}));
    EXPECT_EQ(source->selectionNotes, notes + 1);  // the assignment itself, no echo from the table
}

TEST_F(ItemsTableView_, TheFocusRequestSelectsTheLastRowWhenAsked) {
    std::vector<FileItem*> items;
    for (int i = 0; i < 10; ++i) {
        items.push_back(webItem(QStringLiteral("https://%1.example/").arg(i)));
    }
    showWindow();
    publish(items);
    // The list has selected its first item by itself; without clearing that, the request would
    // find a selection and leave the last row alone.
    select({});
    search->setFocus();
    coordinator()->focusItemsTable(true);
    EXPECT_TRUE(table()->hasFocus());
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{9});
    EXPECT_EQ(wrapper->selectedItemIDs(), ItemsManagerWrapper::ItemIDs{idOf(items[9])});
    // With a selection it only focuses.
    search->setFocus();
    coordinator()->focusItemsTable(false);
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{9});
    EXPECT_TRUE(table()->hasFocus());
}

TEST_F(ItemsTableView_, TheDeleteKeysActOnTheSelection) {
    auto items = showFiles(3);
    ASSERT_TRUE(ui->save());
    select({items[0]});
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Backspace);
    // Checked before the queue is drained: the selection moves on to the next item at once, while
    // the deletion itself is looked at only afterwards.
    EXPECT_EQ(wrapper->selectedItemIDs(), ItemsManagerWrapper::ItemIDs{idOf(items[1])});
    drainMain();
    EXPECT_TRUE(items[0]->isDeleted());
    // Alt widens the action to the folder of the selected item, here docs. The selection stays on
    // b.txt, which the next key then puts in the trash.
    QTest::keyClick(table(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(rec.removedFolders, QStringList{home.filePath(QStringLiteral("docs"))});
    QTest::keyClick(table(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(rec.trashed.size(), 1u);
    EXPECT_EQ(rec.trashed[0].first, QStringList{items[1]->fullpath()});
    // Shift+Delete is not one of the table's delete keys, so the trash count must stay at 1.
    QTest::keyClick(table(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(rec.trashed.size(), 1u);
}

TEST_F(ItemsTableView_, TheMenusRenameReachesTheFocusedTable) {
    auto items = showFiles(3);
    select({items[2]});
    table()->setFocus();
    // Must come before the services are used: the menu's rename finds the table through what is
    // installed here, and the table has the focus by then.
    installItemActionsUI();
    EXPECT_TRUE(QBItemActionsHandler::defaultServices().renameSelection());
    EXPECT_EQ(rec.renameRows, std::vector<int>{2});
}

TEST_F(ItemsTableView_, APressRunsOnFocusAndGivesTheTableTheKeys) {
    showFiles(3);
    search->setFocus();
    // Press and release together must run the focus callback once, and the clicked row 2 replaces
    // the row the list had selected.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowCenter(2));
    drainMain();
    EXPECT_EQ(onFocusCalls, 1);
    EXPECT_TRUE(table()->hasFocus());
    EXPECT_EQ(table()->selectedRowNumbers(), std::vector<int>{2});
}

}  // namespace
