/*
 * Tests the model behind the favorites list against an in-memory store: what it lists at creation,
 * which changes make it reload, and how adding, removing and moving renumber the stored positions.
 * A change in the context is announced by processPendingChanges() and becomes a throttled request,
 * which the fixture collects until the test calls runPending(). Edits made through the model
 * itself also pass through the main queue, so tests drain that first and run the pending requests
 * second. Two notifications skip the throttle and reload directly.
 */
#include "CaseNames.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "items/ItemsConstants.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "sidebar/FavoritesManagerWrapper.h"

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

// Gives each test its own store. The favorites model is not built in SetUp(), so a test can first
// put items in the store and then see what creation finds.
class FavoritesModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override {
        // The favorites model holds a bare pointer to the data model and so goes first. Blocks
        // still queued then run while the data model exists, and only after that is it destroyed.
        favorites.reset();
        ASSERT_TRUE(test::drainMainQueue());
        model.reset();
    }

    // Throttled runs are collected here and run by the test.
    void makeModel(FavoritesManagerWrapper::Fetch fetch = {}, bool firstListInBackground = false) {
        FavoritesManagerWrapper::Environment env;
        // When false, the first list is ready as soon as the constructor returns; when true, a
        // test has to wait for it.
        env.firstListInBackground = firstListInBackground;
        env.context = ui;
        env.dataModel = model.get();
        env.throttleScheduler = [this](double delay, std::function<void()> block) {
            // Only pending is emptied by runPending(). The delays pile up over the whole test, so
            // a test that counts them clears them first.
            delays.push_back(delay);
            pending.push_back(std::move(block));
        };
        env.fetch = std::move(fetch);
        favorites = std::make_unique<FavoritesManagerWrapper>(std::move(env));
    }
    void runPending() {
        // The list is taken out before the blocks run. A block that asks for another reload then
        // adds to the new list, which waits for the next call, and does not disturb this loop.
        auto blocks = std::exchange(pending, {});
        for (auto& block : blocks) {
            block();
        }
    }

    FileItem* page(const QString& name) {
        return FileItem::fileItemWithURLString(QStringLiteral("https://example.org/") + name, name, ui.get());
    }
    // Favorites A, B, C, ... made directly through the data model, then listed.
    std::vector<FileItem*> makeFavorites(const QStringList& names) {
        // Needs makeModel() first, because it reloads the favorites model at the end. The order of
        // the names becomes the stored order: A gets position 0, B gets 1.
        std::vector<FileItem*> items;
        for (const QString& name : names) {
            FileItem* item = page(name);
            model->setFavorite(true, item);
            items.push_back(item);
        }
        // Announces the new favorites, which can leave a throttled request behind. Tests that
        // count requests therefore call runPending() right after this helper.
        ui->processPendingChanges();
        favorites->reload();
        return items;
    }
    QStringList listedNames() const {
        QStringList names;
        for (FileItem* item : favorites->favoriteItems()) {
            names << item->displayName();
        }
        return names;
    }
    // Read in list order, so {0, 1, 2} shows both that the list is sorted by position and that the
    // positions have no gaps.
    std::vector<int> positions() const {
        std::vector<int> out;
        for (FileItem* item : favorites->favoriteItems()) {
            out.push_back(static_cast<int>(item->favoritePositionValue()));
        }
        return out;
    }
    // The second pass runs whatever the blocks of the first pass have queued in turn.
    void drainSaves() {
        ASSERT_TRUE(test::drainMainQueue());
        ASSERT_TRUE(test::drainMainQueue());
    }

    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    std::unique_ptr<FavoritesManagerWrapper> favorites;
    std::vector<double> delays;
    std::vector<std::function<void()>> pending;
};

TEST_F(FavoritesModelTest, AStoreWithoutFavoritesIsEmptyWhenCreationReturns) {
    // With one ordinary item in the store, an empty list shows that items are filtered and not
    // merely that there were none.
    page(QStringLiteral("plain"));
    makeModel();
    EXPECT_TRUE(favorites->favoriteItems().empty());
    // The first listing counts as a reload; the other tests compare against a count taken after
    // it.
    EXPECT_EQ(favorites->reloadCount(), 1);
}

TEST_F(FavoritesModelTest, ExistingFavoritesAreListedInTheirStoredOrderWhenCreationReturns) {
    FileItem* a = page(QStringLiteral("A"));
    FileItem* b = page(QStringLiteral("B"));
    // B is made a favorite before A although it was created after it, so the expected order can
    // only come from the stored positions.
    model->setFavorite(true, b);
    model->setFavorite(true, a);
    makeModel();
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
}

// As the window builds it, the model looks for the favorites on a thread of the data model's: they
// come a moment later, in their stored order, as one reload.
TEST_F(FavoritesModelTest, AWindowsModelListsTheFavoritesOnceTheyComeFromTheBackground) {
    FileItem* a = page(QStringLiteral("A"));
    FileItem* b = page(QStringLiteral("B"));
    page(QStringLiteral("plain"));
    model->setFavorite(true, b);
    model->setFavorite(true, a);
    makeModel({}, true);
    ASSERT_TRUE(test::waitUntil([&] { return favorites->reloadCount() == 1; }));
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    // Gives a second reload the chance to happen before the count is checked again.
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_EQ(favorites->reloadCount(), 1);
}

TEST_F(FavoritesModelTest, AnItemMadeAFavoriteIsListedLastAfterTheThrottledReload) {
    makeModel();
    makeFavorites({QStringLiteral("A"), QStringLiteral("B")});
    // Clears the request left by the setup, so that the single one counted below belongs to C.
    runPending();
    FileItem* c = page(QStringLiteral("C"));
    model->setFavorite(true, c);
    ui->processPendingChanges();
    ASSERT_EQ(pending.size(), 1u);
    runPending();
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(positions(), (std::vector<int>{0, 1, 2}));
}

TEST_F(FavoritesModelTest, ARemovedFavoriteLeavesAndThePositionsCloseUp) {
    makeModel();
    auto items = makeFavorites({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    runPending();
    // Takes effect by way of the main queue, hence the drain before the throttled reload is run.
    favorites->removeFavorite(items[1]);
    drainSaves();
    runPending();
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    // C moves from position 2 to 1 to close the gap that B leaves.
    EXPECT_EQ(positions(), (std::vector<int>{0, 1}));
    // Only the favorite mark is taken away; the item itself stays in the store.
    EXPECT_FALSE(items[1]->isDeleted());
}

TEST_F(FavoritesModelTest, ABurstOfRelevantChangesIsOneThrottledRequest) {
    makeModel();
    auto items = makeFavorites({QStringLiteral("A"), QStringLiteral("B")});
    runPending();
    delays.clear();
    const int before = favorites->reloadCount();
    for (int i = 0; i < 3; ++i) {
        // A rename of a listed favorite is relevant, and each one is announced separately: three
        // announcements, one request.
        items[0]->setFilename(QStringLiteral("A%1").arg(i));
        ui->processPendingChanges();
    }
    // The throttle drops requests while one is pending: one run, on the next pass (no delay).
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_LE(delays[0], 0.1);
    runPending();
    EXPECT_EQ(favorites->reloadCount(), before + 1);
}

TEST_F(FavoritesModelTest, ChangesOfItemsThatAreNeitherListedNorFavoritesReloadNothing) {
    makeModel();
    makeFavorites({QStringLiteral("A")});
    runPending();
    FileItem* other = page(QStringLiteral("other"));
    // Insertion, renaming and deletion are announced one by one. Announced together, they could
    // cancel out and the test would prove less.
    ui->processPendingChanges();
    other->setFilename(QStringLiteral("renamed"));
    ui->processPendingChanges();
    ui->deleteObject(other);
    ui->processPendingChanges();
    EXPECT_TRUE(pending.empty());
}

TEST_F(FavoritesModelTest, EachPostOfTheTwoNotificationsReloadsAtOnce) {
    makeModel();
    const int before = favorites->reloadCount();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QString(kReloadFavoritesNotification));
    center.post(QString(kReloadFavoritesNotification));
    center.post(QString(ZMDataModel::kItemsListShouldRefreshNotification));
    // Three posts must give exactly three more reloads, so they are not merged as throttled
    // requests are. The empty pending list afterwards shows that they did not go through the
    // throttle.
    ASSERT_TRUE(test::waitUntil([&] { return favorites->reloadCount() == before + 3; }));
    EXPECT_TRUE(pending.empty());
}

TEST_F(FavoritesModelTest, DeletingAListedItemReloads) {
    makeModel();
    auto items = makeFavorites({QStringLiteral("A"), QStringLiteral("B")});
    runPending();
    ui->deleteObject(items[0]);
    ui->processPendingChanges();
    ASSERT_EQ(pending.size(), 1u);
    runPending();
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("B")}));
}

TEST_F(FavoritesModelTest, RelevanceOfAChange) {
    makeModel();
    auto items = makeFavorites({QStringLiteral("A")});
    FileItem* plain = page(QStringLiteral("plain"));
    FileItem* newFavorite = page(QStringLiteral("new"));
    // Set directly on the item and not followed by a reload, so the item is marked but not listed.
    // That makes the mark alone the reason its insertion counts.
    newFavorite->setIsFavoriteValue(true);
    using Objects = FavoritesManagerWrapper::Objects;
    const Objects none;
    // The arguments are the inserted, updated and deleted objects, then whether everything was
    // invalidated. That last flag is enough by itself, even with three empty sets.
    EXPECT_TRUE(favorites->changesAffectFavorites(none, none, none, true)) << "invalidated all";
    EXPECT_TRUE(favorites->changesAffectFavorites(none, {items[0]}, none, false)) << "listed, updated";
    EXPECT_TRUE(favorites->changesAffectFavorites({newFavorite}, none, none, false)) << "inserted favorite";
    EXPECT_TRUE(favorites->changesAffectFavorites(none, none, {items[0]}, false)) << "listed, deleted";
    EXPECT_FALSE(favorites->changesAffectFavorites({plain}, {plain}, {plain}, false)) << "unrelated";
}

TEST_F(FavoritesModelTest, AFailingFetchLeavesAnEmptyListAndOneErrorLine) {
    makeModel();
    makeFavorites({QStringLiteral("A")});
    // A stays a favorite in the store, so the empty list below is due to the failed fetch. The log
    // capture starts before the second model is made, because the fetch fails during its creation.
    favorites.reset();
    test::LogCapture log;
    makeModel([](platform::ManagedObjectContext*, const platform::FetchRequest&, platform::Error* error) {
        *error = platform::Error(QStringLiteral("Store"), 7, QStringLiteral("disk gone"));
        return std::vector<platform::ManagedObject*>{};
    });
    EXPECT_TRUE(favorites->favoriteItems().empty());
    EXPECT_EQ(log.countContaining(QStringLiteral("[Favorites] fetchFailed error=")), 1);
}

TEST_F(FavoritesModelTest, AddAndInsertGoThroughTheDataModelAndAnUnlistedItemMovesNothing) {
    makeModel();
    auto items = makeFavorites({QStringLiteral("A"), QStringLiteral("B")});
    runPending();
    FileItem* c = page(QStringLiteral("C"));
    FileItem* d = page(QStringLiteral("D"));
    favorites->addFavorite(c);
    // Adding C to A B gives A B C, and inserting D at index 1 then gives A D B C. Both calls are
    // made before the queue is drained, so they also have to be carried out in this order.
    favorites->insertFavorite(d, 1);
    drainSaves();
    runPending();
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("A"), QStringLiteral("D"), QStringLiteral("B"),
                                          QStringLiteral("C")}));
    EXPECT_EQ(positions(), (std::vector<int>{0, 1, 2, 3}));
    FileItem* outsider = page(QStringLiteral("outsider"));
    // An item outside the list has no index, whether it is the one moved or the one to land
    // before.
    EXPECT_FALSE(favorites->reorderIndices(outsider, items[0]).has_value());
    EXPECT_FALSE(favorites->reorderIndices(items[0], outsider).has_value());
}

TEST_F(FavoritesModelTest, ABlockForAnItemDeletedMeanwhileDoesNothing) {
    makeModel();
    makeFavorites({QStringLiteral("A")});
    runPending();
    FileItem* gone = page(QStringLiteral("gone"));
    favorites->addFavorite(gone);
    // Deleted after the request and before the queue is drained, so the queued block finds its
    // item gone.
    ui->deleteObject(gone);
    drainSaves();
    runPending();
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("A")}));
}

TEST_F(FavoritesModelTest, TheDraggedFavoriteIsHeldByIdentity) {
    makeModel();
    auto items = makeFavorites({QStringLiteral("A")});
    int changes = 0;
    QObject::connect(favorites.get(), &FavoritesManagerWrapper::draggedFavoriteChanged, [&] { ++changes; });
    favorites->setDraggedFavorite(items[0]);
    favorites->setDraggedFavorite(items[0]);
    EXPECT_EQ(favorites->draggedFavorite(), items[0]);
    favorites->setDraggedFavorite(nullptr);
    EXPECT_EQ(favorites->draggedFavorite(), nullptr);
    // Setting A a second time changes nothing and sends no signal; the two signals are for setting
    // and for clearing it.
    EXPECT_EQ(changes, 2);
}

// ---- the reorder examples, A B C D ----

struct ReorderCase {
    const char* name;
    const char* dragged;
    const char* target;  // null: the end of the list
    // From and to, where the second index counts after the dragged item has been taken out. For A
    // onto C, removing A leaves B C D with C at index 1, so the pair is {0, 1}. Empty when the
    // order would stay as it is.
    std::optional<std::pair<int, int>> indices;
    const char* order;  // after the move
};

class FavoritesReorderTest : public FavoritesModelTest, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(FavoritesReorderTest, MovesOrChangesNothing) {
    const ReorderCase& c = GetParam();
    makeModel();
    const QStringList names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                            QStringLiteral("D")};
    auto items = makeFavorites(names);
    runPending();
    // A null name gives a null item, which means the end of the list. Any other name has to be one
    // of the four, since indexOf() answers -1 for an unknown one.
    auto byName = [&](const char* name) -> FileItem* {
        return name ? items[static_cast<size_t>(names.indexOf(QLatin1String(name)))] : nullptr;
    };
    // Asked before the move, as the indices refer to the order A B C D.
    EXPECT_EQ(favorites->reorderIndices(byName(c.dragged), byName(c.target)), c.indices);
    favorites->moveFavorite(byName(c.dragged), byName(c.target));
    drainSaves();
    runPending();
    // Reads the store once more in each case, so even rows that change nothing are checked against
    // stored positions and not against an old list.
    favorites->reload();
    EXPECT_EQ(listedNames().join(QString()), QLatin1String(c.order));
    EXPECT_EQ(positions(), (std::vector<int>{0, 1, 2, 3}));
}

// The dragged item lands directly before the target. D onto A goes from index 3 to 0, giving DABC;
// A to the end goes from 0 to 3, because three items remain once A is out. A onto B changes
// nothing, as A already stands before B.
INSTANTIATE_TEST_SUITE_P(
    Examples, FavoritesReorderTest,
    ::testing::Values(ReorderCase{"A onto C", "A", "C", std::pair{0, 1}, "BACD"},
                      ReorderCase{"D onto A", "D", "A", std::pair{3, 0}, "DABC"},
                      ReorderCase{"A to the end", "A", nullptr, std::pair{0, 3}, "BCDA"},
                      ReorderCase{"A onto B changes nothing", "A", "B", std::nullopt, "ABCD"},
                      ReorderCase{"D to the end changes nothing", "D", nullptr, std::nullopt, "ABCD"},
                      ReorderCase{"A onto itself changes nothing", "A", "A", std::nullopt, "ABCD"}),
    test::CaseNameOf());

}  // namespace
