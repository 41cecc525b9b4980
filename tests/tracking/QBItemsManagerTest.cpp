/*
 * Drives a QBItemsManager over an in-memory store and checks what it lists, finds, cleans up, adds
 * and hands to scripts. The fixture builds the data model first and then the manager on top of it,
 * with fakes for favicons, applications, path tests, script runs and delayed work, so a test
 * decides what the outside answers and when. A typical test inserts items on the UI context, saves
 * them where a background context has to see them, writes the settings, starts the work, and then
 * waits for a completion flag or for the count of refresh notifications to rise. Gates hold
 * background blocks at a known point for the tests about overlapping runs. The last test leaves
 * the fixture aside and asks ApplicationRelevance itself about the fake desktop entries.
 */
#include "../model/DataModelTestSupport.h"
#include "CaseNames.h"
#include "DesktopEntryFixture.h"
#include "FakeClock.h"
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "capture/URLAddEnvironment.h"
#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/IndexSettings.h"
#include "model/InternalInconsistency.h"
#include "model/QBIndexSettings.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/RecordedMoveMap.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreNotifications.h"
#include "shell/URLPipelineBinding.h"
#include "tracking/ApplicationRelevance.h"
#include "tracking/FaviconProvider.h"
#include "tracking/QBIndexProcessor.h"
#include "tracking/QBItemsManager.h"
#include "tracking/RetentionCleaner.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace quenbrook;
using platform::ManagedObjectContext;
using platform::TypeIdentifiers;
using IndexSet = QBItemsManager::IndexSet;

namespace {

// GIO reads the XDG variables once: the fake desktop entries must be in place before anything asks.
const test::DesktopEntryFixture& desktopEntries = test::DesktopEntryFixture::install();

using test::waitUntil;

// A failed ASSERT returns from this helper alone, so the calling test would go on without the
// file. The file is closed, and its byte flushed, when the local QFile goes out of scope.
void writeFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// A gate a background block waits at until the test opens it.
class Gate {
  public:
    void waitOpen() {
        std::unique_lock lock(mutex_);
        // Counted before the wait and under the same lock, so a test that reads waiting() == 1
        // knows that one block has arrived here and stays until open() is called.
        ++waiting_;
        // The predicate covers both a spurious wake-up and a block that arrives after the gate was
        // opened: it finds open_ set and passes without waiting.
        condition_.wait(lock, [this] { return open_; });
    }
    // Opens for good. Nothing sets open_ back, so one call releases all current waiters and also
    // lets later arrivals straight through, such as the second scheme lookup of a run that was
    // held at its first.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
    // Counts arrivals, not blocks currently held: it never goes down, and blocks that come after
    // the opening are counted too. A test that compares it with 1 has to do so before it opens the
    // gate.
    int waiting_ = 0;
};

// Keeps every requested fetch open until the test completes it, which makes the number of
// simultaneous fetches something a test can observe. Requests may come from another thread than
// the test's, hence the mutex around the lists.
class FakeFavicons : public FaviconProvider {
  public:
    // Stands in for image conversion: data that starts with "icon:" counts as an image and changes
    // its prefix, so "icon:one" becomes "png:one", while "junk" yields nothing. A test can thus
    // tell converted data from data stored as it came.
    std::optional<QByteArray> storableIconData(const QByteArray& data) override {
        if (!data.startsWith("icon:")) {
            return std::nullopt;
        }
        return QByteArray("png:") + data.mid(5);
    }
    void fetchFaviconFor(const QUrl& pageURL, DataCompletion completion) override {
        std::lock_guard lock(mutex);
        requested << pageURL.toString();
        pending.push_back(std::move(completion));
        // Taken after the push, so the new fetch counts itself: with three open fetches a fourth
        // one raises the maximum to 4.
        maxInFlight = std::max(maxInFlight, static_cast<int>(pending.size()));
    }
    // Completes the oldest open fetch.
    bool completeOne(std::optional<QByteArray> data) {
        // The completion is moved out under the lock and called after the lock is released. It may
        // ask for the next fetch on the same thread, which enters fetchFaviconFor and locks the
        // mutex again; a std::mutex held across the call would deadlock there.
        DataCompletion completion;
        {
            std::lock_guard lock(mutex);
            if (pending.empty()) {
                return false;
            }
            completion = std::move(pending.front());
            pending.erase(pending.begin());
        }
        completion(std::move(data));
        return true;
    }
    // The number of fetches asked for and not yet completed. It can stay the same across a
    // completeOne() when that completion starts the next fetch.
    int open() {
        std::lock_guard lock(mutex);
        return static_cast<int>(pending.size());
    }

    // Guards the three members below. Tests read requested and maxInFlight without it, which they
    // do after draining or after the last completion.
    std::mutex mutex;
    QStringList requested;
    std::vector<DataCompletion> pending;
    int maxInFlight = 0;
};

// "editor" is installed and opens .txt files and folders; "browser" handles http(s), "mail" mailto.
class FakeApplications : public ApplicationRelevance {
  public:
    // Gives a path such as "/apps/editor.desktop" for the two installed applications. "mail" has
    // no path although it handles mailto, and neither has "browser.desktop", so both take the
    // manager's way for applications that are not installed.
    QString applicationPath(const QString& bundleID) override {
        return bundleID == QLatin1String("editor") || bundleID == QLatin1String("browser")
                   ? QStringLiteral("/apps/%1.desktop").arg(bundleID)
                   : QString();
    }
    // The editor takes any folder, whatever its name, and files by their ending, compared in exact
    // case. The other applications accept no file at all.
    bool applicationAcceptsFile(const QString& bundleID, const QString& path, bool isFolder) override {
        return bundleID == QLatin1String("editor") && (isFolder || path.endsWith(QLatin1String(".txt")));
    }
    QStringList applicationsForURLScheme(const QString& scheme) override {
        // Counted before the gate, so a lookup that is being held already shows in the count.
        schemeLookups.fetch_add(1);
        if (gate) {
            gate->waitOpen();
        }
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            // The web handler is named with its ".desktop" ending and the mail handler below
            // without one. The manager is asked about "browser" and has to recognise it in this
            // answer, so both spellings of an ID are exercised.
            return {QStringLiteral("browser.desktop")};
        }
        if (scheme == QLatin1String("mailto")) {
            return {QStringLiteral("mail")};
        }
        return {};
    }
    // Atomic because the lookups run off the main thread while the test's thread reads and resets
    // the count.
    std::atomic<int> schemeLookups{0};
    // Empty means that lookups answer at once. It is read without a lock, so a test sets it before
    // it starts the run that is to be held.
    std::shared_ptr<Gate> gate;
};

// Describes one item for insert(). The fields are named at the call, and C++ requires designated
// initializers to follow the order of declaration, so moving a field here breaks the calls that
// name it. With url set, address and title are used and name and uti are ignored; otherwise it is
// the other way round.
struct ItemSpec {
    QString name{};
    QString uti = QString(TypeIdentifiers::kText);
    // Whole days before the fake clock's now. insert() adds a few seconds of its own to keep the
    // dates apart.
    qint64 ageDays = 0;
    bool url = false;
    QString address{};
    QString title{};
    // A null string leaves the item's value untouched; an empty but non-null one would be written.
    // The same holds for sourceApplication.
    QString bundleID{};
    bool favorite = false;
    bool flagged = false;
    QString sourceApplication{};
};

class ItemsManagerTest : public ::testing::Test {
  protected:
    // The model has to exist before the manager, which receives a plain pointer to it. The
    // notification is observed before the manager is made, so no refresh it posts can be missed.
    void SetUp() override {
        makeModel();
        ASSERT_NE(ui, nullptr);
        refreshToken = platform::NotificationCenter::defaultCenter().addObserver(
            QString(ZMDataModel::kItemsListShouldRefreshNotification), nullptr, nullptr,
            [this](const platform::Notification&) { refreshPosts.fetch_add(1); });
        makeManager();
    }

    // Queued blocks are finished first, while the objects they use still live. Then the manager
    // goes, because it holds a plain pointer to the model, and the model last.
    void TearDown() override {
        drain();
        manager.reset();
        model.reset();
    }

    // Lets the shared child and then the main queue finish what earlier work queued on them, so no
    // block outlives the data model.
    void drain() { ASSERT_TRUE(test::drainDataModel(*model)); }

    // A fresh store in memory.
    void makeModel() {
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        // Taken anew with each model. A context pointer kept from an earlier model would insert
        // into a store the manager no longer works on.
        ui = model->uiContext();
    }

    // Builds the manager around the current model and the fixture's fakes. The lambdas capture the
    // fixture, so a test can change rejectedPaths, runningApps or a gate after this call and the
    // manager sees the change at its next question.
    void makeManager() {
        QBItemsManager::Services services;
        services.dataModel = model.get();
        services.favicons = favicons;
        services.applications = applications;
        // Delayed work is put aside instead of being timed. The test checks the delay and runs the
        // block itself, so a one-minute wait costs nothing and nothing runs unasked.
        services.scheduleOnMain = [this](std::chrono::milliseconds delay, QBItemsManager::Block block) {
            scheduled.emplace_back(delay, std::move(block));
        };
        services.pathTest = [this](const QString& path, const QBIndexSettings&, FileManager&,
                                   ManagedObjectContext*, bool forced) {
            {
                // The call is recorded before the gate and the lock is released before waiting
                // there. A held path test is therefore already on record, and a test can read the
                // record while the block is still waiting.
                std::lock_guard lock(pathMutex);
                pathTests << QStringLiteral("%1|%2").arg(
                    path, forced ? QStringLiteral("forced") : QStringLiteral("plain"));
            }
            if (pathGate) {
                pathGate->waitOpen();
            }
            // With checkFilesWhenForced a forced test goes by whether the file is on disk. Without
            // it forced and plain tests alike go by rejectedPaths, so a test can reject a forced
            // path as well.
            if (forced && checkFilesWhenForced) {
                return QFile::exists(path);
            }
            return !rejectedPaths.contains(path);
        };
        services.isApplicationRunning = [this](const QString& id) { return runningApps.contains(id); };
        // Records the source and reports success or failure as the test has set it. No script is
        // run.
        services.runScript = [this](const QString& source) {
            scripts << source;
            return scriptable;
        };
        // The manager does not follow the application's own state here, so a focus change during
        // the run cannot start or stop the inactivity count. Tests report activation by calling
        // the manager directly.
        services.observeApplication = false;
        manager = std::make_unique<QBItemsManager>(std::move(services));
    }

    // Inserts on the UI context and does not save. A test whose work reads on another context
    // calls saveAll() afterwards.
    FileItem* insert(const ItemSpec& spec) {
        FileItem* item = nullptr;
        if (spec.url) {
            item = FileItem::fileItemWithURLString(spec.address, spec.title, ui.get());
        } else {
            item = FileItem::insertInManagedObjectContext(ui.get());
            item->setFullpath(QStringLiteral("/home/u/") + spec.name);
            item->setFolder(QStringLiteral("/home/u"));
            item->setFilename(spec.name);
            item->setUti(spec.uti);
        }
        // serial makes each item one second older than the one inserted before it at the same age,
        // so insertion order is also newest-first order and no two dates tie. The third item of a
        // test at ageDays 1 is dated 86400 + 2 seconds before now. The extra seconds stay far
        // below a day, so they never carry an item past one of another age.
        item->setModDate(clock.now().addSecs(-spec.ageDays * 86400 - serial++));
        // Tests for null, not for empty, so the default of ItemSpec leaves the attribute unset.
        if (!spec.bundleID.isNull()) {
            item->setBundleID(spec.bundleID);
        }
        item->setIsFavoriteValue(spec.favorite);
        item->setFlaggedValue(spec.flagged);
        if (!spec.sourceApplication.isNull()) {
            item->setSourceApplicationName(spec.sourceApplication);
        }
        return item;
    }

    // Returns once the save's completion has run, so a background context or the persistent store
    // can be asked right after it. The flag is atomic because the completion need not come on the
    // test's thread.
    void saveAll() {
        std::atomic<bool> saved{false};
        model->saveContextToPersistentStore(ui, [&] { saved = true; });
        ASSERT_TRUE(waitUntil([&] { return saved.load(); }));
    }

    void refresh() {
        bool done = false;
        manager->refreshWithCompletionBlock([&] { done = true; });
        // waitUntil keeps the main queue running while it waits; a blocking wait here would hold
        // up the very blocks that deliver the list.
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Names the listed items in list order, pages by address and files by file name. The file name
    // is not always the text a search or a sort goes by: after setSortFileName an item still
    // appears here under its old file name.
    QStringList listedNames() {
        QStringList names;
        for (FileItem* item : manager->filteredItems()) {
            names << (item->isURLItem() ? item->sourceURL() : item->filename());
        }
        return names;
    }

    // Runs one clean-up to its end (the save posts the refresh notification).
    void clean() {
        // The count is read before the clean-up starts. Read afterwards, it could already include
        // the notification that is waited for, and the wait would run into its time limit.
        const int before = refreshPosts.load();
        manager->cleanAllItems();
        ASSERT_TRUE(waitUntil([&] { return refreshPosts.load() > before; }));
    }

    // Reads the UI context, not the manager's list, so it shows what exists regardless of filters.
    // The sort is by character code: capitals come before small letters, as in ".../A" before
    // ".../a", and expected lists have to be written that way.
    QStringList storedNames() {
        QStringList names;
        for (FileItem* item : ui->fetchAs<FileItem>(FileItem::requestAll())) {
            names << (item->isURLItem() ? item->sourceURL() : item->filename());
        }
        names.sort();
        return names;
    }

    // Declared ahead of the model and the manager, so it is destroyed after them and the data
    // folder is there for as long as they are.
    test::TempHome home;
    test::FakeClock clock;
    std::unique_ptr<ZMDataModel> model;
    ZMDataModel::ContextPtr ui;
    std::shared_ptr<FakeFavicons> favicons = std::make_shared<FakeFavicons>();
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    // Filled by scheduleOnMain: the delay asked for and the block, in the order they were
    // scheduled.
    std::vector<std::pair<std::chrono::milliseconds, QBItemsManager::Block>> scheduled;
    // Guards pathTests, which a clean-up fills from its own thread. The other settings of the path
    // test are read there without a lock, so a test sets them before the clean-up begins.
    std::mutex pathMutex;
    QStringList pathTests;
    QSet<QString> rejectedPaths;
    bool checkFilesWhenForced = false;
    std::shared_ptr<Gate> pathGate;
    QSet<QString> runningApps;
    bool scriptable = false;
    QStringList scripts;
    std::unique_ptr<QBItemsManager> manager;
    // Atomic because the poster's thread raises it. Tests compare it with an earlier reading and
    // do not expect an exact number, since one action may post more than once.
    std::atomic<int> refreshPosts{0};
    platform::ObserverToken refreshToken;
    // Runs on through a whole test, also when the test makes a new model part-way.
    int serial = 0;
};

// The defaults are one object for the whole process, not one per manager. A value written for one
// case is still there in the next, so tables of cases write what they depend on each time.
platform::UserDefaults& settings() {
    return platform::UserDefaults::standard();
}

// ---- list query ------------------------------------------------------------------------------------

TEST_F(ItemsManagerTest, SortsByDateOrByName) {
    // The dates give C, a, b. The names give a, b, C only if case is ignored: by character code
    // "C" would come first.
    insert({.name = QStringLiteral("b.txt"), .ageDays = 2});
    insert({.name = QStringLiteral("C.txt"), .ageDays = 0});
    insert({.name = QStringLiteral("a.txt"), .ageDays = 1});
    const std::vector<std::pair<int, QStringList>> cases{
        {QBItemsManager::SortByDate, {"C.txt", "a.txt", "b.txt"}},
        {QBItemsManager::SortByName, {"a.txt", "b.txt", "C.txt"}},
    };
    for (const auto& [sortType, expected] : cases) {
        manager->setSortType(sortType);
        // A new sort type is followed by a refresh, since the order is checked on the list that
        // the refresh delivers.
        refresh();
        EXPECT_EQ(listedNames(), expected) << sortType;
        EXPECT_EQ(manager->totalFilteredCount(), 3u);
    }
}

// Type 0 stands for files, 1 for web pages and 2 for both. The 7 shows that a number without a
// meaning also lists both instead of nothing.
TEST_F(ItemsManagerTest, ItemTypeKeepsFilesPagesOrAll) {
    insert({.name = QStringLiteral("doc.txt")});
    insert({.url = true, .address = QStringLiteral("https://a.example/"), .title = QStringLiteral("A")});
    const std::vector<std::pair<int, QStringList>> cases{
        {0, {"doc.txt"}},
        {1, {"https://a.example/"}},
        {2, {"doc.txt", "https://a.example/"}},
        {7, {"doc.txt", "https://a.example/"}},
    };
    for (const auto& [type, expected] : cases) {
        manager->setItemTypeFilter(type);
        refresh();
        QStringList names = listedNames();
        // The order is not the subject here, so the names are sorted before the comparison.
        names.sort();
        EXPECT_EQ(names, expected) << type;
    }
}

TEST_F(ItemsManagerTest, FoldersAndApplicationsFollowTheirSettingsOnlyWithoutAFilter) {
    insert({.name = QStringLiteral("doc.txt")});
    FileItem* folder = insert({.name = QStringLiteral("Folder"), .uti = TypeIdentifiers::kFolder});
    FileItem* app = insert({.name = QStringLiteral("App"), .uti = TypeIdentifiers::kApplicationBundle});
    // expected is in the order of a plain sort, which puts the capitals of "App" and "Folder"
    // before "doc.txt".
    struct Case {
        bool showFolders;
        bool showApps;
        bool withFilter;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {false, false, false, {"doc.txt"}},
        {true, false, false, {"Folder", "doc.txt"}},
        {false, true, false, {"App", "doc.txt"}},
        {true, true, false, {"App", "Folder", "doc.txt"}},
        // A filter lists its members, folders and applications included, whatever the settings.
        {false, false, true, {"App", "Folder"}},
    };
    Filter* filter = Filter::insertInManagedObjectContext(ui.get());
    // The document is deliberately left out of the filter. In the filtered case it has to vanish
    // while the two items that the settings hide appear.
    folder->addFiltersObject(filter);
    app->addFiltersObject(filter);
    for (const Case& c : cases) {
        // Both settings are written for each case, so no case inherits what the previous one left
        // in the shared defaults.
        settings().setValue(QString(kShowFoldersKey.name), c.showFolders);
        settings().setValue(QString(kShowAppsKey.name), c.showApps);
        manager->setFilter(c.withFilter ? filter : nullptr);
        refresh();
        QStringList names = listedNames();
        names.sort();
        EXPECT_EQ(names, c.expected) << c.showFolders << c.showApps << c.withFilter;
    }
}

TEST_F(ItemsManagerTest, SearchMatchesNamesAnyCaseTitlesAndAddressesAsWrittenIgnoringAccents) {
    // The typed text is lowered before matching. "Report" becomes "report", which finds
    // "Report.pdf" by its name in any case, but finds an address only where it is written in small
    // letters: ".../report" matches and ".../REPORT" does not. Accents are ignored in names,
    // titles and addresses alike.
    insert({.name = QStringLiteral("Report.pdf")});
    insert({.name = QStringLiteral("Café Menu.txt")});
    insert({.url = true,
            .address = QStringLiteral("https://q3.example/"),
            .title = QStringLiteral("Report Q3")});
    insert({.url = true,
            .address = QStringLiteral("https://x.example/REPORT"),
            .title = QStringLiteral("Other")});
    insert({.url = true,
            .address = QStringLiteral("https://y.example/report"),
            .title = QStringLiteral("Else")});
    insert({.url = true, .address = QStringLiteral("https://z.example/crème"), .title = QStringLiteral("Z")});
    FileItem* titled = insert({.url = true,
                               .address = QStringLiteral("https://t.example/"),
                               .title = QStringLiteral("Naïve Title")});
    titled->setSortFileName(QStringLiteral("zz"));  // only the title can match
    // The first case also lists the page titled "Report Q3". Its title keeps the capital R and
    // cannot match "report", so that page is found by its sort name. The page with the sort name
    // "zz" has no such second way, which is why the title rule is tested on it.
    const std::vector<std::pair<QString, QStringList>> cases{
        {QStringLiteral("Report"), {"Report.pdf", "https://q3.example/", "https://y.example/report"}},
        {QStringLiteral("CAFE"), {"Café Menu.txt"}},
        {QStringLiteral("creme"), {"https://z.example/crème"}},
        // The title keeps its case: the lowered text finds only lower-case title letters.
        {QStringLiteral("Naive"), {}},
        {QStringLiteral("aive title"), {}},
        {QStringLiteral("aive"), {"https://t.example/"}},
        {QString(),
         {"Café Menu.txt", "Report.pdf", "https://q3.example/", "https://t.example/",
          "https://x.example/REPORT", "https://y.example/report", "https://z.example/crème"}},
    };
    refresh();
    for (const auto& [text, expected] : cases) {
        // The flag belongs to one case. The completion runs when the filtered list is in place, so
        // names and count are read after it.
        bool done = false;
        manager->setTextFilter(text, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // The manager hands back the lowered text, not the text as typed.
        EXPECT_EQ(manager->textFilter(), text.toLower());
        QStringList names = listedNames();
        names.sort();
        EXPECT_EQ(names, expected) << text.toStdString();
        EXPECT_EQ(manager->totalFilteredCount(), static_cast<unsigned>(expected.size()));
    }
}

// Texts beyond Latin-1 (and typed texts beyond it) are found like any other, also beside items whose
// texts are all Latin-1.
TEST_F(ItemsManagerTest, SearchFindsTextsBeyondLatin1AndLatin1TextsBesideThem) {
    // The letter ß still lies within Latin-1 while Ω and 東京 lie beyond it, so one list mixes both
    // kinds of text.
    insert({.name = QStringLiteral("Straße.txt")});
    insert({.name = QStringLiteral("Ωmega.txt")});
    insert({.url = true,
            .address = QStringLiteral("https://tokyo.example/"),
            .title = QStringLiteral("東京 guide")});
    // Its title is the Latin-1 word that the page above contains next to its Japanese characters.
    // A search for "guide" has to return both, whichever way their texts are held.
    insert(
        {.url = true, .address = QStringLiteral("https://plain.example/"), .title = QStringLiteral("guide")});
    // "京 g" crosses from a wide character into plain letters within one match, and "ΩMEGA" needs
    // lowering beyond ASCII. The last text starts like a stored title but runs two characters past
    // its end, so a comparison has to stop at the end of the title and report no match.
    const std::vector<std::pair<QString, QStringList>> cases{
        {QStringLiteral("東京"), {"https://tokyo.example/"}},
        {QStringLiteral("京 g"), {"https://tokyo.example/"}},
        {QStringLiteral("guide"), {"https://plain.example/", "https://tokyo.example/"}},
        {QStringLiteral("ΩMEGA"), {"Ωmega.txt"}},
        {QStringLiteral("ße"), {"Straße.txt"}},
        {QStringLiteral("straße"), {"Straße.txt"}},
        {QStringLiteral(".txt"), {"Straße.txt", "Ωmega.txt"}},
        {QStringLiteral("東京 guide x"), {}},
    };
    refresh();
    for (const auto& [text, expected] : cases) {
        bool done = false;
        manager->setTextFilter(text, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        QStringList names = listedNames();
        names.sort();
        EXPECT_EQ(names, expected) << text.toStdString();
    }
}

// The search reuses what it read of an item at the last refresh; every way an item changes between
// two refreshes must still reach it.
TEST_F(ItemsManagerTest, TheSearchSeesChangesMadeBetweenRefreshes) {
    FileItem* renamed = insert({.name = QStringLiteral("draft.txt")});
    FileItem* retitled = insert(
        {.url = true, .address = QStringLiteral("https://r.example/"), .title = QStringLiteral("old title")});
    FileItem* elsewhere = insert({.name = QStringLiteral("plan.txt")});
    FileItem* doomed = insert({.name = QStringLiteral("gone.txt")});
    // The background block below looks an item up by its ID, so the items have to be in the store
    // first.
    saveAll();
    const auto search = [&](const QString& text) {
        bool done = false;
        manager->setTextFilter(text, [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        QStringList names = listedNames();
        names.sort();
        return names;
    };
    refresh();
    // Searching once before anything changes makes sure that the old texts have been read. The
    // later searches then show whether those readings were replaced.
    ASSERT_EQ(search(QStringLiteral("draft")), QStringList{"draft.txt"});

    // Changed on the UI context itself, no save in between.
    renamed->setSortFileName(QStringLiteral("final.txt"));
    // A page's title is a different attribute from the sort name changed above, so both sources of
    // search text are covered.
    retitled->setUrlTitle(QStringLiteral("new title"));
    // Changed on a background context and saved, so merged into the UI context.
    const platform::ManagedObjectID elsewhereID = elsewhere->ManagedObject::objectID();
    std::atomic<bool> saved{false};
    // The block captures locals by reference, which holds because the test waits for the save
    // below before it goes on.
    model->performBlock([&](ZMDataModel* m, ManagedObjectContext* context) {
        auto* item = dynamic_cast<FileItem*>(context->existingObjectWithID(elsewhereID));
        ASSERT_NE(item, nullptr);
        item->setSortFileName(QStringLiteral("budget.txt"));
        m->saveContextToPersistentStore(m->childContext(), [&] { saved = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return saved.load(); }));
    // Deleted, and a new item in its place.
    ui->deleteObject(doomed);
    // The new name contains the deleted one's "gone", so one search can show both that the new
    // item was read and that the deleted one was dropped.
    insert({.name = QStringLiteral("gone-again.txt")});
    // The refresh brings the search entries up to date, so it comes after the last change and
    // before the first search that expects it.
    refresh();

    EXPECT_EQ(search(QStringLiteral("draft")), QStringList{});
    // The item is found by its new sort name but shown as "draft.txt", because its file name was
    // never changed. For the same reason "plan" finds nothing further down although a file is
    // still called "plan.txt".
    EXPECT_EQ(search(QStringLiteral("final")), QStringList{"draft.txt"});
    EXPECT_EQ(search(QStringLiteral("new title")), QStringList{"https://r.example/"});
    EXPECT_EQ(search(QStringLiteral("budget")), QStringList{"plan.txt"});
    EXPECT_EQ(search(QStringLiteral("plan")), QStringList{});
    EXPECT_EQ(search(QStringLiteral("gone")), QStringList{"gone-again.txt"});
}

// The search entries are prepared off the main thread after the list is shown: a search typed before
// they are in place waits for them, a refresh made while searching lists only the matches, and an
// item renamed (unsaved) while they are prepared is found by its new name after the next refresh.
TEST_F(ItemsManagerTest, TheSearchWaitsForEntriesPreparedWithTheRefresh) {
    // With 2000 items the entries take long enough to prepare that a search typed right after the
    // refresh has a good chance of arriving before they are ready.
    std::vector<FileItem*> many;
    for (int i = 0; i < 2000; ++i) {
        many.push_back(insert({.name = QStringLiteral("note-%1.txt").arg(i)}));
    }
    saveAll();
    const auto search = [&](const QString& text) {
        bool done = false;
        manager->setTextFilter(text, [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return manager->totalFilteredCount();
    };

    // Typed at once after the list is shown.
    refresh();
    // The full count is there as soon as the refresh completes; the list does not wait for the
    // entries.
    EXPECT_EQ(manager->totalFilteredCount(), 2000u);
    EXPECT_EQ(search(QStringLiteral("note-19")), 111u);  // note-19, note-190..199, note-1900..1999
    ASSERT_TRUE(waitUntil([&] { return manager->searchEntriesReady(); }));

    // Refreshed while the search is on: the list comes with the entries, matches only.
    insert({.name = QStringLiteral("note-19-new.txt")});
    refresh();
    // The 111 earlier matches and the new item. It was never saved, so the refresh also covers
    // what exists only on the UI context.
    EXPECT_EQ(manager->totalFilteredCount(), 112u);
    EXPECT_TRUE(manager->searchEntriesReady());

    // Renamed on the UI context, unsaved, right after a refresh handed the entries off.
    EXPECT_EQ(search(QString()), 2001u);
    // Without a search text the refresh delivers the list first and prepares the entries behind
    // it, which leaves time for the two renames below.
    refresh();
    // One item near the front of the list and one far down. The renames may thus fall after the
    // entry of one was read and before that of the other, and both have to come out right.
    many[5]->setSortFileName(QStringLiteral("renamed-five"));
    many[1500]->setSortFileName(QStringLiteral("renamed-1500"));
    ASSERT_TRUE(waitUntil([&] { return manager->searchEntriesReady(); }));
    // The wait above ends the preparation that the renames ran into. This second refresh is the
    // one after which the new names count.
    refresh();
    EXPECT_EQ(search(QStringLiteral("renamed")), 2u);
    // The ".txt" keeps note-50 to note-59 and the longer numbers out of the match; "note-5" alone
    // would still find those.
    EXPECT_EQ(search(QStringLiteral("note-5.txt")), 0u);
    EXPECT_EQ(search(QStringLiteral("note-1500")), 0u);
}

// Deleted items taken out of the list without a fetch: the list, its count and a search over it keep
// every other item in its place and none of the deleted, whether the search entries were in place or
// still being read when they went, or a fetch of the list was under way.
enum class RemovedWhen { EntriesInPlace, EntriesBeingRead, DuringAFetch };
// One timing of the deletion. The three runs share the body of the test and their expected result,
// and differ in what the manager is doing when the items go.
struct RemovalCase {
    const char* name;
    RemovedWhen when;
};

class ItemsManagerRemovalTest : public ItemsManagerTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(ItemsManagerRemovalTest, DeletedItemsLeaveTheListAndTheSearch) {
    // The pointers are kept so that items can be deleted by their number later on.
    std::vector<FileItem*> many;
    for (int i = 0; i < 2000; ++i) {
        many.push_back(insert({.name = QStringLiteral("note-%1.txt").arg(i)}));
    }
    saveAll();
    refresh();
    // In the EntriesBeingRead case nothing is awaited, so the deletion follows the refresh
    // directly while the entries may still be under way.
    if (GetParam().when == RemovedWhen::EntriesInPlace) {
        ASSERT_TRUE(waitUntil([&] { return manager->searchEntriesReady(); }));
    }
    // Set by the completion of the extra refresh, which only the DuringAFetch case asks for.
    bool fetched = false;
    if (GetParam().when == RemovedWhen::DuringAFetch) {
        // Its IDs are read on the list's context before the deletions, so it finds every item.
        manager->refreshWithCompletionBlock([&] { fetched = true; });
    }
    std::vector<FileItem*> deleted;
    // Every second item, so that gaps run through the whole list. 1000 items go and the 1000 with
    // even numbers stay.
    for (int i = 1; i < 2000; i += 2) {
        deleted.push_back(many[static_cast<size_t>(i)]);
    }
    bool done = false;
    // The deletion and the call that takes the items out of the list share one block. Nothing else
    // on the main queue can then run in between and meet a list that still holds deleted objects.
    model->performBlockOnUI([&](ZMDataModel*, ManagedObjectContext*) {
        for (FileItem* item : deleted) {
            ui->deleteObject(item);
        }
        manager->removeDeletedItems(deleted, [&] { done = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The removal's completion comes no earlier than that of the fetch already under way.
    // Otherwise the fetch, which had read the IDs before the deletion, could bring the deleted
    // items back after the removal had reported its end.
    EXPECT_EQ(fetched, GetParam().when == RemovedWhen::DuringAFetch);
    QStringList expected;
    // Items were inserted newest first, so the rising even numbers are also the expected list
    // order. The comparison below is made without sorting.
    for (int i = 0; i < 2000; i += 2) {
        expected << QStringLiteral("note-%1.txt").arg(i);
    }
    EXPECT_EQ(listedNames(), expected);
    EXPECT_EQ(manager->totalFilteredCount(), 1000u);

    done = false;
    manager->setTextFilter(QStringLiteral("note-19"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    QStringList found = listedNames();
    // Five from the range 190 to 199 and fifty from 1900 to 1999. note-19 itself has an odd number
    // and is gone.
    EXPECT_EQ(found.size(), 55);  // the even ones of note-190..199 and note-1900..1999
    for (const QString& name : found) {
        // mid(5) cuts off "note-" and section() takes what stands before the dot, so
        // "note-1904.txt" gives 1904, whose remainder is 0.
        EXPECT_EQ(name.mid(5).section(QLatin1Char('.'), 0, 0).toInt() % 2, 0) << name.toStdString();
    }
}

// Each timing runs as a test of its own with a fresh fixture, so a failure names the timing and
// leaves the others unaffected.
INSTANTIATE_TEST_SUITE_P(Removal, ItemsManagerRemovalTest,
                         ::testing::Values(RemovalCase{"EntriesInPlace", RemovedWhen::EntriesInPlace},
                                           RemovalCase{"EntriesBeingRead", RemovedWhen::EntriesBeingRead},
                                           RemovalCase{"DuringAFetch", RemovedWhen::DuringAFetch}),
                         test::CaseNameOf());

// A search typed while a refresh's entries are read shows at once the matches the known entries hold,
// in the list's order, and never an entry out of date (an item renamed since matches by its new name
// only); the whole list follows with the new items.
TEST_F(ItemsManagerTest, ASearchWhileEntriesAreReadShowsTheKnownMatchesFirst) {
    std::vector<FileItem*> many;
    for (int i = 0; i < 2000; ++i) {
        many.push_back(insert({.name = QStringLiteral("note-%1.txt").arg(i)}));
    }
    saveAll();
    refresh();
    // The first entries have to be complete, because they are the known ones that the provisional
    // result is drawn from.
    ASSERT_TRUE(waitUntil([&] { return manager->searchEntriesReady(); }));

    // One item loses its match and another gains one, both without a save. The number of matches
    // stays 111 but the members differ, so an outdated entry cannot hide behind a correct count.
    many[19]->setSortFileName(QStringLiteral("renamed-nineteen"));
    many[5]->setSortFileName(QStringLiteral("note-19-five"));
    // The new items keep the next preparation busy long enough to type a search during it. They
    // are dated after the first 2000, so they stand behind them in the list.
    for (int i = 0; i < 3000; ++i) {
        insert({.name = QStringLiteral("note-19-new-%1.txt").arg(i)});
    }
    refresh();
    // If the entries were already there, the rest of the test would not exercise the provisional
    // result at all, so it stops here.
    ASSERT_FALSE(manager->searchEntriesReady());
    std::vector<FileItem*> provisional;
    bool done = false;
    // The third argument is called when the provisional matches are shown, and the second when the
    // whole list is. The vector is copied inside the callback because filteredItems() has moved on
    // to the whole list by the time the test checks it.
    manager->setTextFilter(
        QStringLiteral("note-19"), [&] { done = true; }, [&] { provisional = manager->filteredItems(); });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const std::vector<FileItem*> whole = manager->filteredItems();
    // The 111 numbered matches less note-19 leave 110; the renamed note-5 adds one and the new
    // files 3000.
    EXPECT_EQ(whole.size(), 110u + 1u + 3000u);

    // Every unchanged match known before is there at once; nothing the whole list lacks, in its order.
    for (int i : {190, 199, 1900, 1999}) {
        EXPECT_NE(std::find(provisional.begin(), provisional.end(), many[static_cast<size_t>(i)]),
                  provisional.end())
            << i;
    }
    // A lower bound, because the item renamed into a match may be among the provisional ones or
    // may follow with the whole list.
    EXPECT_GE(provisional.size(), 110u);
    // Its old entry held a match. Finding it here would mean that the entry was used after the
    // rename.
    EXPECT_EQ(std::find(provisional.begin(), provisional.end(), many[19]), provisional.end());
    // Walks both lists once to prove that one follows the order of the other. next never moves
    // back, so a provisional item that stands earlier in the whole list than its predecessor is
    // not found and the assertion fails.
    auto next = whole.begin();
    for (FileItem* item : provisional) {
        next = std::find(next, whole.end(), item);
        ASSERT_NE(next, whole.end()) << "not in the whole list, or out of its order";
    }
}

// Refreshes asked for while the list's items are fetched: each completion runs, in the order asked,
// once the list holds every item inserted before its refresh was asked for, newest first.
TEST_F(ItemsManagerTest, EachRefreshAskedForDuringAFetchEndsWithWhatCameBeforeIt) {
    // A day older than the items inserted later, so those head the list although they come in
    // after 3000 others. The number also keeps the fetch busy for a while.
    for (int i = 0; i < 3000; ++i) {
        insert({.name = QStringLiteral("old-%1.txt").arg(i), .ageDays = 1});
    }
    saveAll();
    std::vector<QStringList> seen;
    // Notes the state of the list at the moment a completion runs: its first two names and then
    // its size as text, for example "new-1.txt", "new-2.txt", "3002". Checking after the wait
    // would show the final list three times.
    const auto record = [&] {
        const QStringList names = listedNames();
        seen.push_back(names.mid(0, 2));
        seen.back() << QString::number(names.size());
    };
    manager->refreshWithCompletionBlock(record);
    // Queued behind the first refresh's start, so they come while its fetch runs.
    for (const char* name : {"new-1.txt", "new-2.txt"}) {
        // name is captured by value because the loop has ended when the block runs. The rest is
        // captured by reference and stays valid, since the test waits for all three completions
        // before it returns.
        platform::DispatchQueue::main().async([&, name] {
            insert({.name = QString::fromLatin1(name)});
            manager->refreshWithCompletionBlock(record);
        });
    }
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    // Lower bounds for the first two completions: a refresh promises what was inserted before it
    // was asked for, but may already hold what came later. Only the last one has an exact size,
    // 3000 + 2.
    EXPECT_GE(seen[0].back().toInt(), 3000);
    EXPECT_EQ(seen[1].front(), QStringLiteral("new-1.txt")) << seen[1].join(u',').toStdString();
    EXPECT_GE(seen[1].back().toInt(), 3001) << seen[1].join(u',').toStdString();
    // Each insert is dated a second before the previous one.
    EXPECT_EQ(seen[2], (QStringList{"new-1.txt", "new-2.txt", "3002"})) << seen[2].join(u',').toStdString();
}

TEST_F(ItemsManagerTest, PerApplicationModeKeepsRelevantItems) {
    // Each item stands for one reason to be relevant to an application: a file it opens, a folder
    // it opens, a page whose scheme it handles, a file: page judged like a file, or having been
    // used under that application's ID.
    insert({.name = QStringLiteral("notes.txt")});
    insert({.name = QStringLiteral("photo.png")});
    insert({.name = QStringLiteral("photo2.png"), .bundleID = QStringLiteral("browser.desktop")});
    insert({.name = QStringLiteral("Dir"), .uti = TypeIdentifiers::kFolder});
    insert({.url = true, .address = QStringLiteral("https://a.example/"), .title = QStringLiteral("A")});
    insert({.url = true, .address = QStringLiteral("https://a2.example/"), .title = QStringLiteral("A2")});
    insert({.url = true, .address = QStringLiteral("http://b.example/"), .title = QStringLiteral("B")});
    insert({.url = true, .address = QStringLiteral("mailto:x@example.org"), .title = QStringLiteral("M")});
    insert({.url = true, .address = QStringLiteral("file:///home/u/page.txt"), .title = QStringLiteral("F")});
    insert({.url = true,
            .address = QStringLiteral("ftp://c.example/"),
            .title = QStringLiteral("C"),
            .bundleID = QStringLiteral("mail")});
    // With the setting off "Dir" would be missing from the list itself, and the editor's
    // acceptance of folders would go untested.
    settings().setValue(QString(kShowFoldersKey.name), true);
    struct Case {
        QString bundleID;
        int itemType;
        QStringList expected;
        int schemeLookups;  // one per scheme and run, however many pages use it
    };
    // The pages use five schemes. The file: page is judged by its path and costs no lookup, and
    // the two https pages share one, so the first two cases ask four times: https, http, mailto
    // and ftp. For "mail" the ftp page already belongs through its stored ID, which leaves three.
    // With files alone nothing is asked.
    const std::vector<Case> cases{
        {QStringLiteral("editor"), 2, {"Dir", "file:///home/u/page.txt", "notes.txt"}, 4},
        {QStringLiteral("browser"), 1, {"http://b.example/", "https://a.example/", "https://a2.example/"}, 4},
        {QStringLiteral("browser"), 0, {"photo2.png"}, 0},
        {QStringLiteral("mail"), 2, {"ftp://c.example/", "mailto:x@example.org"}, 3},
        // Unknown to the desktop: only what was used while it owned the panel.
        {QStringLiteral("browser.desktop"), 0, {"photo2.png"}, 0},
    };
    for (const Case& c : cases) {
        manager->setAppBundleID(c.bundleID);
        manager->setItemTypeFilter(c.itemType);
        // Reset after the setters and right before the refresh, so the count holds the lookups of
        // this case's run and of none before it.
        applications->schemeLookups = 0;
        refresh();
        QStringList names = listedNames();
        names.sort();
        EXPECT_EQ(names, c.expected) << c.bundleID.toStdString() << c.itemType;
        EXPECT_EQ(applications->schemeLookups.load(), c.schemeLookups) << c.bundleID.toStdString();
    }
    // Without an application ID no item counts as relevant, so the result is empty and not the
    // unfiltered list.
    EXPECT_TRUE(manager->processItems(manager->filteredItems(), QString()).empty());
}

TEST_F(ItemsManagerTest, OnlyTheNewestPerApplicationRunDelivers) {
    insert({.url = true, .address = QStringLiteral("https://a.example/"), .title = QStringLiteral("A")});
    insert({.url = true, .address = QStringLiteral("mailto:x@example.org"), .title = QStringLiteral("M")});
    refresh();
    // The gate is in place before an application is chosen, so the first lookup of the first run
    // is already held.
    auto gate = std::make_shared<Gate>();
    applications->gate = gate;
    manager->setAppBundleID(QStringLiteral("browser"));
    bool firstRan = false;
    bool secondRan = false;
    manager->refreshWithCompletionBlock([&] { firstRan = true; });
    // The first run is held while it asks about the first scheme.
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    manager->setAppBundleID(QStringLiteral("mail"));
    manager->refreshWithCompletionBlock([&] { secondRan = true; });
    // Both runs have to be registered before the gate opens. If the first were released earlier,
    // it would still be the newest and would rightly deliver.
    ASSERT_TRUE(waitUntil([&] { return manager->bgCompletionsInitiated() == 2; }));
    // The gate stays open, so it lets through the remaining lookups of the first run and those of
    // the second.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return secondRan; }));
    // Anything the first run could still queue has gone through the child and the main queue.
    std::atomic<bool> drained{false};
    // A block on the child and from there one on the UI queue take the same route as a late
    // delivery would, behind anything already queued. After them a completion that has not run
    // will not run any more.
    model->performBlock([&](ZMDataModel* m, ManagedObjectContext*) {
        m->performBlockOnUI([&](ZMDataModel*, ManagedObjectContext*) { drained = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return drained.load(); }));
    // An overtaken run drops its completion instead of calling it late, so a caller cannot rely on
    // every completion being called once application runs overlap.
    EXPECT_FALSE(firstRan);
    EXPECT_EQ(listedNames(), QStringList{"mailto:x@example.org"});
}

TEST_F(ItemsManagerTest, SelectionFollowsIndexesUnlessFrozen) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        insert({.name = QString::fromLatin1(name)});
    }
    // Sorting by name ties the indexes to the letters: 0 is a.txt and 3 is d.txt.
    manager->setSortType(QBItemsManager::SortByName);
    refresh();
    auto names = [](const std::vector<FileItem*>& items) {
        QStringList out;
        for (FileItem* item : items) {
            out << item->filename();
        }
        return out;
    };
    // One action and what holds after it. The steps build on one another, so their order is part
    // of the test. Besides the three actions named here, "cache" reads the selected indexes back,
    // which makes the manager remember them.
    struct Step {
        const char* action;  // "note", "freeze", "unfreeze"
        // For "note" the indexes passed in, for "cache" the indexes expected back. Freezing and
        // unfreezing do not use them.
        IndexSet indexes;
        // The expected answer of noteSelectionChangeTo. The other actions do not look at it.
        bool answer;
        QStringList selected;
    };
    // Freezes nest: after two of them one release is not enough, and the note of index 3 in
    // between is answered with true but leaves b and c selected. What was noted while frozen is
    // not applied on release either; the selection moves to d.txt only when index 3 is noted
    // again.
    const std::vector<Step> steps{
        {"note", {1, 2}, true, {"b.txt", "c.txt"}},
        {"cache", {1, 2}, true, {"b.txt", "c.txt"}},
        // Equal to the cached indexes: no change.
        {"note", {1, 2}, false, {"b.txt", "c.txt"}},
        {"freeze", {}, true, {"b.txt", "c.txt"}},
        {"freeze", {}, true, {"b.txt", "c.txt"}},
        {"note", {0}, true, {"b.txt", "c.txt"}},
        {"unfreeze", {}, true, {"b.txt", "c.txt"}},
        {"note", {3}, true, {"b.txt", "c.txt"}},  // still frozen once
        {"unfreeze", {}, true, {"b.txt", "c.txt"}},
        // Nothing cached since the last note: the same indexes count as a change.
        {"note", {3}, true, {"d.txt"}},
    };
    int n = 0;
    for (const Step& step : steps) {
        const QString action = QString::fromLatin1(step.action);
        if (action == QLatin1String("note")) {
            EXPECT_EQ(manager->noteSelectionChangeTo(step.indexes), step.answer) << n;
        } else if (action == QLatin1String("cache")) {
            EXPECT_EQ(manager->indexesOfSelectedItems(), step.indexes) << n;
        } else if (action == QLatin1String("freeze")) {
            manager->freezeSelectionChange();
        } else {
            manager->unfreezeSelectionChange();
        }
        EXPECT_EQ(names(manager->selectedItems()), step.selected) << n;
        ++n;
    }
    // A new list drops the cached indexes; items no longer listed are left out of them.
    EXPECT_EQ(manager->indexesOfSelectedItems(), IndexSet{3});
    bool done = false;
    // Of the four names only "a.txt" contains an "a", so the selected d.txt drops out of the list.
    manager->setTextFilter(QStringLiteral("a"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(manager->indexesOfSelectedItems(), IndexSet{});
}

TEST_F(ItemsManagerTest, IndexOperationsOverTheList) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        insert({.name = QString::fromLatin1(name)});
    }
    // The page takes part in the order by name and comes after the three files, at index 3.
    FileItem* page = insert({.url = true, .address = QStringLiteral("https://p.example/")});
    manager->setSortType(QBItemsManager::SortByName);
    refresh();
    ASSERT_EQ(manager->countOfItems(), 4);
    FileItem* b = manager->itemAtIndex(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->filename(), QStringLiteral("b.txt"));
    // An index equal to the count is one past the end and gives null instead of an exception.
    EXPECT_EQ(manager->itemAtIndex(4), nullptr);
    EXPECT_EQ(manager->indexOfItem(b), 1);
    // The item stands at index 1, outside the part of the list that the two extra arguments allow,
    // so it counts as not found.
    EXPECT_EQ(manager->indexOfItem(b, 2, 2), -1);
    EXPECT_EQ(manager->indexOfItem(page), 3);
    EXPECT_EQ(manager->itemsAtIndexes({0, 3}).size(), 2u);
    // A page has no path on disk, so its address stands in its place in the list of paths.
    EXPECT_EQ(manager->allFilteredPaths(),
              (QStringList{"/home/u/a.txt", "/home/u/b.txt", "/home/u/c.txt", "https://p.example/"}));
    EXPECT_EQ(manager->countOfURLItems(), 1u);
    EXPECT_EQ(manager->countOfFileItems(), 3u);
    // Off the main thread: the count still answers, the item lookup refuses.
    qsizetype count = -1;
    bool refused = false;
    // The exception is caught inside the thread because one that leaves a thread's function ends
    // the process. join() comes before the results are read, which makes the plain variables safe
    // to share.
    std::thread other([&] {
        count = manager->countOfItems();
        try {
            manager->itemAtIndex(0);
        } catch (const InternalInconsistency& error) {
            refused = error.description() == QLatin1String(QBItemsManager::kMainThreadOnlyMessage);
        }
    });
    other.join();
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(refused);
}

// ---- clean-up -----------------------------------------------------------------------------------------

TEST_F(ItemsManagerTest, CleanUpKeepsTheNewestAndEveryFavoriteOrFlaggedItem) {
    // One pair of limits and the store that must remain. The lists name samples from both sides of
    // a limit, and the count catches whatever they leave out.
    struct Case {
        const char* name;
        qint64 maximum;
        qint64 oldAge;
        int expectedCount;
        QStringList mustStay;
        QStringList mustGo;
    };
    // In the first case the newest 100 are the 90 new files, the 3 pages and fav-0 to fav-6.
    // Behind them lie 3 favorites, the flagged item and 50 plain files, so 154 - 50 = 104 stay.
    // The age limit of 7 days takes the 50 old files and the pages of 8 and 9 days, which gives
    // 154 - 52 = 102.
    const std::vector<Case> cases{
        // 154 items: past the newest 100 lie 3 favorites, the flagged item and 50 plain ones, which go.
        {"size limit",
         100,
         -1,
         104,
         {"fav-0", "fav-9", "flagged-old", "new-0", "new-89"},
         {"old-0", "old-49"}},
        // At the limit nothing is pushed out; one item past it, the oldest plain item goes.
        {"size limit of the store's size", 154, -1, 154, {"old-49", "https://older.example/"}, {}},
        {"size limit one below the store's size",
         153,
         -1,
         153,
         {"old-48", "fav-9", "flagged-old"},
         {"old-49"}},
        // "Old Age" 7: flagged old items and favorites stay, other old items go, web pages too.
        {"age limit",
         1000,
         7,
         102,
         {"fav-0", "new-0", "flagged-old", "https://recent.example/"},
         {"old-0", "https://old.example/"}},
        {"no age limit", 1000, -1, 154, {"old-39", "https://old.example/"}, {}},
        {"zero age is no limit", 1000, 0, 154, {"old-39"}, {}},
    };
    for (const Case& c : cases) {
        // The same order as in TearDown: queued blocks first, then the manager, then the model it
        // points to.
        drain();
        manager.reset();
        // The old model is let go before the new one is made. Assigning the new one directly would
        // have both alive for a moment on the same data folder.
        model = nullptr;
        makeModel();
        makeManager();
        for (int i = 0; i < 90; ++i) {
            insert({.name = QStringLiteral("new-%1").arg(i), .ageDays = 1});
        }
        for (int i = 0; i < 10; ++i) {
            insert({.name = QStringLiteral("fav-%1").arg(i), .ageDays = 30, .favorite = true});
        }
        // Older than everything else, and later inserts are older by seconds, so old-49 is the
        // very last item. It is therefore the one that goes when the limit is one below the
        // store's size.
        for (int i = 0; i < 50; ++i) {
            insert({.name = QStringLiteral("old-%1").arg(i), .ageDays = 40});
        }
        insert({.name = QStringLiteral("flagged-old"), .ageDays = 30, .flagged = true});
        insert({.ageDays = 2, .url = true, .address = QStringLiteral("https://recent.example/")});
        insert({.ageDays = 8, .url = true, .address = QStringLiteral("https://old.example/")});
        insert({.ageDays = 9, .url = true, .address = QStringLiteral("https://older.example/")});
        // The clean-up works on another context, which sees what has been saved.
        saveAll();
        settings().setValue(QString(kMaximumItemsKey.name), c.maximum);
        settings().setValue(QString(kOldAgeKey.name), c.oldAge);
        clean();
        const QStringList stored = storedNames();
        EXPECT_EQ(stored.size(), c.expectedCount) << c.name;
        for (const QString& name : c.mustStay) {
            EXPECT_TRUE(stored.contains(name)) << c.name << " lost " << name.toStdString();
        }
        for (const QString& name : c.mustGo) {
            EXPECT_FALSE(stored.contains(name)) << c.name << " kept " << name.toStdString();
        }
        // The run has already been marked as ended when its refresh notification is observed.
        EXPECT_FALSE(manager->isCleanRunning());
    }
}

TEST_F(ItemsManagerTest, CleanUpAsksThePathTestOfSurvivingFiles) {
    insert({.name = QStringLiteral("kept.txt")});
    insert({.name = QStringLiteral("excluded.txt")});
    insert({.name = QStringLiteral("fav.txt"), .favorite = true});
    insert({.name = QStringLiteral("sourced.txt"), .sourceApplication = QStringLiteral("Mail")});
    // Past the age limit set below. The flag saves it from the limit but not from the path test,
    // which it takes unforced like an ordinary file.
    insert({.name = QStringLiteral("flagged-old.txt"), .ageDays = 30, .flagged = true});
    insert({.url = true, .address = QStringLiteral("https://page.example/")});
    saveAll();
    settings().setValue(QString(kMaximumItemsKey.name), 100);
    settings().setValue(QString(kOldAgeKey.name), 7);
    // One path is rejected in a plain test and one in a forced test. The forced one goes too, so
    // being forced changes how the test is asked and does not overrule its answer.
    rejectedPaths = {QStringLiteral("/home/u/excluded.txt"), QStringLiteral("/home/u/sourced.txt")};
    clean();
    // The order in which files are tested is not part of the expectation, so a sorted copy is
    // compared.
    QStringList tests = pathTests;
    tests.sort();
    // Web pages never take the test; favorites and items with a source pass it forced.
    EXPECT_EQ(tests, (QStringList{"/home/u/excluded.txt|plain", "/home/u/fav.txt|forced",
                                  "/home/u/flagged-old.txt|plain", "/home/u/kept.txt|plain",
                                  "/home/u/sourced.txt|forced"}));
    EXPECT_EQ(storedNames(),
              (QStringList{"fav.txt", "flagged-old.txt", "https://page.example/", "kept.txt"}));
}

// The clean-up with the index processor's path test, asked item by item or for all the files at once.
class RealPathTestCleanUp : public ItemsManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RealPathTestCleanUp, KeepsWhatTheTrackingRulesKeep) {
    // Real folders on disk, because the processor's path test looks at the files themselves and
    // not at a list kept by the test.
    QTemporaryDir files;
    const QString watched = files.filePath(QStringLiteral("Watched"));
    const QString outside = files.filePath(QStringLiteral("Outside"));
    ASSERT_TRUE(QDir().mkpath(watched));
    ASSERT_TRUE(QDir().mkpath(outside));
    struct Case {
        QString path;
        bool exists;
        bool favorite;
        QString source;
        bool stays;
    };
    // Unforced files have to exist, lie in a watched folder, not be hidden and not have an
    // excluded ending. Favorites and items with a source pass from an unwatched folder because
    // they are tested as forced. The last two files were never written and their items stay all
    // the same, so a favorite is not dropped for a missing file.
    const std::vector<Case> cases{
        {watched + QStringLiteral("/kept.txt"), true, false, QString(), true},
        {watched + QStringLiteral("/debug.log"), true, false, QString(), false},  // excluded extension
        {watched + QStringLiteral("/.hidden.txt"), true, false, QString(), false},
        {watched + QStringLiteral("/gone.txt"), false, false, QString(), false},
        {outside + QStringLiteral("/other.txt"), true, false, QString(), false},  // not watched
        {outside + QStringLiteral("/fav.txt"), true, true, QString(), true},      // forced
        {outside + QStringLiteral("/mail.txt"), true, false, QStringLiteral("Mail"), true},
        // A favorite whose file is gone keeps its old path until the user removes it.
        {outside + QStringLiteral("/fav-gone.txt"), false, true, QString(), true},
        {watched + QStringLiteral("/fav-gone.txt"), false, true, QString(), true},
    };
    for (const Case& c : cases) {
        if (c.exists) {
            writeFile(c.path);
        }
        // Built by hand because insert() would place the item under /home/u, while these tests
        // need the real path.
        FileItem* item = FileItem::insertInManagedObjectContext(ui.get());
        item->setFullpath(c.path);
        item->setFilename(QFileInfo(c.path).fileName());
        item->setModDate(clock.now());
        item->setIsFavoriteValue(c.favorite);
        if (!c.source.isNull()) {
            item->setSourceApplicationName(c.source);
        }
    }
    // The rules are rows in the same store, so they are inserted before saveAll() and before the
    // clean-up reads them.
    model->insertSettingType(IndexSettingsTypeWatchedFolder, watched, ui.get());
    model->insertSettingType(IndexSettingsTypeExcludedExtension, QStringLiteral("log"), ui.get());
    saveAll();

    std::shared_ptr<QBIndexProcessor> processor = QBIndexProcessor::create(model.get());
    QBItemsManager::Services services;
    services.dataModel = model.get();
    services.observeApplication = false;
    // The lambdas hold the processor by shared pointer, which keeps it alive as long as the
    // manager that owns them.
    services.pathTest = [processor](const QString& path, const QBIndexSettings& rules,
                                    FileManager& fileManager, ManagedObjectContext* moc, bool forced) {
        return processor->pathPassesTests(path, rules, fileManager, moc, forced);
    };
    // pathTest is set in both runs and the parameter adds the test for many paths at once. Both
    // ways go through the same table and have to keep the same items.
    if (GetParam()) {
        services.pathsTest = [processor](const std::vector<QString>& paths, const std::vector<bool>& forced,
                                         const QBIndexSettings& rules) {
            return processor->pathsPassTests(paths, forced, rules);
        };
    }
    // Replaces the fixture's manager, whose path test is a fake. It is stored in the same member
    // because clean() works through that one.
    manager = std::make_unique<QBItemsManager>(std::move(services));
    // Far above the nine items, so the size limit removes nothing and the path test alone decides.
    settings().setValue(QString(kMaximumItemsKey.name), 100);
    clean();
    // Full paths are collected instead of using storedNames(), since "fav-gone.txt" occurs in both
    // folders and the names would not tell the two apart.
    QStringList stored;
    for (FileItem* item : ui->fetchAs<FileItem>(FileItem::requestAll())) {
        stored << item->fullpath();
    }
    for (const Case& c : cases) {
        EXPECT_EQ(stored.contains(c.path), c.stays) << c.path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(ItemByItemOrAllAtOnce, RealPathTestCleanUp, ::testing::Bool());

TEST_F(ItemsManagerTest, MovedFavoriteIsFollowedNotDeleted) {
    QTemporaryDir files;
    const QString folder = files.filePath(QStringLiteral("Projects"));
    const QString other = files.filePath(QStringLiteral("Archive"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(other));
    // Three ways for a file to leave its path: renamed within its folder, moved to another folder
    // with the move on record, and moved without any record.
    const QString renamedFrom = folder + QStringLiteral("/plan.txt");
    const QString movedFrom = folder + QStringLiteral("/budget.txt");
    // Moved with no move seen (it left the watched folders): kept at its old path.
    const QString leftFrom = folder + QStringLiteral("/notes.txt");
    for (const QString& path : {renamedFrom, movedFrom, leftFrom}) {
        writeFile(path);
    }
    for (const QString& path : {renamedFrom, movedFrom, leftFrom}) {
        FileItem* item = FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
        ASSERT_NE(item, nullptr);
        item->setIsFavoriteValue(true);
        // The bookmark is taken while the file is still at its old path, so it comes before the
        // renames below.
        item->ensureFavoriteBookmark();
    }
    saveAll();
    const QString renamedTo = folder + QStringLiteral("/plan-final.txt");
    const QString movedTo = other + QStringLiteral("/budget.txt");
    ASSERT_TRUE(QFile::rename(renamedFrom, renamedTo));
    ASSERT_TRUE(QFile::rename(movedFrom, movedTo));
    ASSERT_TRUE(QFile::rename(leftFrom, other + QStringLiteral("/notes.txt")));
    // Of the three changes only this one is put into the move map. The rename within the folder
    // has to be followed without it.
    platform::RecordedMoveMap::shared().recordMove(movedFrom, movedTo);
    // From here on a forced test fails at a path without a file, which is the case for all three
    // old paths. Items can then survive only by being followed or, as for notes.txt, by being kept
    // as favorites.
    checkFilesWhenForced = true;
    settings().setValue(QString(kMaximumItemsKey.name), 100);
    clean();
    QStringList paths;
    for (FileItem* item : ui->fetchAs<FileItem>(FileItem::requestAll())) {
        paths << item->fullpath();
        // Following a file changes the item's path and must not cost it its mark.
        EXPECT_TRUE(item->isFavoriteValue());
    }
    paths.sort();
    QStringList expected{renamedTo, movedTo, leftFrom};
    expected.sort();
    EXPECT_EQ(paths, expected);
    // The map is shared by the whole process, so the entry would otherwise reach later tests.
    platform::RecordedMoveMap::shared().clear();
}

TEST_F(ItemsManagerTest, CleanUpAskedForDuringARunRunsOnceMoreAMinuteLater) {
    insert({.name = QStringLiteral("a.txt")});
    saveAll();
    settings().setValue(QString(kMaximumItemsKey.name), 100);
    // Set before the clean-up starts, because the background block reads the pointer without a
    // lock.
    pathGate = std::make_shared<Gate>();
    const int before = refreshPosts.load();
    manager->cleanAllItems();
    // With one arrival at the gate the run is certain to be in progress, so the two calls below
    // really come during it.
    ASSERT_TRUE(waitUntil([&] { return pathGate->waiting() == 1; }));
    EXPECT_TRUE(manager->isCleanRunning());
    // Two requests during one run. They merge into a single pending one, which is why one
    // scheduled block is expected later and not two.
    manager->cleanAllItems();
    manager->cleanAllItems();
    EXPECT_TRUE(manager->isCleanPending());
    pathGate->open();
    ASSERT_TRUE(waitUntil([&] { return refreshPosts.load() > before; }));
    EXPECT_FALSE(manager->isCleanRunning());
    // The block was handed over when the run ended and has not been started: the one recorded path
    // test below still belongs to the first run.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, std::chrono::milliseconds(60000));
    {
        std::lock_guard lock(pathMutex);
        EXPECT_EQ(pathTests.size(), 1);
    }
    // The rerun: one more pass, and no further one after it.
    auto rerun = std::move(scheduled[0].second);
    scheduled.clear();
    const int beforeRerun = refreshPosts.load();
    rerun();
    ASSERT_TRUE(waitUntil([&] { return refreshPosts.load() > beforeRerun; }));
    {
        std::lock_guard lock(pathMutex);
        EXPECT_EQ(pathTests.size(), 2);
    }
    // The rerun consumes the pending request. Without that each run would ask for another a minute
    // later, for ever.
    EXPECT_TRUE(scheduled.empty());
    EXPECT_FALSE(manager->isCleanPending());
}

// New items as the index processor announces them after its save.
void postAddedItems(bool hasNewItems) {
    // Posted by the test itself, so no indexer runs and the moment of the announcement is under
    // the test's control.
    platform::NotificationCenter::defaultCenter().post(
        QString(QBIndexProcessor::kIndexerAddedItemsNotification), nullptr,
        {{QString(QBIndexProcessor::kHasNewItemsKey), hasNewItems}});
}

TEST_F(ItemsManagerTest, NewItemsPastTheLimitByItsMarginAreCutWhileRunning) {
    settings().setValue(QString(kMaximumItemsKey.name), 100);
    // Turns the age rule off, so what goes is decided by number alone.
    settings().setValue(QString(kOldAgeKey.name), 0);
    // A day older than the new files and a day's length younger than the favorites, so these are
    // the first the limit reaches.
    for (int i = 0; i < 100; ++i) {
        insert({.name = QStringLiteral("old-%1").arg(i), .ageDays = 1});
    }
    // Past the limit but kept whatever their number: they do not count toward the margin either.
    for (int i = 0; i < 20; ++i) {
        insert({.name = QStringLiteral("fav-%1").arg(i), .ageDays = 30, .favorite = true});
    }
    for (int i = 0; i < 10; ++i) {
        insert({.name = QStringLiteral("new-%1").arg(i)});
    }
    saveAll();
    // 110 items the limit may remove: within the limit of 100 and its margin of 10, nothing runs.
    postAddedItems(true);
    // Lets a clean-up that had been started by mistake get as far as it can before the test states
    // that there was none.
    drain();
    EXPECT_FALSE(manager->isCleanRunning());
    EXPECT_EQ(storedNames().size(), 130);
    {
        // The count of path tests is the stronger evidence: a clean-up that removed nothing would
        // still have asked about the files.
        std::lock_guard lock(pathMutex);
        EXPECT_TRUE(pathTests.isEmpty());
    }

    // The 111th item that the limit may remove, one more than the limit and its margin together.
    insert({.name = QStringLiteral("new-10")});
    saveAll();
    // A save without new items (updates only) asks nothing.
    postAddedItems(false);
    drain();
    // The 111 removable items and the 20 favorites are still there, although the store is now past
    // the margin.
    EXPECT_EQ(storedNames().size(), 131);

    const int before = refreshPosts.load();
    postAddedItems(true);
    ASSERT_TRUE(waitUntil([&] { return refreshPosts.load() > before; }));
    drain();
    // The 100 newest stay, and the favorites; the 11 oldest of the others go.
    const QStringList stored = storedNames();
    // Once started, the cut goes down to the limit itself and not just to the margin: 100
    // removable items and 20 favorites.
    EXPECT_EQ(stored.size(), 120);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_TRUE(stored.contains(QStringLiteral("new-%1").arg(i))) << i;
    }
    for (int i = 0; i < 100; ++i) {
        // The 11 new files take the first places, which leaves 100 - 11 = 89 for the old ones.
        // old-0 to old-88 stay, and old-89 to old-99 are the 11 that go.
        EXPECT_EQ(stored.contains(QStringLiteral("old-%1").arg(i)), i < 89) << i;
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(stored.contains(QStringLiteral("fav-%1").arg(i))) << i;
    }
}

TEST_F(ItemsManagerTest, AWebPageAddedPastTheLimitByItsMarginCutsTheOldest) {
    settings().setValue(QString(kMaximumItemsKey.name), 10);
    settings().setValue(QString(kOldAgeKey.name), 0);
    // Eleven items already exceed the limit of 10 but not its margin, so nothing is due until one
    // more arrives.
    for (int i = 0; i < 11; ++i) {
        insert({.name = QStringLiteral("old-%1").arg(i), .ageDays = 1});
    }
    saveAll();
    const int before = refreshPosts.load();
    // The item the add makes is the 12th: past the limit of 10 and its margin of 1.
    manager->addURLItem(QStringLiteral("https://new.example/"), QStringLiteral("New"));
    // The add and the clean-up that follows both post a refresh, so a raised count would not show
    // that the cut is done. The test drains and looks at the store until it is down to 10.
    ASSERT_TRUE(waitUntil([&] {
        drain();
        return storedNames().size() == 10;
    }));
    EXPECT_GT(refreshPosts.load(), before);
    const QStringList stored = storedNames();
    // The page is dated now and ranks first. Nine old files remain beside it, so the two oldest,
    // old-9 and old-10, are gone.
    EXPECT_TRUE(stored.contains(QStringLiteral("https://new.example/")));
    EXPECT_FALSE(stored.contains(QStringLiteral("old-9")));
    EXPECT_FALSE(stored.contains(QStringLiteral("old-10")));
}

TEST_F(ItemsManagerTest, ALargeCutIsSavedInSlices) {
    settings().setValue(QString(kMaximumItemsKey.name), 10);
    settings().setValue(QString(kOldAgeKey.name), 0);
    // Leaves two full slices and a rest of 7 to delete: with n deletions per save, 2n + 7 items go
    // in three saves of n, n and 7.
    const int count = 10 + 2 * static_cast<int>(RetentionCleaner::kDeletionsPerSave) + 7;
    for (int i = 0; i < count; ++i) {
        insert({.name = QStringLiteral("item-%1").arg(i)});
    }
    saveAll();
    // Saves still under way from the setup have to be over before the observer is added, or they
    // would count as slices.
    drain();
    // Each save of the clean-up's context reaches the UI context on its own.
    std::atomic<int> saves{0};
    const ZMDataModel::ContextPtr child = model->childContext();
    // The context is given as the sender, so saves of other contexts are not counted. Holding
    // child in a local keeps that address valid while the observer uses it.
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        QString(platform::kContextDidSaveNotification), child.get(), nullptr,
        [&](const platform::Notification&) { saves.fetch_add(1); });
    clean();
    drain();
    EXPECT_EQ(saves.load(), 3);
    const QStringList stored = storedNames();
    EXPECT_EQ(stored.size(), 10);
    // Items were inserted newest first, so the first ten are the ones within the limit.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(stored.contains(QStringLiteral("item-%1").arg(i))) << i;
    }
}

TEST_F(ItemsManagerTest, InactivityRuleCleansAboutOnceAnHourInTheBackground) {
    // One event of the application's life after the clock has moved on. cleans matters for "tick"
    // alone.
    struct Step {
        const char* action;  // "resign", "activate", "tick"
        qint64 advanceSeconds;
        bool cleans;
    };
    // After resigning, 3600 seconds are not enough and 3601 are, which starts a clean-up and sets
    // the count back to now. From there 3599 seconds pass without one and 3601 bring the next.
    // Becoming active ends the count, so even two hours later nothing runs.
    const std::vector<Step> steps{
        {"tick", 7200, false},                         // active: never
        {"resign", 0, false},  {"tick", 3600, false},  // exactly an hour is not more than an hour
        {"tick", 1, true},     {"tick", 3599, false},  // the hour counts again from the clean-up
        {"tick", 2, true},     {"activate", 0, false}, {"tick", 7200, false},
    };
    // A single file means a single path test per run, so the tests recorded in a step equal the
    // clean-ups it started.
    insert({.name = QStringLiteral("a.txt")});
    saveAll();
    settings().setValue(QString(kMaximumItemsKey.name), 100);
    int n = 0;
    for (const Step& step : steps) {
        clock.advance(step.advanceSeconds);
        const QString action = QString::fromLatin1(step.action);
        if (action == QLatin1String("resign")) {
            manager->applicationDidResignActive();
            EXPECT_EQ(manager->resignActiveTime(), clock.now());
        } else if (action == QLatin1String("activate")) {
            manager->applicationDidBecomeActive();
            // An invalid time is how the manager says that the application is active.
            EXPECT_FALSE(manager->resignActiveTime().isValid());
        } else {
            const int before = refreshPosts.load();
            const qsizetype runsBefore = pathTests.size();
            manager->timerTick();
            if (step.cleans) {
                ASSERT_TRUE(waitUntil([&] { return refreshPosts.load() > before; })) << n;
                // The clean-up moved the start of the count to the present, which is why the next
                // hour is measured from here and not from the moment of resigning.
                EXPECT_EQ(manager->resignActiveTime(), clock.now()) << n;
            }
            // For a step that must not clean, this gives a wrongly started run the time to leave
            // its path test on record.
            drain();
            // Each run tests the one stored file once.
            std::lock_guard lock(pathMutex);
            EXPECT_EQ(pathTests.size() - runsBefore, step.cleans ? 1 : 0) << n;
        }
        ++n;
    }
}

TEST_F(ItemsManagerTest, ActiveStateComesFromTheApplication) {
    QBItemsManager::Services services;
    services.dataModel = model.get();
    services.observeApplication = true;
    // A second manager beside the fixture's, which does not observe the application. It shares the
    // model and is gone before TearDown.
    QBItemsManager observing(services);
    // The test program has to run with a QGuiApplication. With a plain QCoreApplication the cast
    // gives null and the test ends here.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    struct Step {
        Qt::ApplicationState state;
        qint64 advanceSeconds;
        qint64 resignedSecondsAgo;  // -1: active
    };
    // Going from inactive to hidden 30 seconds later keeps the first moment, so the answer is 30
    // seconds ago. Becoming active clears it, and the next departure starts from zero.
    const std::vector<Step> steps{
        {Qt::ApplicationInactive, 0, 0},
        // Going further into the background keeps the moment it first left.
        {Qt::ApplicationHidden, 30, 30},
        {Qt::ApplicationActive, 10, -1},
        {Qt::ApplicationSuspended, 5, 0},
    };
    int n = 0;
    for (const Step& step : steps) {
        clock.advance(step.advanceSeconds);
        // Emits the signal without changing the real state. The result is read in the next
        // statement, so the manager has to have handled the signal within the emit.
        Q_EMIT app->applicationStateChanged(step.state);
        const QDateTime resigned = observing.resignActiveTime();
        if (step.resignedSecondsAgo < 0) {
            EXPECT_FALSE(resigned.isValid()) << n;
        } else {
            EXPECT_EQ(resigned, clock.now().addSecs(-step.resignedSecondsAgo)) << n;
        }
        ++n;
    }
}

TEST_F(ItemsManagerTest, RemoveAllItemsKeepsFavoritesAndFlagged) {
    struct Case {
        int plain;
        int favorites;
        int flagged;
    };
    // An empty store comes first: there is nothing to remove, yet the refresh is still posted. The
    // last case is large enough to show a limit on how many items one pass handles.
    for (const Case& c : std::vector<Case>{{0, 0, 0}, {5, 1, 1}, {250, 3, 120}}) {
        // removeAllItems() spares favorites and flagged items, so those of the previous case are
        // deleted here one by one.
        for (FileItem* item : ui->fetchAs<FileItem>(FileItem::requestAll())) {
            ui->deleteObject(item);
        }
        for (int i = 0; i < c.plain; ++i) {
            insert({.name = QStringLiteral("p%1").arg(i)});
        }
        for (int i = 0; i < c.favorites; ++i) {
            insert({.name = QStringLiteral("f%1").arg(i), .favorite = true});
        }
        for (int i = 0; i < c.flagged; ++i) {
            // The flagged items are web pages and the favorites are files, so both kinds have to
            // be spared.
            insert({.url = true, .address = QStringLiteral("https://f%1.example/").arg(i), .flagged = true});
        }
        saveAll();
        const int before = refreshPosts.load();
        manager->removeAllItems();
        // Checked without waiting: the UI context has lost the items when removeAllItems()
        // returns. Only the store and the notification follow later.
        EXPECT_EQ(static_cast<int>(storedNames().size()), c.favorites + c.flagged) << c.plain;
        ASSERT_TRUE(waitUntil([&] { return refreshPosts.load() > before; }));
        // Written through to the store, not only the UI context.
        std::atomic<int> stored{-1};
        // Counts on the parent context's own queue and waits for the answer, since a context is
        // used from its own queue.
        model->performBlockOnParentAndWait(
            [&](ZMDataModel*, ManagedObjectContext* root) { stored = root->count(FileItem::requestAll()); });
        EXPECT_EQ(stored.load(), c.favorites + c.flagged) << c.plain;
    }
}

// ---- web pages -------------------------------------------------------------------------------------------

TEST_F(ItemsManagerTest, AddURLItemUpdatesTheItemWithExactlyThatAddressOrCreatesOne) {
    auto add = [&](const QString& url, const QString& title, std::optional<QByteArray> icon,
                   const QString& source = QString()) {
        bool done = false;
        manager->addURLItem(url, title, icon, source, [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
    };
    // Returns null for no match and also for several, so a later ASSERT on the result fails as
    // well when an update has created a duplicate.
    auto find = [&](const QString& url) -> FileItem* {
        const auto items =
            ui->fetchAs<FileItem>(FileItem::requestAllWhere(FileItemAttributes::sourceURL(), url));
        return items.size() == 1 ? items.front() : nullptr;
    };
    const QString address = QStringLiteral("https://news.example/a");
    // The first add creates the item. Its icon arrives as "icon:one" and is stored as "png:one",
    // which shows that it went through the conversion.
    add(address, QStringLiteral("First"), QByteArray("icon:one"), QStringLiteral("Firefox"));
    FileItem* item = find(address);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->urlTitle(), QStringLiteral("First"));
    EXPECT_EQ(item->faviconData(), QByteArray("png:one"));
    EXPECT_EQ(item->sourceApplicationName(), QStringLiteral("Firefox"));

    // One more add for the same address and the item's expected state after it. The cases build on
    // each other: what a case leaves out must still hold the value of the one before.
    struct Case {
        const char* name;
        QString url;
        QString title;
        std::optional<QByteArray> icon;
        QString source;
        QString expectedTitle;
        QString expectedFilename;
        QByteArray expectedIcon;
        QString expectedSource;
    };
    // The file name is still null in the first two cases although the item was created with a
    // title. An update that brings a new title sets both, so from the third case on it is
    // "Second".
    const std::vector<Case> cases{
        {"no title, no icon: both kept", address, QString(), std::nullopt, QString(), "First", QString(),
         "png:one", "Firefox"},
        {"empty title kept", address, QStringLiteral(""), std::nullopt, QString(), "First", QString(),
         "png:one", "Firefox"},
        {"new title and icon", address, QStringLiteral("Second"), QByteArray("icon:two"),
         QStringLiteral("Mail"), "Second", "Second", "png:two", "Mail"},
        {"data that is no image leaves the icon", address, QString(), QByteArray("junk"), QString(), "Second",
         "Second", "png:two", "Mail"},
    };
    for (const Case& c : cases) {
        // A minute passes before each add, so an unchanged date would show: even an add that
        // changes nothing else makes the item the newest.
        clock.advance(60);
        add(c.url, c.title, c.icon, c.source);
        item = find(address);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->urlTitle(), c.expectedTitle) << c.name;
        EXPECT_EQ(item->filename(), c.expectedFilename) << c.name;
        EXPECT_EQ(item->faviconData(), c.expectedIcon) << c.name;
        EXPECT_EQ(item->sourceApplicationName(), c.expectedSource) << c.name;
        EXPECT_EQ(item->modDate(), clock.now()) << c.name;
    }
    // Another address, even one that differs only in case or by a prefix, is another item.
    add(QStringLiteral("https://news.example/A"), QStringLiteral("Upper"), std::nullopt);
    add(QStringLiteral("https://news.example/"), QStringLiteral("Prefix"), std::nullopt);
    EXPECT_EQ(storedNames(),
              (QStringList{"https://news.example/", "https://news.example/A", "https://news.example/a"}));
    // An empty address finds nothing, least of all the file items that have none.
    FileItem* file = insert({.name = QStringLiteral("doc.txt")});
    saveAll();
    add(QStringLiteral(""), QStringLiteral("Nothing"), std::nullopt);
    EXPECT_EQ(file->urlTitle(), QString());
    EXPECT_FALSE(file->isURLItem());
    // Three pages have an address, and the add with the empty one created the fourth. It is not
    // dropped, just never matched with an existing item.
    EXPECT_EQ(
        ui->count(FileItem::requestAllWhere(FileItemAttributes::itemType(), QString(FileItem::kItemTypeURL))),
        4);
    // The short forms end in the same place.
    const int before = refreshPosts.load();
    // This form takes no completion, so the refresh notification is the sign that the item is
    // there.
    manager->addURLItem(QStringLiteral("https://short.example/"), QStringLiteral("Short"));
    ASSERT_TRUE(waitUntil([&] { return refreshPosts.load() > before; }));
    EXPECT_NE(find(QStringLiteral("https://short.example/")), nullptr);
}

TEST_F(ItemsManagerTest, TheAddURLPipelineStoresThroughTheManager) {
    // Installs the manager behind the shared environment. The binding comes first, because the
    // copy taken below holds the functions installed at that moment.
    bindURLAddEnvironmentToItemsManager(manager.get());
    const URLAddEnvironment environment = URLAddEnvironment::shared();
    ASSERT_TRUE(environment.addURLItem);
    bool done = false;
    environment.addURLItem(QStringLiteral("https://bound.example/"), QStringLiteral("Bound"), std::nullopt,
                           QStringLiteral("Browser"), QStringLiteral("req-1"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(storedNames(), QStringList{"https://bound.example/"});
    // The environment outlives this test and the manager does not, so an empty one is put back
    // before TearDown destroys the manager.
    URLAddEnvironment::install({});
}

TEST_F(ItemsManagerTest, FaviconBackFillRunsAtMostFourFetchesAtATime) {
    // Nine pages lack an icon and have a usable address. The three items added below must not lead
    // to a fetch: an address that is no URL, a page with an icon, and a file.
    for (int i = 0; i < 9; ++i) {
        insert({.url = true, .address = QStringLiteral("https://s%1.example/").arg(i)});
    }
    insert({.url = true, .address = QStringLiteral("not a url")});
    FileItem* withIcon = insert({.url = true, .address = QStringLiteral("https://has.example/")});
    withIcon->setFaviconData(QByteArray("png:old"));
    insert({.name = QStringLiteral("file.txt")});
    saveAll();
    manager->fetchMissingFavicons();
    drain();  // every fetch asked for
    // Four of the nine fetches are open and the other five wait for a completion, which starts the
    // next.
    EXPECT_EQ(favicons->open(), 4);
    int completed = 0;
    while (favicons->open() > 0) {
        // Every other fetch finds nothing.
        favicons->completeOne(completed % 2 == 0 ? std::optional<QByteArray>("png:new") : std::nullopt);
        ++completed;
        EXPECT_LE(favicons->open(), 4);
    }
    EXPECT_EQ(completed, 9);
    EXPECT_EQ(favicons->maxInFlight, 4);
    EXPECT_FALSE(favicons->requested.contains(QStringLiteral("https://has.example/")));
    // The icons are stored after the completions return, so the test waits for them. They are
    // stored as fetched: storableIconData would refuse data that starts with "png:".
    ASSERT_TRUE(waitUntil([&] {
        int withNew = 0;
        for (FileItem* item : ui->fetchAs<FileItem>(FileItem::requestAll())) {
            withNew += item->faviconData() == QByteArray("png:new") ? 1 : 0;
        }
        return withNew == 5;
    }));
}

// What the fetcher is asked for per stored address (as the fake records it, in QUrl's display form):
// the address read as a strict URL, or nothing when it is no URL with a scheme.
struct FaviconAddressCase {
    const char* name;
    QString address;
    QString requested;  // empty: never fetched
};

class FaviconBackFillAddressTest : public ItemsManagerTest,
                                   public ::testing::WithParamInterface<FaviconAddressCase> {};

TEST_P(FaviconBackFillAddressTest, TheFetchGetsTheStoredAddressAsAStrictURL) {
    const FaviconAddressCase& c = GetParam();
    insert({.url = true, .address = c.address});
    saveAll();
    manager->fetchMissingFavicons();
    drain();
    // No expected address means an empty list, so the page must not be passed to the fetcher even
    // as an empty or repaired URL.
    const QStringList expected = c.requested.isEmpty() ? QStringList() : QStringList{c.requested};
    EXPECT_EQ(favicons->requested, expected);
    // Ends the fetches that are still open, so none is left behind when the fixture goes down.
    while (favicons->completeOne(std::nullopt)) {
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FaviconBackFillAddressTest,
    ::testing::Values(FaviconAddressCase{"Plain", QStringLiteral("https://a.example/"),
                                         QStringLiteral("https://a.example/")},
                      FaviconAddressCase{"PathQueryAndFragment",
                                         QStringLiteral("https://a.example/p/q?x=1&y=2#top"),
                                         QStringLiteral("https://a.example/p/q?x=1&y=2#top")},
                      FaviconAddressCase{"UpperCaseSchemeAndHost", QStringLiteral("HTTPS://A.Example/Path"),
                                         QStringLiteral("https://a.example/Path")},
                      FaviconAddressCase{"PortAndEscapes",
                                         QStringLiteral("http://a.example:8080/a%20b/%7Euser"),
                                         QStringLiteral("http://a.example:8080/a b/~user")},
                      FaviconAddressCase{"InternationalHost", QStringLiteral("https://b\u00fccher.example/"),
                                         QStringLiteral("https://xn--bcher-kva.example/")},
                      FaviconAddressCase{"NoScheme", QStringLiteral("//a.example/"), QString()},
                      FaviconAddressCase{"NotAURL", QStringLiteral("not a url"), QString()},
                      FaviconAddressCase{"SpaceInHost", QStringLiteral("https://a exa.example/"), QString()},
                      FaviconAddressCase{"Empty", QString(), QString()}),
    [](const ::testing::TestParamInfo<FaviconAddressCase>& info) { return std::string(info.param.name); });

// ---- Hookmark ----------------------------------------------------------------------------------------

TEST_F(ItemsManagerTest, HookmarkStateFromTheRunningEditionAndItsScripting) {
    // Which editions are running, whether scripts succeed, and what the manager has to conclude
    // from both.
    struct Case {
        QSet<QString> running;
        bool scriptable;
        QString expectedID;
        bool expectedEnabled;
    };
    const QString hook = QString(QBItemsManager::kHookmarkBundleID);
    const QString store = QString(QBItemsManager::kHookmarkStoreBundleID);
    // With both editions running the first ID wins. An edition that refuses its script still
    // counts as running and keeps its ID, and only the enabled state is false.
    const std::vector<Case> cases{
        {{}, true, QString(), false},
        {{store}, true, store, true},
        {{hook, store}, true, hook, true},
        {{hook}, false, hook, false},  // runs but refuses scripting
    };
    for (const Case& c : cases) {
        runningApps = c.running;
        scriptable = c.scriptable;
        // The scripts of an earlier case would otherwise come first and be compared with this
        // case's ID.
        scripts.clear();
        manager->updateIsHookEnabled();
        EXPECT_EQ(manager->hookmarkBundleID(), c.expectedID);
        EXPECT_EQ(manager->isHookEnabled(), c.expectedEnabled);
        EXPECT_EQ(manager->isHookRunning(), !c.expectedID.isEmpty());
        if (!c.expectedID.isEmpty()) {
            ASSERT_FALSE(scripts.isEmpty());
            // The probe is compared character by character, including the two spaces after "id"
            // and the space before the line end. front() is used because further scripts may
            // follow it.
            EXPECT_EQ(scripts.front(), QStringLiteral("tell application id  \"") + c.expectedID +
                                           QStringLiteral("\" to percent encode \"a\" \n"));
        }
    }
    // Without fakes there is no edition on this system.
    QBItemsManager::Services services;
    services.dataModel = model.get();
    services.observeApplication = false;
    // Neither runScript nor isApplicationRunning is supplied, so this shows what a manager does by
    // itself: no ID and not enabled.
    QBItemsManager plain(services);
    plain.updateIsHookEnabled();
    EXPECT_TRUE(plain.hookmarkBundleID().isEmpty());
    EXPECT_FALSE(plain.isHookEnabled());
}

// ---- scripting -------------------------------------------------------------------------------------------

TEST_F(ItemsManagerTest, ScriptingSnapshotLeavesOutApplicationsAndFoldersPerSetting) {
    // The ages give the order App, doc, Folder, page. The names are compared below without
    // sorting, so the snapshot has to be newest first.
    insert({.name = QStringLiteral("doc.txt"), .ageDays = 1});
    insert({.name = QStringLiteral("Folder"), .uti = TypeIdentifiers::kFolder, .ageDays = 2});
    insert({.name = QStringLiteral("App"), .uti = TypeIdentifiers::kApplicationBundle, .ageDays = 0});
    insert({.ageDays = 3, .url = true, .address = QStringLiteral("https://p.example/")});
    // Turned on although the application never appears in the expected lists: scripts do not get
    // applications, even when the panel shows them.
    settings().setValue(QString(kShowAppsKey.name), true);
    for (const auto& [showFolders, expected] :
         std::vector<std::pair<bool, QStringList>>{{false, {"doc.txt", "https://p.example/"}},
                                                   {true, {"doc.txt", "Folder", "https://p.example/"}}}) {
        settings().setValue(QString(kShowFoldersKey.name), showFolders);
        // The snapshot is complete when the call returns, so nothing is awaited before it is read.
        manager->refreshForAppleScript();
        QStringList names;
        for (FileItem* item : manager->allItemsForAppleScript()) {
            names << (item->isURLItem() ? item->sourceURL() : item->filename());
        }
        EXPECT_EQ(names, expected) << showFolders;
        const qsizetype count = expected.size();
        // The last valid index, one past the end, and a negative one. A script can pass any
        // number, and those outside the list give null.
        EXPECT_NE(manager->itemForAppleScriptAtIndex(count - 1), nullptr);
        EXPECT_EQ(manager->itemForAppleScriptAtIndex(count), nullptr);
        EXPECT_EQ(manager->itemForAppleScriptAtIndex(-1), nullptr);
    }
}

// ---- relevance through the desktop entries --------------------------------------------------------------

TEST(ApplicationRelevance, AnswersFromTheDesktopEntries) {
    // The entries' private data folder hides the system's MIME database; show it there again.
    const QString mime = desktopEntries.root() + QStringLiteral("/dirs/data/mime");
    // Linked only if it is missing, because creating a link over an existing one would fail the
    // assertion.
    if (!QFileInfo::exists(mime)) {
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/mime"), mime));
    }
    ApplicationRelevance relevance;
    // The root is checked as well, so an installed browser of the same name on the test machine
    // cannot make this pass.
    EXPECT_TRUE(relevance.applicationPath(QStringLiteral("firefox-esr")).startsWith(desktopEntries.root()));
    EXPECT_TRUE(relevance.applicationPath(QStringLiteral("not-installed")).isEmpty());
    struct Case {
        const char* application;
        const char* path;
        bool isFolder;
        bool accepts;
    };
    // The test creates none of these files, so the type has to come from the name, and ".HTML"
    // counts like ".html". An ID may be given with or without ".desktop". The custom handler is
    // installed but takes no web page, and an application that is not installed accepts nothing.
    const Case cases[] = {
        {"firefox-esr", "/home/u/page.html", false, true},
        {"firefox-esr.desktop", "/home/u/PAGE.HTML", false, true},
        {"firefox-esr", "/home/u/report.pdf", false, false},
        {"firefox-esr", "/home/u/Folder", true, false},
        {"custom-handler", "/home/u/page.html", false, false},
        {"not-installed", "/home/u/page.html", false, false},
    };
    for (const Case& c : cases) {
        // Asked twice: the second answer comes from the cache and must agree.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(relevance.applicationAcceptsFile(QString::fromLatin1(c.application),
                                                       QString::fromLatin1(c.path), c.isFolder),
                      c.accepts)
                << c.application << " " << c.path;
        }
    }
    EXPECT_TRUE(
        relevance.applicationsForURLScheme(QStringLiteral("https")).contains(QStringLiteral("firefox-esr")));
    // The whole list is compared, so just the one entry claims this scheme, and its ID comes
    // without ".desktop". For https only membership is checked, which leaves room for other
    // handlers.
    EXPECT_EQ(relevance.applicationsForURLScheme(QStringLiteral("custom")), QStringList{"custom-handler"});
    EXPECT_TRUE(relevance.applicationsForURLScheme(QStringLiteral("nothing-handles-this")).isEmpty());
}

}  // namespace
