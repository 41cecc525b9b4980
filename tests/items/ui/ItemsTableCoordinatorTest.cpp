/*
 * Exercises the items table's coordinator directly, without showing a window: deleting and
 * reselecting, trashing, revealing, copying and dropping. A typical test makes items in the
 * harness, publishes them as the list's rows, builds a coordinator over the shared wrapper,
 * selects rows and calls a command. Results are read from the wrapper's selection, from the
 * recording services or from the items themselves. Deletion is queued on the main queue, so tests
 * that look for it drain the queue first.
 */
#include "CaseNames.h"
#include "ItemsTableHarness.h"
#include "items/ItemsTableModel.h"
#include "model/TrackingConstants.h"
#include "platform/foundation/NotificationCenter.h"

#include <QMimeData>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

// ---- delete, then select the next item ----

struct NextCase {
    const char* name;
    const char* selected;  // letters of rows A..E
    const char* expected;  // the letter selected afterwards, "" for none
};
class DeleteThenSelectNextTest : public ItemsTableHarness, public ::testing::WithParamInterface<NextCase> {};

TEST_P(DeleteThenSelectNextTest, SelectsTheItemAfterTheFirstSelectedOne) {
    const NextCase& c = GetParam();
    std::vector<FileItem*> rows;
    // Going through a QByteArray leaves out the literal's closing zero, which a loop over the
    // plain array would treat as a sixth letter.
    for (const char letter : QByteArray("ABCDE")) {
        rows.push_back(webItem(QStringLiteral("https://%1.example/").arg(QLatin1Char(letter))));
    }
    publish(rows);
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    std::vector<FileItem*> selected;
    for (const char letter : QByteArray(c.selected)) {
        selected.push_back(rows[static_cast<size_t>(letter - 'A')]);
    }
    select(selected);
    int removals = 0;
    // The callback just counts, so the rows stay published and the new selection has to come from
    // the list as it was. It is expected to run once even when nothing is selected.
    coordinator.removeSelectionAndSelectNext([&] { ++removals; });
    EXPECT_EQ(removals, 1);
    ItemsManagerWrapper::ItemIDs expected;
    if (*c.expected != '\0') {
        expected.insert(idOf(rows[static_cast<size_t>(*c.expected - 'A')]));
    }
    EXPECT_EQ(wrapper->selectedItemIDs(), expected);
}

// The new selection is the first unselected row after the first selected one, or the nearest row
// before it if none follows. With B and D selected, C follows B; with D and E, nothing is left
// after D, so C is taken.
const NextCase kNextCases[] = {
    {"B and C select D", "BC", "D"},          {"D and E select C", "DE", "C"},
    {"A alone selects B", "A", "B"},          {"E alone selects D", "E", "D"},
    {"all select nothing", "ABCDE", ""},      {"B and D select C", "BD", "C"},
    {"nothing selected stays empty", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, DeleteThenSelectNextTest, ::testing::ValuesIn(kNextCases),
                         [](const auto& info) { return caseName(info.param.name); });

TEST_F(ItemsTableHarness, DeleteRemovesTheSelectedItemsFromTheContextOnALaterPass) {
    FileItem* a = webItem(QStringLiteral("https://a.example/"));
    FileItem* b = webItem(QStringLiteral("https://b.example/"));
    FileItem* c = webItem(QStringLiteral("https://c.example/"));
    ASSERT_TRUE(ui->save());
    publish({a, b, c});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    select({b});
    coordinator.removeSelectedItemsFromList();
    EXPECT_EQ(wrapper->selectedItemIDs(), ItemsManagerWrapper::ItemIDs{idOf(c)});
    EXPECT_FALSE(b->isDeleted());  // queued, after the selection moved on
    drainMain();
    EXPECT_TRUE(b->isDeleted());
    EXPECT_FALSE(a->isDeleted());
    EXPECT_FALSE(c->isDeleted());
}

TEST_F(ItemsTableHarness, NothingIsRemovedWhileARenameRuns) {
    FileItem* a = webItem(QStringLiteral("https://a.example/"));
    publish({a});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    select({a});
    wrapper->setIsRenaming(true);
    coordinator.removeSelectedItemsFromList();
    // The rename flag blocks opening and Quick Look as well, and both say so by returning false.
    EXPECT_FALSE(coordinator.openSelectedItems());
    EXPECT_FALSE(coordinator.toggleQuickLook());
    // Gives a wrongly queued deletion the chance to run, since a check right after the call would
    // pass either way.
    drainMain();
    EXPECT_FALSE(a->isDeleted());
    EXPECT_TRUE(rec.opened.empty());
    wrapper->setIsRenaming(false);
}

TEST_F(ItemsTableHarness, TrashSendsOnlyFilesToTheTrashAndEveryItemLeaves) {
    FileItem* file = fileItem(QStringLiteral("docs/a.txt"));
    FileItem* page = webItem(QStringLiteral("https://a.example/"));
    FileItem* after = webItem(QStringLiteral("https://b.example/"));
    publish({file, page, after});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    select({file, page});
    coordinator.moveSelectedItemsToTrash();
    // The whole selection goes out in one call, split into file paths and web addresses, and the
    // selection then moves past both kinds.
    ASSERT_EQ(rec.trashed.size(), 1u);
    EXPECT_EQ(rec.trashed[0].first, QStringList{home.filePath(QStringLiteral("docs/a.txt"))});
    EXPECT_EQ(rec.trashed[0].second, QStringList{QStringLiteral("https://a.example/")});
    EXPECT_EQ(wrapper->selectedItemIDs(), ItemsManagerWrapper::ItemIDs{idOf(after)});
}

TEST_F(ItemsTableHarness, FolderContentsAreRemovedOncePerFolderAndNeverForAWebPage) {
    FileItem* a = fileItem(QStringLiteral("docs/a.txt"));
    FileItem* b = fileItem(QStringLiteral("docs/b.txt"));
    FileItem* folder = folderItem(QStringLiteral("other"));
    FileItem* page = webItem(QStringLiteral("https://a.example/"));
    publish({a, b, folder, page});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    // A web page has no folder on disk, so this first round must leave the record empty for the
    // second.
    select({page});
    coordinator.removeFolderContentsOfSelectedItems();
    EXPECT_TRUE(rec.removedFolders.isEmpty());
    // The two files share docs, which must be named once; the folder item stands for itself and
    // not for its parent.
    select({a, b, folder});
    coordinator.removeFolderContentsOfSelectedItems();
    QStringList folders = rec.removedFolders;
    // Sorted so the check doesn't depend on the order in which the folders are handled.
    folders.sort();
    EXPECT_EQ(folders,
              (QStringList{home.filePath(QStringLiteral("docs")), home.filePath(QStringLiteral("other"))}));
}

TEST_F(ItemsTableHarness, RevealShowsFilesInOneCallAndOpensWebPages) {
    FileItem* a = fileItem(QStringLiteral("docs/a.txt"));
    FileItem* page = webItem(QStringLiteral("https://a.example/"));
    FileItem* b = fileItem(QStringLiteral("docs/b.txt"));
    publish({a, page, b});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    select({a, page, b});
    coordinator.revealSelectedItems();
    // Both files arrive in one request, in list order, though the page sits between them; the page
    // goes to openItem instead, with the direct flag off.
    ASSERT_EQ(rec.revealed.size(), 1u);
    EXPECT_EQ(rec.revealed[0], (QList<QUrl>{a->url(), b->url()}));
    ASSERT_EQ(rec.opened.size(), 1u);
    EXPECT_EQ(rec.opened[0].first, page);
    EXPECT_FALSE(rec.opened[0].second);
}

TEST_F(ItemsTableHarness, TheFavoritesKeyActionsRunInsteadWhilePresent) {
    FileItem* a = fileItem(QStringLiteral("docs/a.txt"));
    publish({a});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    select({a});
    QStringList ran;
    // The three callbacks are given by position: reveal, open directly, rename. While they are
    // set, the commands must call them and leave the services alone.
    router.favoritesKeyActions = FavoritesKeyActions{[&] { ran << QStringLiteral("reveal"); },
                                                     [&] { ran << QStringLiteral("openDirectly"); },
                                                     [&] { ran << QStringLiteral("rename"); }};
    coordinator.revealSelectedItems();
    coordinator.openSelectedItemsDirectly();
    coordinator.renameSelectedItem();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("reveal"), QStringLiteral("openDirectly"),
                                QStringLiteral("rename")}));
    EXPECT_TRUE(rec.revealed.empty());
    EXPECT_TRUE(rec.opened.empty());
    // The callbacks refer to the local list, while the router lives on in the fixture, so they are
    // dropped before the list goes out of scope.
    router.favoritesKeyActions.reset();
}

// ---- Copy texts and lists ----

struct CopyCase {
    const char* name;
    // Items need a running fixture and its context, but the case table is built before any test
    // starts, so each case holds a function that makes its item.
    std::function<FileItem*(ItemsTableHarness&)> make;
    QString expected;
};
// Makes the harness's protected item makers public, because the functions in the case table stand
// outside the class.
class CopyTextTest : public ItemsTableHarness, public ::testing::WithParamInterface<CopyCase> {
  public:
    using ItemsTableHarness::fileItem;
    using ItemsTableHarness::webItem;
};

TEST_P(CopyTextTest, GivesTheItemsText) {
    FileItem* item = GetParam().make(*this);
    ASSERT_NE(item, nullptr);
    // A missing text becomes a placeholder that no case expects, so it fails with a readable
    // message.
    EXPECT_EQ(ItemsTableCoordinator::copyText(item).value_or(QStringLiteral("<none>")), GetParam().expected);
}

const CopyCase kCopyCases[] = {
    {"web page copies its address not its title",
     [](ItemsTableHarness& h) {
         return static_cast<CopyTextTest&>(h).webItem(QStringLiteral("https://a.example/page"),
                                                      QStringLiteral("Title"));
     },
     QStringLiteral("https://a.example/page")},
    {"web page address is trimmed",
     [](ItemsTableHarness& h) {
         FileItem* item = static_cast<CopyTextTest&>(h).webItem(QStringLiteral("https://a.example/"));
         // Puts blanks and a newline around the address to show that the copied text has lost
         // them.
         item->setSourceURL(QStringLiteral("  https://a.example/x \n"));
         return item;
     },
     QStringLiteral("https://a.example/x")},
    {"file copies its display name",
     [](ItemsTableHarness& h) {
         return static_cast<CopyTextTest&>(h).fileItem(QStringLiteral("docs/report.txt"));
     },
     QStringLiteral("report.txt")},
    {"file with a callback copies its display name",
     [](ItemsTableHarness& h) {
         FileItem* item = static_cast<CopyTextTest&>(h).fileItem(QStringLiteral("docs/notes.md"));
         item->setSourceApplicationCallbackURL(QStringLiteral("editor://open?id=7"));
         return item;
     },
     QStringLiteral("notes.md")},
    {"blank name copies the last part of the open URL",
     [](ItemsTableHarness& h) {
         FileItem* item = static_cast<CopyTextTest&>(h).fileItem(QStringLiteral("docs/plan.odt"));
         // Blanks and a newline count as no name, so the text falls back to the open URL, whose
         // last part is plan.odt.
         item->setFilename(QStringLiteral("  \n"));
         return item;
     },
     QStringLiteral("plan.odt")},
};
INSTANTIATE_TEST_SUITE_P(Items, CopyTextTest, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return caseName(info.param.name); });

TEST_F(ItemsTableHarness, TheThreeListsFollowListOrderAndLeaveOutWhatHasNone) {
    FileItem* a = fileItem(QStringLiteral("docs/a.txt"));
    FileItem* page = webItem(QStringLiteral("https://a.example/p"), QStringLiteral("Page title"));
    FileItem* b = fileItem(QStringLiteral("docs/b.txt"));
    b->setSourceApplicationCallbackURL(QStringLiteral("editor://open?id=7"));
    FileItem* unselected = fileItem(QStringLiteral("docs/c.txt"));
    publish({a, page, b, unselected});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    // Selected in reverse, with c.txt left out, so the results show that list order counts and
    // that unselected rows stay away.
    select({b, page, a});
    // The page has no file and drops out here, but keeps its place in the two lists below.
    EXPECT_EQ(coordinator.selectedFileURLs(),
              (QList<QUrl>{QUrl::fromLocalFile(a->fullpath()), QUrl::fromLocalFile(b->fullpath())}));
    EXPECT_EQ(coordinator.selectedOpenURLs(), (QList<QUrl>{a->url(), page->url(), b->openURL()}));
    // Pins the actual address, since the check above compares the list with openURL itself.
    EXPECT_EQ(b->openURL(), QUrl(QStringLiteral("editor://open?id=7")));
    EXPECT_EQ(coordinator.selectedCopyTexts(),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("https://a.example/p"),
                           QStringLiteral("b.txt")}));
}

// ---- the drop test ----

std::unique_ptr<QMimeData> uriList(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

TEST_F(ItemsTableHarness, TheSameDropIsTestedOnceAndAgainAfterARuleChange) {
    publish({webItem(QStringLiteral("https://a.example/"))});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    const QString trackable = home.filePath(QStringLiteral("docs/a.txt"));
    const QString excluded = home.filePath(QStringLiteral("other/b.txt"));
    rec.trackablePaths << trackable;
    // One trackable path is enough for the drop to be allowed, and it comes second so the excluded
    // one can't decide alone.
    auto data = uriList({QUrl::fromLocalFile(excluded), QUrl::fromLocalFile(trackable)});
    for (int hover = 0; hover < 20; ++hover) {
        EXPECT_TRUE(coordinator.validateDroppedPaths(data.get(), false));
    }
    EXPECT_EQ(rec.dropTests.size(), 1u);

    // The rules changed: the trackable file is no longer trackable, and the cached answer goes.
    rec.trackablePaths.clear();
    // The notification is what discards the cached answer; without it the repeated hover would
    // still say true.
    platform::NotificationCenter::defaultCenter().post(QString(kIndexSettingsChangedNotification));
    drainMain();
    EXPECT_FALSE(coordinator.validateDroppedPaths(data.get(), false));
    EXPECT_EQ(rec.dropTests.size(), 2u);
}

TEST_F(ItemsTableHarness, AnAcceptedDropHandsOnEveryPathInOrder) {
    publish({webItem(QStringLiteral("https://a.example/"))});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    const QString trackable = home.filePath(QStringLiteral("docs/a.txt"));
    const QString excluded = home.filePath(QStringLiteral("other/b.txt"));
    rec.trackablePaths << trackable;
    auto data = uriList({QUrl::fromLocalFile(excluded), QUrl::fromLocalFile(trackable)});
    EXPECT_TRUE(coordinator.validateDroppedPaths(data.get(), false));
    EXPECT_TRUE(coordinator.acceptDrop(data.get(), false));
    EXPECT_EQ(rec.dropTests.size(), 1u);  // the acceptance is answered from the cache
    ASSERT_EQ(rec.added.size(), 1u);
    // The excluded path is handed on as well: the test asks whether the drop is welcome and
    // doesn't filter it.
    EXPECT_EQ(rec.added[0], (QStringList{excluded, trackable}));
}

struct RefusedDropCase {
    const char* name;
    QList<QUrl> urls;
    bool fromThisTable;
    bool rulesAvailable;
};
class RefusedDropTest : public ItemsTableHarness, public ::testing::WithParamInterface<RefusedDropCase> {};

TEST_P(RefusedDropTest, IsRefusedAndAddsNothing) {
    const RefusedDropCase& c = GetParam();
    publish({webItem(QStringLiteral("https://a.example/"))});
    ItemsTableCoordinator coordinator(wrapper.get(), true, &router, {}, services());
    // With the rules off, the fake test answers with no value, which has to count as a refusal.
    rec.rulesAvailable = c.rulesAvailable;
    rec.trackablePaths << QStringLiteral("/tmp/trackable.txt");
    auto data = uriList(c.urls);
    EXPECT_FALSE(coordinator.validateDroppedPaths(data.get(), c.fromThisTable));
    EXPECT_FALSE(coordinator.acceptDrop(data.get(), c.fromThisTable));
    EXPECT_TRUE(rec.added.empty());
}

// Each case has its own reason to be refused. The second holds a trackable file and fails only
// because the drag began in this table; the third fails because no rules can be asked.
const RefusedDropCase kRefusedDrops[] = {
    {"only a web address", {QUrl(QStringLiteral("https://a.example/"))}, false, true},
    {"rows of this table", {QUrl::fromLocalFile(QStringLiteral("/tmp/trackable.txt"))}, true, true},
    {"without tracking rules", {QUrl::fromLocalFile(QStringLiteral("/tmp/trackable.txt"))}, false, false},
    {"no trackable file", {QUrl::fromLocalFile(QStringLiteral("/tmp/excluded.txt"))}, false, true},
};
INSTANTIATE_TEST_SUITE_P(Drops, RefusedDropTest, ::testing::ValuesIn(kRefusedDrops),
                         [](const auto& info) { return caseName(info.param.name); });

}  // namespace
