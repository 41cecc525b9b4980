/*
 * Checks the sidebar's filter list against a store on disk: deletes, moves, the saved selection,
 * the old index setting, reloads and dragged URIs. Filters are added and saved first, and the
 * wrapper is built after them, because it loads the list and restores the selection while it is
 * constructed. Tests act through the wrapper, then compare its order, its selection and the
 * settings key. Reopening throws away wrapper and model but keeps the folder and the settings
 * object, so what shows afterwards had been saved. Throttled reloads wait in a vector until a test
 * runs them.
 */
#include "CaseNames.h"
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreNotifications.h"
#include "sidebar/FilterManagerWrapper.h"

#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quenbrook {
namespace {

using test::TempHome;

// A store in a temporary folder with filters "A", "B", "C" ... at positions 1..n (saved), a settings
// file of its own, and a wrapper over the UI context whose throttle runs when the test says.
class FilterModelTest : public ::testing::Test {
  protected:
    void SetUp() override { openStore(); }

    // The folder is the same on each call, so a second call finds what the first one left on disk.
    void openStore() {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = false;
        model = std::make_unique<ZMDataModel>(configuration);
        ASSERT_NE(model->uiContext(), nullptr);
    }

    // Plays a restart of the program. The wrapper goes first because it holds pointers to the
    // model and its context; the model is drained so that no pending work is cut off, and is gone
    // before the same folder is opened again. A Filter pointer taken earlier is dead afterwards
    // and has to be looked up again with named().
    void reopenStore() {
        wrapper.reset();
        ASSERT_TRUE(test::drainDataModel(*model));
        model.reset();
        openStore();
    }

    // Further calls append, so filters with different active flags can be mixed in one list.
    void addFilters(const QStringList& titles, bool active = true) {
        for (const QString& title : titles) {
            Filter* filter =
                model->insertFilterWithTitle(title, QStringLiteral("c-flag"), model->uiContext().get());
            filter->setActiveValue(active);
        }
        save();
    }

    // The save reports through a callback, so the main loop has to run until it arrives, for 10 s
    // at most.
    void save() {
        bool saved = false;
        model->saveContextToPersistentStore(model->uiContext(), [&saved] { saved = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 10000));
    }

    // Call it after addFilters and after any setting the test prepares, since both are read during
    // construction. With restore false the saved selection is left aside, which is enough where a
    // test compares just the order.
    std::unique_ptr<FilterManagerWrapper> makeWrapper(bool restore = true) {
        FilterManagerWrapper::Environment env;
        env.dataModel = model.get();
        env.context = model->uiContext();
        env.defaults = &defaults;
        // The delay is recorded and not waited for. Nothing runs the block by itself, so a test
        // decides when the interval is over.
        env.throttleScheduler = [this](double delay, std::function<void()> block) {
            scheduled.push_back({delay, std::move(block)});
        };
        return std::make_unique<FilterManagerWrapper>(std::move(env), restore);
    }

    // Searches the wrapper's loaded list, so a wrapper must exist. A title that is not loaded
    // gives null, and of two equal titles the first wins.
    Filter* named(const QString& title) const {
        for (Filter* f : wrapper->filters()) {
            if (f->title() == title) {
                return f;
            }
        }
        return nullptr;
    }

    // Titles are joined without a separator, which stays readable because the tests use single
    // letters: A and C give "AC".
    QString order() const {
        QStringList titles;
        for (Filter* f : wrapper->filters()) {
            titles << f->title();
        }
        return titles.join(QString());
    }

    // The value as the settings answer it. Where a test must know that the key is absent, it asks
    // hasStoredValue instead.
    QVariant stored() const { return defaults.value(QString(kActiveFilterKey.name)); }

    // Members are destroyed from the last to the first, so the wrapper goes before the model and
    // the settings it points to, and the folder goes last. The folder must also exist before the
    // settings, whose path is taken from it.
    TempHome home;
    platform::UserDefaults defaults{home.filePath(QStringLiteral("settings.cbor"))};
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<FilterManagerWrapper> wrapper;
    std::vector<std::pair<double, std::function<void()>>> scheduled;
};

// ---- deletes ----

struct DeleteCase {
    std::string name;
    // One letter for each filter, in the order they are added.
    QString filters;
    QString selected;  // empty: All Files
    QString deleted;
    // Empty: All Files.
    QString expectedSelection;
    QString expectedOrder;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class FilterDeleteTest : public FilterModelTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(FilterDeleteTest, RepairsTheSelectionAndSaves) {
    const DeleteCase& c = GetParam();
    QStringList titles;
    for (QChar ch : c.filters) {
        titles << QString(ch);
    }
    addFilters(titles);
    wrapper = makeWrapper();
    wrapper->setSelectedFilter(c.selected.isEmpty() ? nullptr : named(c.selected));
    // Read once the selection is set, so it is the key as that selection left it. The signal is
    // connected after that too, which keeps the set-up's own announcement out of the count.
    const QVariant before = stored();
    int selections = 0;
    QObject::connect(wrapper.get(), &FilterManagerWrapper::selectedFilterChanged, [&] { ++selections; });

    wrapper->deleteFilter(named(c.deleted));

    EXPECT_EQ(order(), c.expectedOrder);
    const QString now = wrapper->selectedFilter() ? wrapper->selectedFilter()->title() : QString();
    EXPECT_EQ(now, c.expectedSelection);
    // Deleting a filter that is not selected must leave selection and key alone, and this covers
    // All Files, where selected is empty. Deleting the selected one removes the key if no filter
    // is left, and otherwise the key must name the neighbour that took over.
    if (c.selected != c.deleted) {
        EXPECT_EQ(selections, 0);
        EXPECT_EQ(stored(), before);
    } else if (c.expectedSelection.isEmpty()) {
        EXPECT_FALSE(defaults.hasStoredValue(QString(kActiveFilterKey.name)));
    } else {
        EXPECT_EQ(stored().toString(), FilterManagerWrapper::uriString(wrapper->selectedFilter()));
    }
    // The delete reached the store.
    reopenStore();
    // No restore is needed here, since the selection was checked above and only the order is
    // compared.
    wrapper = makeWrapper(false);
    EXPECT_EQ(order(), c.expectedOrder);
}

// The filter after the deleted one takes over, and the one before it only when there is none
// after: B deleted from ABC gives C, C deleted gives B.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterDeleteTest,
    ::testing::Values(DeleteCase{"selected in the middle selects the next", "ABC", "B", "B", "C", "AC"},
                      DeleteCase{"selected last selects the new last", "ABC", "C", "C", "B", "AB"},
                      DeleteCase{"the only filter selects All Files", "A", "A", "A", "", ""},
                      DeleteCase{"an unselected filter keeps the selection", "ABC", "A", "B", "A", "AC"},
                      DeleteCase{"with All Files selected nothing moves", "ABC", "", "C", "", "AB"}),
    test::CaseNameOf{});

// ---- moves ----

struct MoveCase {
    std::string name;
    QString moved;
    QString target;  // empty: to the end
    // From and to, counted from 0, where "to" is the place after the filter was taken out. For A
    // in front of C in ABC: taking A from 0 leaves BC with C at 1, so the pair is 0, 1 and the
    // result BAC. None when the order would stay the same.
    std::optional<std::pair<int, int>> indices;
    QString expectedOrder;
};

class FilterMoveTest : public FilterModelTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(FilterMoveTest, MovesInFrontOfTheTargetAndTheStoreKeepsIt) {
    const MoveCase& c = GetParam();
    addFilters({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    wrapper = makeWrapper();
    // B is not moved in any case, yet its place changes: from 1 to 0 in BAC and to 2 in CAB. A
    // selection kept by position would end on another filter.
    wrapper->setSelectedFilter(named(QStringLiteral("B")));
    Filter* target = c.target.isEmpty() ? nullptr : named(c.target);
    // Asked before the move, while the old order still holds.
    EXPECT_EQ(wrapper->moveIndices(named(c.moved), target), c.indices);
    const int loads = wrapper->loadCount();
    wrapper->moveFilter(named(c.moved), target);
    EXPECT_EQ(order(), c.expectedOrder);
    // A move that changes nothing makes no model call and no reload.
    if (!c.indices) {
        EXPECT_EQ(wrapper->loadCount(), loads);
    }
    EXPECT_EQ(wrapper->selectedFilter(), named(QStringLiteral("B")));
    // Repeats the comparison from disk, so a move that changed only the loaded list would fail.
    reopenStore();
    wrapper = makeWrapper();
    EXPECT_EQ(order(), c.expectedOrder);
}

// The last three ask for the place the filter already has. A in front of B, for one: without A, B
// stands at 0, and putting A there gives ABC again.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterMoveTest,
    ::testing::Values(MoveCase{"A in front of C", "A", "C", std::pair(0, 1), "BAC"},
                      MoveCase{"C in front of A", "C", "A", std::pair(2, 0), "CAB"},
                      MoveCase{"A to the end", "A", "", std::pair(0, 2), "BCA"},
                      MoveCase{"A in front of B changes nothing", "A", "B", std::nullopt, "ABC"},
                      MoveCase{"A in front of itself changes nothing", "A", "A", std::nullopt, "ABC"},
                      MoveCase{"C to the end changes nothing", "C", "", std::nullopt, "ABC"}),
    test::CaseNameOf{});

TEST_F(FilterModelTest, MovingTheOnlyFilterChangesNothing) {
    addFilters({QStringLiteral("A")});
    wrapper = makeWrapper();
    // A null target means the end, where the only filter already stands. A null filter to move is
    // answered with no indices as well.
    EXPECT_EQ(wrapper->moveIndices(named(QStringLiteral("A")), nullptr), std::nullopt);
    EXPECT_EQ(wrapper->moveIndices(nullptr, nullptr), std::nullopt);
}

// ---- selection and its key ----

TEST_F(FilterModelTest, OnlyADifferentSelectionRewritesTheKey) {
    addFilters({QStringLiteral("A"), QStringLiteral("B")});
    wrapper = makeWrapper();
    int announced = 0;
    // Connected before the first assignment, so both assignments of A are counted.
    QObject::connect(wrapper.get(), &FilterManagerWrapper::selectedFilterChanged, [&] { ++announced; });

    wrapper->setSelectedFilter(named(QStringLiteral("A")));
    EXPECT_EQ(stored().toString(), FilterManagerWrapper::uriString(named(QStringLiteral("A"))));
    // An equal assignment is announced but writes nothing: a marker value would survive it.
    defaults.setValue(QString(kActiveFilterKey.name), QStringLiteral("marker"));
    wrapper->setSelectedFilter(named(QStringLiteral("A")));
    EXPECT_EQ(stored().toString(), QStringLiteral("marker"));
    // One announcement for the change to A and one for the equal assignment.
    EXPECT_EQ(announced, 2);

    wrapper->setSelectedFilter(nullptr);
    EXPECT_FALSE(defaults.hasStoredValue(QString(kActiveFilterKey.name)));
    defaults.setValue(QString(kActiveFilterKey.name), QStringLiteral("marker"));
    // The same rule for All Files: choosing it again must not clear the key, so the marker stays.
    wrapper->setSelectedFilter(nullptr);
    EXPECT_EQ(stored().toString(), QStringLiteral("marker"));
}

TEST_F(FilterModelTest, TheSelectionComesBackAfterARestart) {
    addFilters({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    wrapper = makeWrapper();
    wrapper->setSelectedFilter(named(QStringLiteral("C")));
    // The old Filter pointer dies with the model, so the selection can come back only through the
    // URI in the settings.
    reopenStore();
    wrapper = makeWrapper();
    ASSERT_NE(wrapper->selectedFilter(), nullptr);
    EXPECT_EQ(wrapper->selectedFilter()->title(), QStringLiteral("C"));
}

struct RestoreCase {
    std::string name;
    QVariant storedValue;
};

class FilterRestoreFallbackTest : public FilterModelTest,
                                  public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(FilterRestoreFallbackTest, AnUnresolvableSelectionIsAllFilesAndStaysStored) {
    addFilters({QStringLiteral("A")});
    // Written before the wrapper is built, because the selection is restored in its constructor.
    defaults.setValue(QString(kActiveFilterKey.name), GetParam().storedValue);
    wrapper = makeWrapper();
    EXPECT_EQ(wrapper->selectedFilter(), nullptr);
    // Restoring falls back without cleaning up: the value is still there and unchanged, the number
    // included.
    EXPECT_EQ(stored(), GetParam().storedValue);
}

// The values fail in different ways: text that is no URL, a URL of another kind, a filter URI with
// a foreign store's id, and a value that is not text at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterRestoreFallbackTest,
    ::testing::Values(
        RestoreCase{"not a URL", QStringLiteral("::: no url")},
        RestoreCase{"a web address", QStringLiteral("https://example.com/x")},
        RestoreCase{"a URI of another store",
                    QStringLiteral("x-quenbrook-object://6f1c2a9e-0d3b-4c2e-9a51-2f7d1c0b8e44/Filter/p1")},
        RestoreCase{"a number", QVariant(qint64(3))}),
    test::CaseNameOf{});

// ---- the legacy index ----

struct LegacyCase {
    std::string name;
    std::optional<qint64> legacy;  // none: only the registered -1
    bool activeFilterExists;
    // The title whose URI "ActiveFilter" then holds; "keep" for the existing marker; empty: absent.
    QString expected;
    // False throughout the cases below: the old key is dropped whether or not its index could be
    // used.
    bool legacyRemains;
};

class LegacyMigrationTest : public FilterModelTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyMigrationTest, MigratesTheIndexOnce) {
    const LegacyCase& c = GetParam();
    // "X" is inactive: the index counts active filters only.
    addFilters({QStringLiteral("A")});
    // The list becomes A, X, B, C. Index 2 among the active filters is C; counted among all of
    // them it would be B, so a wrong count shows.
    addFilters({QStringLiteral("X")}, false);
    addFilters({QStringLiteral("B"), QStringLiteral("C")});
    // Registering gives the key a default without storing it. hasStoredValue tells the two apart,
    // and the last case depends on that.
    defaults.registerDefaults({{QStringLiteral("Active Filter"), -1}});
    if (c.legacy) {
        defaults.setValue(QStringLiteral("Active Filter"), *c.legacy);
    }
    if (c.activeFilterExists) {
        defaults.setValue(QString(kActiveFilterKey.name), QStringLiteral("keep"));
    }
    // The migration happens in here, so the settings must be complete by now.
    wrapper = makeWrapper();
    EXPECT_EQ(defaults.hasStoredValue(QStringLiteral("Active Filter")), c.legacyRemains);
    if (c.expected.isEmpty()) {
        EXPECT_FALSE(defaults.hasStoredValue(QString(kActiveFilterKey.name)));
    } else if (c.expected == QStringLiteral("keep")) {
        // The marker names no filter, so only the key is compared, not the selection.
        EXPECT_EQ(stored().toString(), QStringLiteral("keep"));
    } else {
        EXPECT_EQ(stored().toString(), FilterManagerWrapper::uriString(named(c.expected)));
        ASSERT_NE(wrapper->selectedFilter(), nullptr);
        EXPECT_EQ(wrapper->selectedFilter()->title(), c.expected);
    }
}

// In the fourth case index 0 would be A, so the surviving marker shows that the old index did not
// replace it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyMigrationTest,
    ::testing::Values(LegacyCase{"index 2 of three active is the third", 2, false, "C", false},
                      LegacyCase{"index 5 of three is only removed", 5, false, "", false},
                      LegacyCase{"minus one is All Files", -1, false, "", false},
                      LegacyCase{"an existing selection wins", 0, true, "keep", false},
                      LegacyCase{"the registered default alone is ignored", std::nullopt, false, "", false}),
    test::CaseNameOf{});

// ---- observation ----

struct RelevanceCase {
    std::string name;
    std::function<void(ZMDataModel&, Filter* a)> change;
    bool reloads;
};

class FilterRelevanceTest : public FilterModelTest, public ::testing::WithParamInterface<RelevanceCase> {};

TEST_P(FilterRelevanceTest, ReloadsOnlyForChangesOfTheList) {
    addFilters({QStringLiteral("A"), QStringLiteral("B")});
    wrapper = makeWrapper();
    // Forgets what building the wrapper may have scheduled, so an entry found later comes from the
    // change under test.
    scheduled.clear();
    GetParam().change(*model, named(QStringLiteral("A")));
    // The context announces its changes on a later pass of the main loop.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    // An entry means that a reload was asked for; the block itself is not run here.
    EXPECT_EQ(!scheduled.empty(), GetParam().reloads);
}

// The last case changes A too, through its file items, and must still ask for no reload: touching
// a filter is not enough, the list has to be affected.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterRelevanceTest,
    ::testing::Values(RelevanceCase{"a title change",
                                    [](ZMDataModel&, Filter* a) { a->setTitle(QStringLiteral("Z")); }, true},
                      RelevanceCase{"an inserted filter",
                                    [](ZMDataModel& m, Filter*) {
                                        m.insertFilterWithTitle(QStringLiteral("N"), QString(),
                                                                m.uiContext().get());
                                    },
                                    true},
                      RelevanceCase{"a deleted filter",
                                    [](ZMDataModel& m, Filter* a) { m.deleteFilter(a, m.uiContext().get()); },
                                    true},
                      RelevanceCase{"an indexed item joining a filter",
                                    [](ZMDataModel& m, Filter* a) {
                                        auto* item =
                                            FileItem::insertInManagedObjectContext(m.uiContext().get());
                                        item->setFullpath(QStringLiteral("/tmp/x.txt"));
                                        a->addFileItemsObject(item);
                                    },
                                    false}),
    test::CaseNameOf{});

TEST_F(FilterModelTest, ChangesWithinTheIntervalGiveOneReload) {
    addFilters({QStringLiteral("A"), QStringLiteral("B")});
    wrapper = makeWrapper();
    scheduled.clear();
    named(QStringLiteral("A"))->setTitle(QStringLiteral("Y"));
    // Events run after each change, so the two are announced separately and it is the throttle
    // that joins them into one entry.
    QCoreApplication::processEvents();
    named(QStringLiteral("B"))->setTitle(QStringLiteral("Z"));
    QCoreApplication::processEvents();
    ASSERT_EQ(scheduled.size(), 1u);
    const int loads = wrapper->loadCount();
    // Ends the interval by hand: two changed titles, one more load.
    scheduled.front().second();
    EXPECT_EQ(wrapper->loadCount(), loads + 1);
}

TEST_F(FilterModelTest, TheReloadNotificationSelectsANamedLoadedFilterOnly) {
    addFilters({QStringLiteral("A"), QStringLiteral("B")});
    wrapper = makeWrapper();
    wrapper->setSelectedFilter(named(QStringLiteral("A")));
    auto& center = platform::NotificationCenter::defaultCenter();
    const QString name(ZMDataModel::kReloadFiltersSidebarNotification);

    // Counted just before the post and compared in the wait, because the reload need not have
    // happened when post returns.
    const int loads = wrapper->loadCount();
    center.post(name, nullptr,
                {{QString(FilterManagerWrapper::kSelectFilterIDKey),
                  QVariant::fromValue(named(QStringLiteral("B"))->objectID())}});
    ASSERT_TRUE(test::waitUntil([&] { return wrapper->loadCount() > loads; }));
    ASSERT_NE(wrapper->selectedFilter(), nullptr);
    EXPECT_EQ(wrapper->selectedFilter()->title(), QStringLiteral("B"));

    // A filter that is not loaded: reloaded, selection kept.
    Filter* unsaved =
        model->insertFilterWithTitle(QStringLiteral("N"), QString(), model->newMainChildContext().get());
    const int again = wrapper->loadCount();
    center.post(
        name, nullptr,
        {{QString(FilterManagerWrapper::kSelectFilterIDKey), QVariant::fromValue(unsaved->objectID())}});
    ASSERT_TRUE(test::waitUntil([&] { return wrapper->loadCount() > again; }));
    // The reload did happen, as the wait showed, so B is still selected because the unknown ID was
    // passed over, not because the message got lost.
    EXPECT_EQ(wrapper->selectedFilter(), named(QStringLiteral("B")));
}

// ---- drag data ----

TEST_F(FilterModelTest, AFilterURIRoundTripsThroughAURIList) {
    addFilters({QStringLiteral("A"), QStringLiteral("B")});
    wrapper = makeWrapper();
    Filter* b = named(QStringLiteral("B"));
    QMimeData mime;
    mime.setUrls({QUrl(FilterManagerWrapper::uriString(b))});
    ASSERT_EQ(mime.urls().size(), 1);
    // Compared as text because QUrl may rewrite what it parses: it turns a host into lower case,
    // and that is where a URI of this form carries the store's id.
    EXPECT_EQ(mime.urls().front().toString(), FilterManagerWrapper::uriString(b));
    EXPECT_EQ(wrapper->filterForURI(mime.urls().front()), b);
    // A link from elsewhere can arrive in the same list of URLs; it gives null.
    EXPECT_EQ(wrapper->filterForURI(QUrl(QStringLiteral("https://example.com/"))), nullptr);
}

}  // namespace
}  // namespace quenbrook
