/*
 * Exercises the model's item queries, path lookups, removals, favorites and filter updates through
 * the context and model that the test fixture provides. Tests create rows with the fixture's
 * helpers, save them or leave them pending, and read them back through the model, so both saved
 * rows and unsaved changes are covered. Several tests run a table of cases in one body and reset
 * the UI context after each case, so that no rows carry over into the next. Results are compared
 * in order where the query promises an order, and are sorted first where it doesn't.
 */
#include "QueryTestSupport.h"

#include "model/InternalInconsistency.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/MoveMap.h"
#include "platform/store/StringOrdering.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

using namespace quenbrook;
using platform::Predicate;
using test::QueryStoreTest;

namespace {

using ItemQueries = QueryStoreTest;

// Builds a UTC time on one fixed day at 12:minute, so rows differ in their date by the minute
// alone. The minute must stay within 0 to 59, or QTime becomes invalid.
QDateTime at(int minute) {
    return QDateTime(QDate(2024, 5, 1), QTime(12, minute), Qt::UTC);
}

// ---- the general query ----

struct QueryCase {
    const char* name;
    Predicate predicate;
    // An invalid QDateTime means no lower bound. A valid one is exclusive: a row dated exactly at
    // it is left out.
    QDateTime since;
    // 0 means no limit, and a limit above the number of matches returns them all.
    unsigned limit;
    QStringList expected;  // by modDate descending
};

// Runs each case twice, once for items and once for object IDs, over a context that mixes saved
// rows with a pending insert and a pending delete.
TEST_F(ItemQueries, QueryAppliesPredicateDateAndLimit) {
    // Saved: a (minute 1), b (2), c (3), d (4); then unsaved: e inserted (5), d deleted.
    for (int minute = 1; minute <= 4; ++minute) {
        // Minute 1 gives a.txt and minute 4 gives d.txt, so the letter and the date rise together
        // and the expected lists can be read as dates.
        item(QStringLiteral("/home/u/%1.txt").arg(QChar(u'a' + minute - 1)), at(minute));
    }
    ASSERT_TRUE(ui->save());
    // This insert and the delete after it stay unsaved on purpose. The query has to combine them
    // with the saved rows: e must come first, and d must be gone although the last save still
    // holds it.
    item(QStringLiteral("/home/u/e.txt"), at(5));
    ui->deleteObject(model->itemWithFullPath(QStringLiteral("/home/u/d.txt"), ui));

    const Predicate notB = Predicate::notEqual(FileItemAttributes::filename(), QStringLiteral("b.txt"));
    // Taking "predicate and date together" as an example: a (minute 1) equals the bound and drops
    // out, b fails the predicate, d is deleted, and so e (5) and c (3) remain, newest first.
    const std::vector<QueryCase> cases = {
        {"everything, no limit", Predicate(), QDateTime(), 0, {"e.txt", "c.txt", "b.txt", "a.txt"}},
        {"limit", Predicate(), QDateTime(), 2, {"e.txt", "c.txt"}},
        {"since excludes the equal date", Predicate(), at(2), 0, {"e.txt", "c.txt"}},
        {"predicate and date together", notB, at(1), 0, {"e.txt", "c.txt"}},
        {"predicate alone", notB, QDateTime(), 0, {"e.txt", "c.txt", "a.txt"}},
        {"limit above the matches", notB, QDateTime(), 10, {"e.txt", "c.txt", "a.txt"}},
    };
    // The false asks for descending order. The limit case depends on it, since the two rows kept
    // must be the two newest.
    const std::vector<platform::SortDescriptor> newestFirst{{FileItemAttributes::modDate(), false}};
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FileItem*> items =
            model->itemsWithPredicate(c.predicate, newestFirst, c.since, c.limit, ui);
        EXPECT_EQ(ItemQueries::names(items), c.expected);

        // The extra true asks for object IDs instead of items, so the item list must stay empty
        // while the IDs follow the order of the items fetched above.
        const ZMDataModel::ItemQueryResult ids =
            model->itemsWithPredicate(c.predicate, newestFirst, c.since, c.limit, true, ui);
        EXPECT_TRUE(ids.items.empty());
        // An ASSERT, because the loop below indexes both lists by the length of the first.
        ASSERT_EQ(ids.ids.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            // The qualified call picks the objectID found through ManagedObject, whatever a
            // derived class may declare under that name.
            EXPECT_EQ(ids.ids[i], items[i]->ManagedObject::objectID());
        }
    }
    // a, b, c and the unsaved e make four. Both unfiltered fetches have to count the pending
    // insert and leave out the pending delete.
    EXPECT_EQ(model->allFileItemsInBatchesInMOC(ui).size(), 4u);
    EXPECT_EQ(model->allFileItemsObjectIDsInMOC(ui).size(), 4u);
}

// ---- lookups by path ----

TEST_F(ItemQueries, PathLookupsFindExactPathsInStoreOrder) {
    // Code-point order: upper case before lower case, accented letters after both.
    const QStringList stored{QStringLiteral("/h/b"),   QStringLiteral("/h/B"), QStringLiteral("/h/é"),
                             QStringLiteral("/h/a b"), QStringLiteral("/h/a"), QStringLiteral("/h/a/x")};
    // The rows go in out of order, so a lookup that returned them as inserted would fail the
    // comparison below.
    for (const QString& path : stored) {
        item(path);
    }
    item(QStringLiteral("/h/b"));  // a duplicate row of one path
    ASSERT_TRUE(ui->save());

    // Matching is exact: another case (/h/A) or a trailing slash (/h/) gives a null pointer, not a
    // near match such as /h/a.
    EXPECT_EQ(model->itemWithFullPath(QStringLiteral("/h/a"), ui)->fullpath(), QStringLiteral("/h/a"));
    EXPECT_EQ(model->itemWithFullPath(QStringLiteral("/h/A"), ui), nullptr);
    EXPECT_EQ(model->itemWithFullPath(QStringLiteral("/h/"), ui), nullptr);

    // Six requested paths give five rows. /h/missing adds none, /h/a is requested twice but
    // returned once, and /h/b is requested once but returned twice because two rows hold it.
    QStringList found;
    for (const FileItem* i :
         model->itemsWithPaths({QStringLiteral("/h/é"), QStringLiteral("/h/b"), QStringLiteral("/h/missing"),
                                QStringLiteral("/h/B"), QStringLiteral("/h/a"), QStringLiteral("/h/a")},
                               ui)) {
        found.append(i->fullpath());
    }
    EXPECT_EQ(found, (QStringList{QStringLiteral("/h/B"), QStringLiteral("/h/a"), QStringLiteral("/h/b"),
                                  QStringLiteral("/h/b"), QStringLiteral("/h/é")}));
    // An empty request finds nothing; it isn't read as "no restriction".
    EXPECT_TRUE(model->itemsWithPaths({}, ui).empty());
}

// A batch far larger than one lookup chunk finds exactly what a plain set lookup finds, in order.
TEST_F(ItemQueries, LargePathBatchesMatchASetLookup) {
    QStringList storedPaths;
    // 3001 is prime and doesn't divide 7919, so i * 7919 % 3001 differs for each i here and the
    // 3000 paths are distinct. They also arrive scrambled: i = 1 gives /data/z/1917 and i = 2
    // gives /data/z/833.
    for (int i = 0; i < 3000; ++i) {
        // Mixed lengths and cases, so chunks' ranges interleave with non-members.
        storedPaths.append(QStringLiteral("/data/%1/%2").arg(i % 7 == 0 ? "Z" : "z").arg(i * 7919 % 3001));
    }
    for (const QString& path : storedPaths) {
        item(path);
    }
    ASSERT_TRUE(ui->save());
    // Well over two lookup chunks, most of them absent, sorting in among the stored ones.
    QStringList wanted;
    // Each i divisible by 4 picks a stored path. As 3000 is itself divisible by 4, the wrap-around
    // hits the same 750 paths four times over. The other 9000 paths end in x, which no stored path
    // does.
    for (int i = 0; i < 12000; ++i) {
        wanted.append(i % 4 == 0 ? storedPaths.at(i % storedPaths.size())
                                 : QStringLiteral("/data/%1/%2x").arg(i % 2 ? "Z" : "z").arg(i));
    }
    const QSet<QString> wantedSet(wanted.begin(), wanted.end());
    QStringList expected;
    // Walks the stored paths and not the wanted ones, so a path requested four times is expected
    // once, for the one row that holds it.
    for (const QString& path : storedPaths) {
        if (wantedSet.contains(path)) {
            expected.append(path);
        }
    }
    // The lists are compared element by element, so the expectation needs the same ordering that
    // the lookup uses for its result.
    std::sort(expected.begin(), expected.end(), platform::StringOrdering::less);

    QStringList found;
    for (const FileItem* i : model->itemsWithPaths(wanted, ui)) {
        found.append(i->fullpath());
    }
    EXPECT_EQ(found, expected);
}

// A data model torn down while the merge of a large save into its background context is still queued
// takes that context down with it: no worker of it goes on running (and touching what the process is
// destroying) after the model is gone.
TEST_F(ItemQueries, TearDownWaitsForTheQueuedMergeAndLeavesNoWorkerRunning) {
    // Taken before the second model exists, so workers that belong to the fixture's own model are
    // in both counts and cancel out.
    const int workersBefore = platform::DispatchQueue::liveSerialWorkerCount();
    {
        // The block ends this model's life before the second count. The bare context pointer below
        // comes from it and must not be used past the closing brace.
        auto other = test::makeInMemoryDataModel(home.filePath(QStringLiteral("other")));
        platform::ManagedObjectContext* context = other->uiContext().get();
        // With only a few rows the merge might be over before the block ends, and the destructor
        // would have nothing to wait for.
        for (int i = 0; i < 3000; ++i) {
            FileItem* created = FileItem::insertInManagedObjectContext(context);
            created->setFullpath(QStringLiteral("/data/other/%1").arg(i));
            created->setFilename(QString::number(i));
            created->setItemType(QString(FileItem::kItemTypeFile));
        }
        // The save queues the merge into the background context; the model goes before it ran.
        ASSERT_TRUE(context->save());
    }
    // Nothing here gives a worker extra time to end, so equal counts mean that destroying the
    // model waited for its workers.
    EXPECT_EQ(platform::DispatchQueue::liveSerialWorkerCount(), workersBefore);
}

// ---- deletions ----

struct FolderRemovalCase {
    const char* name;
    QString folder;
    // File names left after the removal, in sorted order, because the test sorts before it
    // compares.
    QStringList remaining;
};

// A folder has to match by whole path components. /home/u/Doc takes a.txt and sub/b.txt below it
// but nothing from Documents or Doc2, and the row of the folder itself stays, since only what lies
// inside is removed. With /home/u the Doc row is inside and goes too.
TEST_F(ItemQueries, FolderRemovalGoesByPathComponent) {
    const QStringList paths{
        QStringLiteral("/home/u/Doc"),           QStringLiteral("/home/u/Doc/a.txt"),
        QStringLiteral("/home/u/Doc/sub/b.txt"), QStringLiteral("/home/u/Documents/c.txt"),
        QStringLiteral("/home/u/Doc2/d.txt"),    QStringLiteral("/other/e.txt")};
    const std::vector<FolderRemovalCase> cases = {
        {"the folder, never its longer sibling",
         QStringLiteral("/home/u/Doc"),
         {"Doc", "c.txt", "d.txt", "e.txt"}},
        {"a trailing slash is the folder itself",
         QStringLiteral("/home/u/Doc/"),
         {"Doc", "c.txt", "d.txt", "e.txt"}},
        {"a subfolder", QStringLiteral("/home/u/Doc/sub"), {"Doc", "a.txt", "c.txt", "d.txt", "e.txt"}},
        {"a partial name removes nothing",
         QStringLiteral("/home/u/Do"),
         {"Doc", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}},
        {"the parent", QStringLiteral("/home/u"), {"e.txt"}},
        {"the root", QStringLiteral("/"), {}},
        {"empty removes nothing", QString(), {"Doc", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}},
    };
    for (const FolderRemovalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The six rows are made anew for each case, because the previous case removed some of them
        // and then reset the context.
        for (const QString& path : paths) {
            item(path);
        }
        model->removeFilesInsideFolder(c.folder, ui);
        QStringList remaining = ItemQueries::names(model->allFileItemsInBatchesInMOC(ui));
        // The sort is case sensitive, so Doc with its capital D comes before a.txt, as the
        // expected lists have it.
        remaining.sort();
        EXPECT_EQ(remaining, c.remaining);
        // Drops this case's unsaved rows. Without it the next case would find them beside its own
        // six.
        ui->reset();
    }
}

TEST_F(ItemQueries, PathAndPrefixRemovals) {
    item(QStringLiteral("/home/u/a.txt"));
    // This file item carries an address under the prefix removed below, and so does the first URL
    // item. Only the URL item may go.
    item(QStringLiteral("/home/u/b.txt"))->setSourceURL(QStringLiteral("https://example.com/b"));
    urlItem(QStringLiteral("https://example.com/page"));
    urlItem(QStringLiteral("https://example.org/page"));
    ASSERT_TRUE(ui->save());

    // Removing a path that no row holds must leave the other rows alone.
    model->removeFileItemWithPath(QStringLiteral("/home/u/missing"), ui);
    model->removeFileItemWithPath(QStringLiteral("/home/u/a.txt"), ui);
    // File items are never removed by address, even when theirs matches.
    model->removeURLItemsMatchingPrefix(QStringLiteral("https://example.com/"), ui);
    QStringList remaining;
    for (const FileItem* i : model->allFileItemsInBatchesInMOC(ui)) {
        remaining.append(i->isURLItem() ? i->sourceURL() : i->fullpath());
    }
    // '/' sorts before 'h', so the file path comes ahead of the remaining address.
    remaining.sort();
    EXPECT_EQ(remaining,
              (QStringList{QStringLiteral("/home/u/b.txt"), QStringLiteral("https://example.org/page")}));
}

// ---- favorites ----

// One step on the favorites, by item letter or by index.
struct FavoriteStep {
    // Mark and Unmark read itemName, Move reads from and to, and Insert reads itemName and to. The
    // builders below leave the other fields at 0.
    enum Kind { Mark, Unmark, Move, Insert } kind;
    char itemName = 0;
    int from = 0;
    int to = 0;
};

struct FavoritesCase {
    const char* name;
    std::vector<FavoriteStep> steps;
    QString expectedOrder;                       // favorites in position order, one letter each
    std::map<char, quint32> leftPositions = {};  // values unmarked items still hold
};

FavoriteStep mark(char c) {
    return {FavoriteStep::Mark, c};
}
FavoriteStep unmark(char c) {
    return {FavoriteStep::Unmark, c};
}
FavoriteStep move(int from, int to) {
    return {FavoriteStep::Move, 0, from, to};
}
// The target position travels in to, as it does for a move. The 0 before it only fills from.
FavoriteStep insert(char c, int at) {
    return {FavoriteStep::Insert, c, 0, at};
}

// After each sequence of steps the favorites must hold the positions 0, 1, 2 and so on in list
// order, and the count query and a child context must agree with that list.
TEST_F(ItemQueries, FavoritePositionsStayUniqueAndGapFree) {
    // A moved item is taken out before it is put back: move(0, 2) on abc leaves bc, and a at index
    // 2 gives bca. insert('a', 3) also gives bca, since only two others remain and a goes last. On
    // ab, move(0, 2) does nothing because the valid indexes are 0 and 1. Unmarking b moves c from
    // 2 to 1 while b keeps its old 1.
    const std::vector<FavoritesCase> cases = {
        {"marking appends", {mark('a'), mark('b'), mark('c')}, "abc"},
        {"unmarking closes the gap", {mark('a'), mark('b'), mark('c'), unmark('b')}, "ac", {{'b', 1}}},
        {"move from 0 to 2", {mark('a'), mark('b'), mark('c'), move(0, 2)}, "bca"},
        {"move from 2 to 0", {mark('a'), mark('b'), mark('c'), move(2, 0)}, "cab"},
        {"move out of range changes nothing", {mark('a'), mark('b'), move(0, 2), move(-1, 0)}, "ab"},
        {"insert into an empty list", {insert('a', 0)}, "a"},
        {"insert in the middle", {mark('a'), mark('b'), insert('c', 1)}, "acb"},
        {"insert at the length appends", {mark('a'), mark('b'), insert('c', 2)}, "abc"},
        {"marking a favorite again changes nothing", {mark('a'), mark('b'), mark('c'), mark('a')}, "abc"},
        {"inserting a favorite moves it forward", {mark('a'), mark('b'), mark('c'), insert('c', 0)}, "cab"},
        {"inserting a favorite moves it back", {mark('a'), mark('b'), mark('c'), insert('a', 2)}, "bca"},
        {"inserting a favorite at the length puts it last",
         {mark('a'), mark('b'), mark('c'), insert('a', 3)},
         "bca"},
        {"a favorite marked again after leaving goes last",
         {mark('a'), mark('b'), mark('c'), unmark('a'), mark('a')},
         "bca"},
        {"unmarking a non-favorite changes nothing", {mark('a'), mark('b'), unmark('c')}, "ab"},
    };
    for (const FavoritesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<char, FileItem*> items;
        // Steps may name only these letters. items[...] would insert a null pointer for another
        // one and pass it to the model.
        for (char name : {'a', 'b', 'c'}) {
            items[name] = realItem(QStringLiteral("fav/%1").arg(QChar::fromLatin1(name)));
        }
        for (const FavoriteStep& step : c.steps) {
            switch (step.kind) {
                case FavoriteStep::Mark:
                    model->setFavorite(true, items[step.itemName]);
                    break;
                case FavoriteStep::Unmark:
                    model->setFavorite(false, items[step.itemName]);
                    break;
                case FavoriteStep::Move:
                    model->moveFavoriteFromPosition(step.from, step.to, ui);
                    break;
                case FavoriteStep::Insert:
                    model->insertFavorite(items[step.itemName], step.to);
                    break;
            }
        }
        const std::vector<FileItem*> favorites = model->sortedFavoriteFileItemInMOC(ui);
        QString order;
        for (size_t i = 0; i < favorites.size(); ++i) {
            order.append(favorites[i]->filename());
            // Position equal to index for each entry proves at once that no position is doubled
            // and that none is skipped.
            EXPECT_EQ(favorites[i]->favoritePositionValue(), i) << favorites[i]->filename().toStdString();
            EXPECT_FALSE(favorites[i]->bookmark().isEmpty());
        }
        EXPECT_EQ(order, c.expectedOrder);
        EXPECT_EQ(model->countOfFavoritesInMOC(ui), favorites.size());
        // A private context below reads the same favorites in the same order a slice at a time, the
        // UI context's unsaved marks included.
        const ZMDataModel::ContextPtr child = model->newChildContext();
        QString slicedOrder;
        // The block writes slicedOrder by reference and the check below reads it, so the call must
        // return only after the block has run. Objects fetched from the child context stay inside
        // the block.
        child->performAndWait([&] {
            for (FileItem* favorite : model->sortedFavoriteFileItemsInSlicesInMOC(child.get())) {
                slicedOrder.append(favorite->filename());
            }
        });
        EXPECT_EQ(slicedOrder, c.expectedOrder);
        // An unmarked item keeps its last position value, so a position means something only while
        // the favorite flag is set.
        for (const auto& [name, position] : c.leftPositions) {
            EXPECT_FALSE(items[name]->isFavoriteValue());
            EXPECT_EQ(items[name]->favoritePositionValue(), position);
        }
        // Clears the marks and rows of this case, so the next one starts counting positions from 0
        // again.
        ui->reset();
    }
}

TEST_F(ItemQueries, MarkingNothingAsFavoriteIsAProgrammingError) {
    // Uses try and catch because the text of the error is checked along with its type. FAIL covers
    // the path where the call returns normally.
    try {
        model->setFavorite(true, nullptr);
        FAIL() << "no error";
    } catch (const InternalInconsistency& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Invalid parameter not satisfying: fileItem"));
    }
}

TEST_F(ItemQueries, AddingAFileMakesAnItemOnlyForAnExistingFile) {
    // Takes position 0, so the file added below is expected at position 1.
    model->setFavorite(true, realItem(QStringLiteral("first.txt")));
    const QString path = home.filePath(QStringLiteral("notes.txt"));
    // An empty file is enough here, as only its existence matters to the call.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    FileItem* added = model->addFileItemWithURL(QUrl::fromLocalFile(path), true, ui);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->fullpath(), path);
    EXPECT_TRUE(added->isFavoriteValue());
    EXPECT_EQ(added->favoritePositionValue(), 1u);

    // Adding the same path again makes a second item and doesn't return the first. Together with
    // first.txt that gives the 3 rows counted at the end, to which the missing file adds none.
    FileItem* plain = model->addFileItemWithURL(QUrl::fromLocalFile(path), false, ui);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isFavoriteValue());

    EXPECT_EQ(
        model->addFileItemWithURL(QUrl::fromLocalFile(home.filePath(QStringLiteral("gone.txt"))), true, ui),
        nullptr);
    EXPECT_EQ(model->allFileItemsInBatchesInMOC(ui).size(), 3u);
}

// ---- flag and moved favorites reach the filters ----

TEST_F(ItemQueries, FlaggingUpdatesOnlyTheFlaggedOnlyFilters) {
    // The two filters differ in their flagged setting. Creating the item below puts it into
    // neither, so membership afterwards can only come from setFlag.
    Filter* flaggedOnly = model->insertFilterWithTitle(QStringLiteral("Flagged"), QString(), ui);
    flaggedOnly->setFlaggedValue(true);
    Filter* everything = model->insertFilterWithTitle(QStringLiteral("All"), QString(), ui);
    FileItem* file = item(QStringLiteral("/home/u/a.txt"));

    model->setFlag(true, file);
    EXPECT_TRUE(file->flaggedValue());
    EXPECT_TRUE(flaggedOnly->fileItemsSet().contains(file));
    EXPECT_FALSE(everything->fileItemsSet().contains(file));  // not its business

    model->setFlag(false, file);
    EXPECT_FALSE(flaggedOnly->fileItemsSet().contains(file));
}

// Sends every path under one folder to another, as the event stream's move map would.
class FolderMoves : public platform::MoveMap {
  public:
    FolderMoves(QString from, QString to) : from_(std::move(from)), to_(std::move(to)) {}
    // The slash added before the prefix test keeps a sibling such as work/older from passing as
    // part of work/old. mid() keeps the slash that follows the old folder: with work/old going to
    // archive/old, work/old/notes.txt leaves /notes.txt and becomes archive/old/notes.txt. Paths
    // outside the folder give nullopt. from_ must not end in a slash.
    std::optional<QString> currentPath(const QString& oldPath) const override {
        if (oldPath == from_ || oldPath.startsWith(from_ + QLatin1Char('/'))) {
            return to_ + oldPath.mid(from_.size());
        }
        return std::nullopt;
    }

  private:
    QString from_;
    QString to_;
};

TEST_F(ItemQueries, MovedFavoritesAreFollowedIntoTheirFilters) {
    Filter* reports = model->insertFilterWithTitle(QStringLiteral("Reports"), QString(), ui);
    reports->addAttributesObject(
        model->insertAttributeType(FilterAttribute::TextInFileName, QStringLiteral("report"), ui));
    Filter* archive = model->insertFilterWithTitle(QStringLiteral("Archive"), QString(), ui);
    archive->addAttributesObject(model->insertAttributeType(FilterAttribute::IncludedFolder,
                                                            home.filePath(QStringLiteral("archive")), ui));
    // Must stay empty whatever the refresh finds, because it is switched off.
    Filter* inactive = model->insertFilterWithTitle(QStringLiteral("Off"), QString(), ui);
    inactive->setActiveValue(false);

    FileItem* renamed = realItem(QStringLiteral("work/draft.txt"));
    FileItem* moved = realItem(QStringLiteral("work/old/notes.txt"));
    FileItem* still = realItem(QStringLiteral("work/still.txt"));
    for (FileItem* i : {renamed, moved, still}) {
        model->setFavorite(true, i);
    }
    // Saving clears the pending changes, so hasChanges at the end tells whether the refresh itself
    // wrote to an item.
    ASSERT_TRUE(ui->save());

    // This rename is not described by the move map below, so the refresh has to find the file's
    // new place by some other means.
    ASSERT_TRUE(QFile::rename(home.filePath(QStringLiteral("work/draft.txt")),
                              home.filePath(QStringLiteral("work/report.txt"))));
    // The parent folder must exist first, since a rename doesn't create it.
    QDir().mkpath(home.filePath(QStringLiteral("archive")));
    ASSERT_TRUE(QDir().rename(home.filePath(QStringLiteral("work/old")),
                              home.filePath(QStringLiteral("archive/old"))));
    const FolderMoves moves(home.filePath(QStringLiteral("work/old")),
                            home.filePath(QStringLiteral("archive/old")));

    model->refreshFavoriteFilePathsInMOC(ui, &moves);
    EXPECT_EQ(renamed->fullpath(), home.filePath(QStringLiteral("work/report.txt")));
    EXPECT_EQ(moved->fullpath(), home.filePath(QStringLiteral("archive/old/notes.txt")));
    EXPECT_EQ(still->fullpath(), home.filePath(QStringLiteral("work/still.txt")));
    // draft.txt did not contain "report" but report.txt does, and notes.txt now lies under the
    // archive folder. The refresh therefore has to re-evaluate the filters after it updates the
    // paths.
    EXPECT_EQ(reports->fileItemsSet().objects(), std::vector<FileItem*>{renamed});
    EXPECT_EQ(archive->fileItemsSet().objects(), std::vector<FileItem*>{moved});
    EXPECT_EQ(inactive->fileItemsSet().count(), 0);
    // A favorite that stayed in place must not be written to, or each refresh would leave changes
    // to save.
    EXPECT_FALSE(still->hasChanges());
}

}  // namespace
