/*
 * Exercises ItemsManagerWrapper, the layer between the items list and the window. Most tests put
 * FakeSource behind it: the fake stores each refresh block, the test changes the fake's items and
 * completes a chosen block, then drains the main queue before checking version, list and
 * selection. Window visibility, uptime, the active application and the throttle are replaced
 * through the wrapper's Environment, so no test depends on real timing or a real desktop. The
 * rename tests work on real files in a temporary home. The last suite runs a real QBItemsManager
 * and model behind a counting source, to check a whole retention cut.
 */
#include "../model/DataModelTestSupport.h"
#include "CaseNames.h"
#include "InMemoryDataModel.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "items/ItemsConstants.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBItemsManager.h"
#include "tracking/RetentionCleaner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>

using namespace quenbrook;
using platform::ManagedObjectID;

namespace {

// The items manager as the model sees it: results and completions handed out by the test.
class FakeSource : public ItemsListSource {
  public:
    // Nothing runs here: the block waits until completeRefresh is called. Blocks are not removed
    // afterwards, so the vector's size is the number of refreshes asked for so far, not the number
    // still open, and an index stays valid for the whole test.
    void refreshWithCompletionBlock(Block block) override { pendingRefreshes.push_back(std::move(block)); }
    std::vector<FileItem*> filteredItems() const override { return items; }
    unsigned totalFilteredCount() const override { return total; }
    void noteSelectionChangeTo(const IndexSet& indexes) override { selections.push_back(indexes); }
    // The completion runs before this returns, so a plain search is answered in a single step with
    // whatever items holds at that moment. Tests therefore set items before they set the text.
    void setTextFilter(const QString& text, Block completion) override {
        texts << text;
        completion();
    }
    // When `inSteps`, the provisional list and the whole one are handed out by the test.
    void setTextFilterInSteps(const QString& text, Block completion, Block provisional) override {
        if (!inSteps) {
            setTextFilter(text, std::move(completion));
            return;
        }
        texts << text;
        // The order matters to the tests: steps.at(0) is the provisional answer and steps.at(1)
        // the whole one, although the parameters come the other way round. A later search replaces
        // both.
        steps = {std::move(provisional), std::move(completion)};
    }
    int sortType() const override { return sort; }
    void setSortType(int value) override { sort = value; }
    int itemTypeFilter() const override { return type; }
    void setItemTypeFilter(int value) override { type = value; }
    QString appBundleID() const override { return app; }
    void setAppBundleID(const QString& value) override { app = value; }

    // Read through at(), so asking for a refresh that was not requested throws and fails the test
    // instead of calling past the end.
    void completeRefresh(size_t index) { pendingRefreshes.at(index)(); }

    std::vector<FileItem*> items;
    unsigned total = 0;
    std::vector<Block> pendingRefreshes;
    std::vector<IndexSet> selections;
    QStringList texts;
    bool inSteps = false;
    std::vector<Block> steps;
    int sort = 0;
    int type = 0;
    QString app;
};

ManagedObjectID idOf(FileItem* item) {
    return static_cast<platform::ManagedObject*>(item)->objectID();
}

// Lets everything already queued on the main queue run (twice, for blocks that queue blocks).
void drainMain() {
    for (int round = 0; round < 3; ++round) {
        // The marker block is queued behind what is already waiting, so once it has run, the
        // earlier blocks have run too. A new round is needed for blocks that those blocks queued
        // in turn.
        bool done = false;
        platform::DispatchQueue::main().async([&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }
}

// Holds everything the wrapper's Environment refers to. The closures capture the fixture itself,
// so a test can change visible, activeApp or uptime after the wrapper is built and the wrapper
// sees the new value at its next call.
class ItemsManagerWrapperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        // Time stands still unless a test moves uptime, which makes the elapsed time in the log an
        // exact value that can be compared as text.
        platform::Clock::setUptimeProvider([this] { return uptime; });
        source = std::make_shared<FakeSource>();
        presenter = std::make_shared<test::ScriptedPresenter>();
    }
    void TearDown() override {
        // The wrapper goes first, then the main queue is drained while the model and the source
        // still exist, so blocks left over from the test do not meet destroyed objects. The uptime
        // provider captures this fixture and has to be cleared before the fixture ends.
        wrapper.reset();
        drainMain();
        platform::Clock::setUptimeProvider({});
        model.reset();
    }

    // Three web pages a, b and c shown in the window, a and c selected.
    std::array<FileItem*, 3> threeShownFirstAndLastSelected() {
        // Visibility is set before the wrapper is made, so creation itself asks for a refresh.
        // That request is index 0, completed below; a refresh the test asks for afterwards is
        // index 1.
        visible = true;
        std::array<FileItem*, 3> items{webItem(QStringLiteral("https://a.example/")),
                                       webItem(QStringLiteral("https://b.example/")),
                                       webItem(QStringLiteral("https://c.example/"))};
        source->items = {items.begin(), items.end()};
        makeWrapper();
        source->completeRefresh(0);
        drainMain();
        wrapper->setSelectedItemIDs({idOf(items[0]), idOf(items[2])});
        return items;
    }

    // The context is passed only on request. With it, inserting items into ui leads to a refresh
    // of its own, as the throttle test shows, which would disturb tests that count refreshes or
    // complete them by index.
    void makeWrapper(bool withContext = false) {
        ItemsManagerWrapper::Environment env;
        env.itemsManager = source;
        env.mainWindowIsVisible = [this] { return visible; };
        env.context = withContext ? ui.get() : nullptr;
        env.dataModel = model.get();
        env.defaults = &platform::UserDefaults::standard();
        env.menuBarOwningApplication = [this] { return activeApp; };
        env.observeApplicationActivation = [this](QObject*, std::function<void()> onActivate) {
            // The callback is kept, not connected to any real desktop event: a test plays an
            // application switch by changing activeApp and then calling activate.
            activate = std::move(onActivate);
        };
        // Paths from all calls are joined into one list, so a test sees both which paths were
        // announced and in what order.
        env.skipOnceEventsForPaths = [this](const QStringList& paths) { skipped << paths; };
        env.errorPresenter = presenter;
        // Throttled runs go to the next pass at once: the throttle's timing has its own tests.
        env.throttleScheduler = [](double, std::function<void()> block) {
            // Queued, not called in place: several changes made before the main queue next runs
            // can still be gathered into one run, and a test has to drain the queue to see it.
            platform::DispatchQueue::main().async(std::move(block));
        };
        wrapper = std::make_unique<ItemsManagerWrapper>(std::move(env));
    }

    FileItem* webItem(const QString& address, const QString& title = QStringLiteral("Page")) {
        return FileItem::fileItemWithURLString(address, title, ui.get());
    }
    FileItem* fileItem(const QString& path) {
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    }
    void writeFile(const QString& path, const QByteArray& bytes = "x") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void post(const char* name) {
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
    }
    void post(QLatin1StringView name) { platform::NotificationCenter::defaultCenter().post(QString(name)); }

    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<test::ScriptedPresenter> presenter;
    std::unique_ptr<ItemsManagerWrapper> wrapper;
    bool visible = false;
    // In seconds, as the elapsed=0.000012s of the first test shows.
    double uptime = 0.0;
    QString activeApp;
    std::function<void()> activate;
    QStringList skipped;
};

// Twenty posts to a hidden window must cost no fetch and leave a single log line. Coming to the
// front then makes one refresh out of all of them, and it is generation 1, so the deferred
// requests used up no generation numbers.
TEST_F(ItemsManagerWrapperTest, HiddenWindowDefersEveryRefreshUntilItComesToTheFront) {
    test::LogCapture log;
    makeWrapper();
    for (int i = 0; i < 20; ++i) {
        post(ZMDataModel::kItemsListShouldRefreshNotification);
    }
    drainMain();
    EXPECT_TRUE(source->pendingRefreshes.empty());
    EXPECT_EQ(log.countContaining(QStringLiteral("refreshDeferred reason=window-hidden")), 1);

    source->items = {webItem(QStringLiteral("https://a.example/")),
                     webItem(QStringLiteral("https://b.example/"))};
    // Deliberately different from the two items shown, so the log line proves that displayed and
    // total come from separate places.
    source->total = 7;
    visible = true;
    post(kWindowWillOrderFrontNotification);
    // Checked without draining first: the request must reach the source while the notification is
    // being posted.
    ASSERT_EQ(source->pendingRefreshes.size(), 1u);
    // Moves the fake clock by 12 microseconds between request and completion; the log line must
    // report exactly this difference.
    uptime += 0.000012;
    source->completeRefresh(0);
    drainMain();
    EXPECT_EQ(wrapper->itemsVersion(), 1);
    EXPECT_EQ(wrapper->filteredItems().size(), 2u);
    const QStringList completed = log.matching(QStringLiteral("[DEBUG][Items] refreshCompleted"));
    ASSERT_EQ(completed.size(), 1) << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(completed.front(),
              QStringLiteral("[DEBUG][Items] refreshCompleted generation=1 displayed=2 total=7 "
                             "searchActive=false activeAppOnly=false itemType=2 "
                             "elapsed=0.000012s"));
}

// The launch fetches the list in the wait before the window's first show: the result is in before the
// window comes to the front, which then asks for nothing more.
TEST_F(ItemsManagerWrapperTest, TheFetchBeforeTheFirstShowRunsWhileTheWindowIsHidden) {
    makeWrapper();
    drainMain();
    EXPECT_TRUE(source->pendingRefreshes.empty());
    // The refresh wanted at creation was put off, not dropped: the flag records that the window is
    // still owed one.
    EXPECT_TRUE(wrapper->pendingRefresh());

    source->items = {webItem(QStringLiteral("https://a.example/"))};
    wrapper->refreshBeforeShow();
    ASSERT_EQ(source->pendingRefreshes.size(), 1u);
    // The early fetch pays that debt. Were the flag left set, the order-front notification below
    // would fetch a second time and the final count would be 2.
    EXPECT_FALSE(wrapper->pendingRefresh());
    source->completeRefresh(0);
    drainMain();
    EXPECT_EQ(wrapper->itemsVersion(), 1);
    EXPECT_EQ(wrapper->filteredItems().size(), 1u);

    visible = true;
    post(kWindowWillOrderFrontNotification);
    EXPECT_EQ(source->pendingRefreshes.size(), 1u);
}

// Each refresh carries a generation, and only the newest may change the list. Creation's is 1 and
// the explicit one 2, so completing index 0 is logged as superseded and leaves the version at 0,
// while completing index 1 raises it to 1.
TEST_F(ItemsManagerWrapperTest, AnOvertakenResultIsDropped) {
    test::LogCapture log;
    visible = true;
    makeWrapper();
    wrapper->refresh();
    ASSERT_EQ(source->pendingRefreshes.size(), 2u);  // creation's and this one
    source->completeRefresh(0);
    drainMain();
    EXPECT_EQ(wrapper->itemsVersion(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("refreshDiscarded reason=superseded generation=1")));
    source->completeRefresh(1);
    drainMain();
    EXPECT_EQ(wrapper->itemsVersion(), 1);
}

struct DefaultsCase {
    // Used as the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and needs each name to be unique within the suite.
    const char* name;
    QLatin1StringView key;
    QVariant initial;
    QVariant changed;
    size_t expectedRefreshes;
};
class WrapperDefaultsTest : public ItemsManagerWrapperTest,
                            public ::testing::WithParamInterface<DefaultsCase> {};

TEST_P(WrapperDefaultsTest, OnlyARealChangeRefreshes) {
    const auto& c = GetParam();
    // Written before the wrapper exists, so this is the value it starts from and not a change it
    // could react to.
    platform::UserDefaults::standard().setValue(QString(c.key), c.initial);
    activeApp = QStringLiteral("editor.desktop");
    visible = true;
    makeWrapper();
    drainMain();
    // Creation in a visible window has already asked for a refresh, so the cases compare the
    // growth from here and not the plain total.
    const size_t before = source->pendingRefreshes.size();
    platform::UserDefaults::standard().setValue(QString(c.key), c.changed);
    drainMain();
    EXPECT_EQ(source->pendingRefreshes.size() - before, c.expectedRefreshes);
}

// The first case writes 1 over 1 and expects no refresh: a write alone is not enough, the value
// has to differ. The other three change the value and expect exactly one.
INSTANTIATE_TEST_SUITE_P(Defaults, WrapperDefaultsTest,
                         ::testing::Values(DefaultsCase{"SortModeSameValue", kSortModeKey.name, 1, 1, 0},
                                           DefaultsCase{"SortModeOtherValue", kSortModeKey.name, 0, 1, 1},
                                           DefaultsCase{"ItemTypeOtherValue", kItemTypeKey.name, 0, 2, 1},
                                           DefaultsCase{"OnlyActiveAppTurnedOn", kOnlyActiveAppKey.name,
                                                        false, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SwitchCase {
    const char* name;
    bool onlyActiveApp;
    const char* newApp;
    // How many refreshes the switch adds, on top of the one creation asked for.
    size_t expectedRefreshes;
};
class WrapperAppSwitchTest : public ItemsManagerWrapperTest,
                             public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(WrapperAppSwitchTest, SwitchingApplications) {
    const auto& c = GetParam();
    platform::UserDefaults::standard().setValue(QString(kOnlyActiveAppKey.name), c.onlyActiveApp);
    activeApp = QStringLiteral("editor.desktop");
    visible = true;
    makeWrapper();
    drainMain();
    // Filled only if the wrapper registered for activation through the Environment; calling an
    // empty std::function would throw.
    ASSERT_TRUE(activate);
    const size_t before = source->pendingRefreshes.size();
    // The new application must be in place before the callback fires, since the callback carries
    // no argument and the wrapper has to ask for the current one. The count is read straight
    // after, with no drain, so the refresh is asked for within the call.
    activeApp = QString::fromLatin1(c.newApp);
    activate();
    EXPECT_EQ(source->pendingRefreshes.size() - before, c.expectedRefreshes);
}

// With the setting on, what counts is whether the application differs from the one before. The
// empty name differs from editor.desktop as well, so losing the known application also refreshes;
// with the setting off, even a real switch does nothing.
INSTANTIATE_TEST_SUITE_P(AppSwitch, WrapperAppSwitchTest,
                         ::testing::Values(SwitchCase{"OffCausesNothing", false, "browser.desktop", 0},
                                           SwitchCase{"OnToAnotherApplication", true, "browser.desktop", 1},
                                           SwitchCase{"OnToTheSameApplication", true, "editor.desktop", 0},
                                           SwitchCase{"OnToNoKnownApplication", true, "", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemsManagerWrapperTest, ASelectedItemThatLeavesTheListLeavesTheSelection) {
    const auto [a, b, c] = threeShownFirstAndLastSelected();
    EXPECT_EQ(source->selections.back(), (ItemsListSource::IndexSet{0, 2}));

    // With a gone, c moves from position 2 to position 1. The selection is kept by identifier, so
    // c stays selected, and the source must be told the new position {1} and not the old {0, 2}.
    source->items = {b, c};
    wrapper->refresh();
    // Index 1, because creation's refresh took index 0 in the helper.
    source->completeRefresh(1);
    drainMain();
    EXPECT_EQ(wrapper->selectedItemIDs(), ItemsManagerWrapper::ItemIDs{idOf(c)});
    EXPECT_EQ(source->selections.back(), ItemsListSource::IndexSet{1});
    // An equal set is still carried to the manager.
    const size_t told = source->selections.size();
    wrapper->setSelectedItemIDs({idOf(c)});
    EXPECT_EQ(source->selections.size(), told + 1);
}

// A search answered in two steps: the provisional list (without the items still read) is shown and
// keeps the selection; the whole list then prunes what it lacks.
TEST_F(ItemsManagerWrapperTest, AProvisionalSearchListKeepsTheSelectionTheWholeOnePrunes) {
    const auto [a, b, c] = threeShownFirstAndLastSelected();

    // Has to be set before the text: otherwise the fake answers at once through setTextFilter and
    // steps stays empty.
    source->inSteps = true;
    wrapper->setTextFilter(QStringLiteral("example"));
    const int before = wrapper->itemsVersion();
    // The provisional list lacks c, which may only mean that c has not been read yet. So c stays
    // in selectedItemIDs, while the source hears only of positions that exist in the shown list,
    // here {0}.
    source->items = {a};
    source->steps.at(0)();
    drainMain();
    EXPECT_EQ(wrapper->itemsVersion(), before + 1);
    EXPECT_EQ(wrapper->filteredItems(), std::vector<FileItem*>{a});
    EXPECT_EQ(wrapper->selectedItemIDs(), (ItemsManagerWrapper::ItemIDs{idOf(a), idOf(c)}));
    EXPECT_EQ(source->selections.back(), ItemsListSource::IndexSet{0});

    // The whole list lacks c too, and now that is final: c leaves the selection. Each of the two
    // steps raises the version by one.
    source->items = {a, b};
    source->steps.at(1)();
    drainMain();
    EXPECT_EQ(wrapper->itemsVersion(), before + 2);
    EXPECT_EQ(wrapper->selectedItemIDs(), ItemsManagerWrapper::ItemIDs{idOf(a)});
    EXPECT_EQ(source->selections.back(), ItemsListSource::IndexSet{0});
}

// The selected items' positions: in the list's order whatever the set's, each once, the walk cut
// short by no one key, and an identifier that shares an item's key number but not its store matches
// nothing.
TEST_F(ItemsManagerWrapperTest, PositionsOfItemsGoByTheWholeIdentifierInTheListsOrder) {
    // positionsOfItems is static and gets the list and the identifiers as arguments, so this test
    // builds no wrapper.
    std::vector<FileItem*> items;
    for (int i = 0; i < 50; ++i) {
        items.push_back(webItem(QStringLiteral("https://%1.example/").arg(i)));
    }
    const platform::ManagedObjectID seventh = idOf(items[7]);
    // Same entity name and primary key as items[7], but another store identifier. A comparison by
    // key alone would wrongly report position 7 for it.
    const platform::ManagedObjectID elsewhere(QStringLiteral("00000000-0000-0000-0000-000000000001"),
                                              seventh.entityName(), seventh.primaryKey());
    ItemsManagerWrapper::ItemIDs all;
    std::vector<size_t> everyPosition;
    for (size_t i = 0; i < items.size(); ++i) {
        all.insert(idOf(items[i]));
        everyPosition.push_back(i);
    }
    struct Case {
        const char* name;
        ItemsManagerWrapper::ItemIDs ids;
        std::vector<size_t> expected;
    };
    const std::vector<Case> cases{
        {"none", {}, {}},
        {"several", {idOf(items[40]), idOf(items[3]), idOf(items[17])}, {3, 17, 40}},
        {"another store's key", {elsewhere}, {}},
        {"beside another store's key", {elsewhere, seventh}, {7}},
        {"every item", all, everyPosition},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemsManagerWrapper::positionsOfItems(items, c.ids), c.expected) << c.name;
    }
}

TEST_F(ItemsManagerWrapperTest, ASearchTextIsAppliedWithoutTheGenerationCheck) {
    visible = true;
    makeWrapper();
    source->items = {webItem(QStringLiteral("https://a.example/"))};
    // Creation's refresh is still open at this point and is left so. The search result must show
    // all the same, which is why the version reaches 1 without any completeRefresh. The second,
    // equal text must not reach the source, so texts holds one entry.
    wrapper->setTextFilter(QStringLiteral("abc"));
    wrapper->setTextFilter(QStringLiteral("abc"));
    drainMain();
    EXPECT_EQ(source->texts, QStringList{QStringLiteral("abc")});
    EXPECT_EQ(wrapper->itemsVersion(), 1);
    EXPECT_EQ(wrapper->filteredItems().size(), 1u);
}

TEST_F(ItemsManagerWrapperTest, FlaggingWorksOnTheSelectionAndAnEmptySelectionDoesNothing) {
    visible = true;
    auto* a = webItem(QStringLiteral("https://a.example/"));
    auto* b = webItem(QStringLiteral("https://b.example/"));
    source->items = {a, b};
    makeWrapper();
    source->completeRefresh(0);
    drainMain();
    // Nothing is selected yet, so the call must not fall back on the whole list or its first item.
    // Only after b is selected does the same call set a flag, and then on b alone.
    wrapper->setFlagForSelectedItems(true);
    drainMain();
    EXPECT_FALSE(a->flaggedValue());
    wrapper->setSelectedItemIDs({idOf(b)});
    wrapper->setFlagForSelectedItems(true);
    drainMain();
    EXPECT_FALSE(a->flaggedValue());
    EXPECT_TRUE(b->flaggedValue());
}

TEST_F(ItemsManagerWrapperTest, ObservedItemChangesRefreshThroughTheThrottle) {
    visible = true;
    // Built with the context, so the wrapper can observe the items inserted into it.
    makeWrapper(true);
    drainMain();
    const size_t before = source->pendingRefreshes.size();
    for (int i = 0; i < 5; ++i) {
        webItem(QStringLiteral("https://n%1.example/").arg(i));
        // Ends the current batch of changes, so the five insertions are reported separately rather
        // than as one. The main queue is not drained inside the loop, and the throttle must fold
        // the five reports into one refresh.
        ui->processPendingChanges();
    }
    drainMain();
    EXPECT_EQ(source->pendingRefreshes.size() - before, 1u);
}

// ---- rename ----

struct RefusedCase {
    const char* name;
    QString newName;
};
class WrapperRefusedRenameTest : public ItemsManagerWrapperTest,
                                 public ::testing::WithParamInterface<RefusedCase> {};

// The refusal has to come before any effect: the file stays where it was, and no path is announced
// to be skipped, which a real rename does for the old and the new one.
TEST_P(WrapperRefusedRenameTest, IsRefusedAndChangesNothing) {
    makeWrapper();
    const QString path = home.filePath(QStringLiteral("Report.pdf"));
    writeFile(path);
    auto* item = fileItem(path);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(wrapper->applyRename(item, GetParam().newName));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(skipped.isEmpty());
}

// A slash would make the name a path into another folder, "." and ".." already name directories,
// and a NUL ends a path for the system calls, so "a", NUL, "b" would be cut to "a".
INSTANTIATE_TEST_SUITE_P(
    Rename, WrapperRefusedRenameTest,
    ::testing::Values(RefusedCase{"Empty", QString()}, RefusedCase{"Slash", QStringLiteral("a/b")},
                      RefusedCase{"Dot", QStringLiteral(".")}, RefusedCase{"DotDot", QStringLiteral("..")},
                      RefusedCase{"Nul", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemsManagerWrapperTest, RetitlingAWebPageToItsTitleChangesNothing) {
    makeWrapper();
    auto* item = webItem(QStringLiteral("https://a.example/"), QStringLiteral("Same"));
    // Saves the inserted item first, so that hasChanges below answers for the rename alone and not
    // for the insertion.
    model->saveContextToPersistentStore(ui, {});
    // An unchanged title counts as success but must not touch the item, or the context would have
    // something to save. A real change also renews the sort name, which is the title in lower
    // case.
    EXPECT_TRUE(wrapper->applyRename(item, QStringLiteral("Same")));
    EXPECT_FALSE(ui->hasChanges());
    EXPECT_TRUE(wrapper->applyRename(item, QStringLiteral("Other")));
    EXPECT_EQ(item->urlTitle(), QStringLiteral("Other"));
    EXPECT_EQ(item->sortFileName(), QStringLiteral("other"));
}

TEST_F(ItemsManagerWrapperTest, AHiddenExtensionIsKeptAndTheDateToo) {
    makeWrapper();
    const QString folder = home.filePath(QStringLiteral("docs"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Report.pdf");
    writeFile(path);
    auto* item = fileItem(path);
    ASSERT_NE(item, nullptr);
    // This file system hides no extension; the item is given the hidden form the rule is for.
    item->setFilename(QStringLiteral("Report"));
    // A date far from the one the new file has on disk, so a rename that read the date again from
    // the file would show up below.
    const QDateTime kept = QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC);
    item->setModDate(kept);
    // The item shows Report while its path ends in Report.pdf, so the typed Summary is taken as a
    // name without its extension and the file becomes Summary.pdf.
    EXPECT_TRUE(wrapper->applyRename(item, QStringLiteral("Summary")));
    const QString renamed = folder + QStringLiteral("/Summary.pdf");
    EXPECT_TRUE(QFile::exists(renamed));
    EXPECT_FALSE(QFile::exists(path));
    // Both ends of the move are announced, the old path first, so that file events for either can
    // be passed over.
    EXPECT_EQ(skipped, (QStringList{path, renamed}));
    drainMain();
    EXPECT_EQ(item->fullpath(), renamed);
    EXPECT_EQ(item->modDate(), kept);
}

TEST_F(ItemsManagerWrapperTest, ADesktopEntryKeepsItsShownNameAndSuffix) {
    makeWrapper();
    const QString path = home.filePath(QStringLiteral("editor.desktop"));
    writeFile(path, "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=true\n");
    auto* item = fileItem(path);
    ASSERT_NE(item, nullptr);
    // The shown name comes from the Name line inside the file, not from the file's own name.
    // Renaming to Notes therefore moves editor.desktop to Notes.desktop, while the item goes on
    // showing Text Editor because the contents are the same.
    ASSERT_EQ(item->filename(), QStringLiteral("Text Editor"));
    EXPECT_TRUE(wrapper->applyRename(item, QStringLiteral("Notes")));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Notes.desktop"))));
    drainMain();
    EXPECT_EQ(item->fullpath(), home.filePath(QStringLiteral("Notes.desktop")));
    EXPECT_EQ(item->filename(), QStringLiteral("Text Editor"));
}

TEST_F(ItemsManagerWrapperTest, RenamingOntoAnExistingFileFailsAndReplacesNothing) {
    test::LogCapture log;
    makeWrapper();
    const QString path = home.filePath(QStringLiteral("a.txt"));
    const QString other = home.filePath(QStringLiteral("b.txt"));
    // Different contents, so the reads below can tell an untouched pair from one where a.txt
    // replaced b.txt.
    writeFile(path, "first");
    writeFile(other, "second");
    auto* item = fileItem(path);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(wrapper->applyRename(item, QStringLiteral("b.txt")));
    QFile a(path), b(other);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("first"));
    EXPECT_EQ(b.readAll(), QByteArray("second"));
    EXPECT_EQ(log.countContaining(QStringLiteral("renameFailed")), 1);
    // The user hears of the failure exactly once, as does the log, and the item must keep its old
    // path, since its file did not move.
    EXPECT_EQ(presenter->presented.size(), 1u);
    EXPECT_EQ(item->fullpath(), path);
}

// ---- a clean-up's cut with the window shown ----

// The program's items manager behind the model, counting the re-fetches the model asks of it.
class CountingSource : public ItemsListSource {
  public:
    // Takes a plain pointer and does not own the manager; the fixture does, and releases it only
    // after the wrapper is gone.
    explicit CountingSource(QBItemsManager* manager) : inner_(forItemsManager(manager)) {}
    void refreshWithCompletionBlock(Block block) override {
        // Only this route is counted. Removals and searches pass through without raising the
        // number, so refetches shows how often the list was fetched anew.
        ++refetches;
        inner_->refreshWithCompletionBlock(std::move(block));
    }
    // ItemsListSource has its own version of this method and of sharedFilteredItems, as FakeSource
    // gets by without either. Both are forwarded here so the real manager's behavior is the one
    // under test.
    void removeDeletedItems(std::vector<FileItem*> deleted, Block block) override {
        inner_->removeDeletedItems(std::move(deleted), std::move(block));
    }
    std::vector<FileItem*> filteredItems() const override { return inner_->filteredItems(); }
    ItemList sharedFilteredItems() const override { return inner_->sharedFilteredItems(); }
    unsigned totalFilteredCount() const override { return inner_->totalFilteredCount(); }
    void noteSelectionChangeTo(const IndexSet& indexes) override { inner_->noteSelectionChangeTo(indexes); }
    void setTextFilter(const QString& text, Block completion) override {
        inner_->setTextFilter(text, std::move(completion));
    }
    void setTextFilterInSteps(const QString& text, Block completion, Block provisional) override {
        inner_->setTextFilterInSteps(text, std::move(completion), std::move(provisional));
    }
    int sortType() const override { return inner_->sortType(); }
    void setSortType(int value) override { inner_->setSortType(value); }
    int itemTypeFilter() const override { return inner_->itemTypeFilter(); }
    void setItemTypeFilter(int value) override { inner_->setItemTypeFilter(value); }
    QString appBundleID() const override { return inner_->appBundleID(); }
    void setAppBundleID(const QString& value) override { inner_->setAppBundleID(value); }

    int refetches = 0;

  private:
    std::shared_ptr<ItemsListSource> inner_;
};

struct CutCase {
    const char* name;
    QString search;  // typed before the cut
};

// Uses a real manager over an in-memory model instead of the fake, since the cut involves saves,
// notifications and the search entries together.
class WrapperCutTest : public ::testing::TestWithParam<CutCase> {
  protected:
    void SetUp() override {
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        QBItemsManager::Services services;
        services.dataModel = model.get();
        // Work the manager schedules with a delay is dropped, so no timer can start a clean-up or
        // a fetch in the middle of the test; the cut runs only when the test calls for it.
        services.scheduleOnMain = [](std::chrono::milliseconds, QBItemsManager::Block) {};
        services.pathTest = [](const QString&, const QBIndexSettings&, FileManager&,
                               platform::ManagedObjectContext*, bool) { return true; };
        services.observeApplication = false;
        manager = std::make_unique<QBItemsManager>(std::move(services));
        source = std::make_shared<CountingSource>(manager.get());
    }
    void TearDown() override {
        // Users go before what they use: the wrapper first, then the model's outstanding work is
        // finished while the manager is still there, then the manager, and the model last.
        wrapper.reset();
        ASSERT_TRUE(test::drainDataModel(*model));
        manager.reset();
        model.reset();
    }

    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    std::unique_ptr<QBItemsManager> manager;
    std::shared_ptr<CountingSource> source;
    std::unique_ptr<ItemsManagerWrapper> wrapper;
};

// A cut of many slices re-fetches the list once, when its last save is in; the list then holds the
// newest items and the favorites past the limit, in date order, and a search over it finds no item
// the cut took.
TEST_P(WrapperCutTest, ACutReFetchesTheListOnceAndLeavesTheNewestAndTheFavorites) {
    constexpr int kLimit = 100;
    // Five times the deletions allowed in one save lie past the limit, so the cut cannot be done
    // in a single save and a re-fetch per save would be noticed.
    const int count = kLimit + 5 * static_cast<int>(RetentionCleaner::kDeletionsPerSave);
    auto& defaults = platform::UserDefaults::standard();
    defaults.setValue(QString(kMaximumItemsKey.name), kLimit);
    defaults.setValue(QString(kOldAgeKey.name), -1);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // All chosen at or past the limit of 100: 150, 550 and the oldest item of all. Only their
    // being favorites can keep them.
    const std::set<int> favorites{kLimit + 50, kLimit + 450, count - 1};
    for (int i = 0; i < count; ++i) {
        FileItem* item = FileItem::fileItemWithURLString(QStringLiteral("https://item-%1.example/").arg(i),
                                                         QStringLiteral("Page %1").arg(i), ui.get());
        // Item 0 is the newest and each further one is a second older, so counting i upwards is
        // the same as newest first. The expected list below relies on this for its order.
        item->setModDate(now.addSecs(-i));
        item->setIsFavoriteValue(favorites.count(i) > 0);
    }
    std::atomic<bool> saved{false};
    model->saveContextToPersistentStore(ui, [&] { saved = true; });
    ASSERT_TRUE(test::waitUntil([&] { return saved.load(); }));

    ItemsManagerWrapper::Environment env;
    env.itemsManager = source;
    env.mainWindowIsVisible = [] { return true; };
    // Deletions in this context can be observed as well as announced by notification; the single
    // re-fetch expected below has to cover both routes.
    env.context = ui.get();
    env.dataModel = model.get();
    env.defaults = &defaults;
    env.menuBarOwningApplication = [] { return QString(); };
    env.observeApplicationActivation = [](QObject*, std::function<void()>) {};
    env.skipOnceEventsForPaths = [](const QStringList&) {};
    env.throttleScheduler = [](double, std::function<void()> block) {
        platform::DispatchQueue::main().async(std::move(block));
    };
    wrapper = std::make_unique<ItemsManagerWrapper>(std::move(env));
    // Starts from a settled state: the full list is shown and the search entries are built, so no
    // fetch left over from start-up falls into the count taken later.
    ASSERT_TRUE(test::waitUntil([&] {
        return wrapper->filteredItems().size() == static_cast<size_t>(count) && manager->searchEntriesReady();
    }));
    const QString search = GetParam().search;
    if (!search.isEmpty()) {
        wrapper->setTextFilter(search);
        // A list shorter than count is the sign that the search has been applied; item-1 matches
        // only some of the addresses.
        ASSERT_TRUE(
            test::waitUntil([&] { return wrapper->filteredItems().size() < static_cast<size_t>(count); }));
    }

    // Taken after the search, so only what the cut causes is counted.
    const int before = source->refetches;
    std::atomic<int> posts{0};
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        QString(ZMDataModel::kItemsListShouldRefreshNotification), nullptr, nullptr,
        [&](const platform::Notification&) { posts.fetch_add(1); });
    manager->cleanAllItems();
    // Waits for both, as the end of the cut and its notification are separate events. The steps
    // after it let the saves finish, then the re-fetch, then the search entries and whatever they
    // queue, so a late second fetch would still be caught.
    ASSERT_TRUE(test::waitUntil([&] { return posts.load() > 0 && !manager->isCleanRunning(); }));
    ASSERT_TRUE(test::drainDataModel(*model));
    drainMain();
    ASSERT_TRUE(test::waitUntil([&] { return manager->searchEntriesReady(); }));
    drainMain();

    EXPECT_EQ(source->refetches - before, 1);
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        const QString address = QStringLiteral("https://item-%1.example/").arg(i);
        // Works out the result independently of the manager. With item-1, the newest hundred give
        // 1 and 10 to 19, and of the favorites 150 matches and 550 does not. An empty search is
        // contained in every address, so the same test serves both cases.
        if ((i < kLimit || favorites.count(i)) && address.contains(search)) {
            expected << address;
        }
    }
    QStringList shown;
    for (FileItem* item : wrapper->filteredItems()) {
        shown << item->sourceURL();
    }
    EXPECT_EQ(shown, expected);
    // The total follows the search too: it equals the number of matches and not the number of
    // items left in the store.
    EXPECT_EQ(wrapper->totalFilteredCount(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Cut, WrapperCutTest,
                         ::testing::Values(CutCase{"NoSearch", QString()},
                                           CutCase{"WithASearch", QStringLiteral("item-1")}),
                         test::CaseNameOf());

}  // namespace
