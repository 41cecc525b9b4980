// The items manager on 10,000 items (the refresh and the keystrokes also on 20,000, to show how they grow):
// the list refresh on the UI context (until the list is shown, and until the search entries prepared off the
// main thread are in place too), the per-keystroke refilter (after the entries are in place, and typed at
// once, while they are still prepared), and the retention clean-up on the child context. Each figure stands
// beside the same work done without the manager (a plain fetch; a plain search over copied strings; a plain
// walk over the items), and the ratios are printed after the run. The clean-up also runs over file items
// whose files are on disk, with the real path test, beside the file checks at their floor. Every row sets
// up what it reads itself, so each keeps its meaning in any order and with repetitions.
#include "BenchRatios.h"
#include "FileChecksFloor.h"
#include "StoredItemsFixture.h"
#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/QBIndexSettings.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StringOrdering.h"
#include "tracking/QBIndexProcessor.h"
#include "tracking/QBItemsManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

constexpr int kItems = 10000;
const QDateTime kBase(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());

using bench::waitFor;

// Four files to each web page, some names with accents, one item in fifty a folder, one in five
// hundred a favorite, one minute apart from a fixed time.
FileItem* mixedItem(int i, ManagedObjectContext* ui) {
    FileItem* item = nullptr;
    if (i % 5 == 4) {
        item = FileItem::fileItemWithURLString(
            QStringLiteral("https://site-%1.example/article/%2").arg(i % 300).arg(i),
            QStringLiteral("Résumé of article %1").arg(i), ui);
    } else {
        item = FileItem::insertInManagedObjectContext(ui);
        const QString name =
            QStringLiteral("document-%1%2.txt").arg(i).arg(i % 7 == 0 ? QStringLiteral("-café") : QString());
        item->setFilename(name);
        item->setFullpath(QStringLiteral("/home/user/Documents/project-%1/").arg(i % 97) + name);
        item->setFolder(QStringLiteral("/home/user/Documents/project-%1").arg(i % 97));
        item->setUti(QString::fromLatin1(i % 50 == 0 ? platform::TypeIdentifiers::kFolder
                                                     : platform::TypeIdentifiers::kText));
    }
    item->setModDate(kBase.addSecs(i * 61));
    item->setIsFavoriteValue(i % 500 == 0);
    return item;
}

struct Fixture : bench::StoredItems {
    explicit Fixture(int count) : StoredItems(count, mixedItem) {}
};

Fixture& fixture(int count = kItems) {
    static Fixture shared(kItems);
    if (count == kItems) {
        return shared;
    }
    static Fixture twice(2 * kItems);
    return twice;
}

// The fixture of the row's size.
Fixture& fixture(const benchmark::State& state) {
    return fixture(static_cast<int>(state.range(0)));
}

// Until the list is shown.
void refresh(QBItemsManager& manager) {
    bool done = false;
    manager.refreshWithCompletionBlock([&] { done = true; });
    waitFor([&] { return done; });
}

// Until what the search reads is in place too (prepared off the main thread).
void refreshAndPrepareSearch(QBItemsManager& manager) {
    refresh(manager);
    waitFor([&] { return manager.searchEntriesReady(); });
}

// One keystroke, until its list is in place.
void type(QBItemsManager& manager, const QString& text) {
    bool done = false;
    manager.setTextFilter(text, [&] { done = true; });
    waitFor([&] { return done; });
}

// ---- refresh ----

// Runs of the rows that set each run up with the timing paused. The library picks a count from the
// timed part alone, so under load such a row could run for hours on its untimed set-up; a fixed count
// keeps it bounded in any order and with repetitions.
constexpr int kPausedRuns = 20;

// The refresh until the list is shown (the main thread's part); the search's preparation is let
// finish outside the timing, so runs do not overlap.
void BM_Refresh(benchmark::State& state) {
    Fixture& f = fixture(state);
    f.manager->setTextFilter(QString());
    for (auto _ : state) {
        refresh(*f.manager);
        state.PauseTiming();
        waitFor([&] { return f.manager->searchEntriesReady(); });
        state.ResumeTiming();
    }
    state.counters["items"] = f.manager->totalFilteredCount();
}
BENCHMARK(BM_Refresh)->Arg(kItems)->Arg(2 * kItems)->Unit(benchmark::kMillisecond)->Iterations(kPausedRuns);

// The refresh until the search is ready too.
void BM_RefreshUntilSearchReady(benchmark::State& state) {
    Fixture& f = fixture(state);
    f.manager->setTextFilter(QString());
    for (auto _ : state) {
        refreshAndPrepareSearch(*f.manager);
    }
}
BENCHMARK(BM_RefreshUntilSearchReady)->Arg(kItems)->Arg(2 * kItems)->Unit(benchmark::kMillisecond);

// The same with every item renamed before each refresh, so every search entry is read and folded
// again (the main thread's part: until the list is shown).
void BM_RefreshAfterRenamingAll(benchmark::State& state) {
    Fixture& f = fixture(state);
    f.manager->setTextFilter(QString());
    refreshAndPrepareSearch(*f.manager);
    const std::vector<FileItem*> items = f.manager->filteredItems();
    QStringList names;
    for (FileItem* item : items) {
        names << item->sortFileName();
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (FileItem* item : items) {
            item->setSortFileName(QStringLiteral("renamed-%1").arg(round));
        }
        state.ResumeTiming();
        refresh(*f.manager);
        state.PauseTiming();
        waitFor([&] { return f.manager->searchEntriesReady(); });
        state.ResumeTiming();
    }
    // The names back for the rows that follow.
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->setSortFileName(names[static_cast<qsizetype>(i)]);
    }
    refreshAndPrepareSearch(*f.manager);
}
BENCHMARK(BM_RefreshAfterRenamingAll)
    ->Arg(kItems)
    ->Arg(2 * kItems)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kPausedRuns);

void BM_RefreshReference(benchmark::State& state) {
    Fixture& f = fixture(state);
    ManagedObjectContext* ui = f.model->uiContext().get();
    std::size_t count = 0;
    for (auto _ : state) {
        platform::FetchRequest request = FileItem::requestAllWithPredicate(!platform::Predicate::in(
            FileItemAttributes::uti(), QStringList{QString(platform::TypeIdentifiers::kFolder),
                                                   QString(platform::TypeIdentifiers::kApplicationBundle)}));
        request.sortDescriptors = QBItemsManager::dateSortDescriptors();
        count = ui->fetch(request).size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["items"] = static_cast<double>(count);
}
BENCHMARK(BM_RefreshReference)->Arg(kItems)->Arg(2 * kItems)->Unit(benchmark::kMillisecond);

// ---- one keystroke: refilter the current items ----

const QStringList kTyped{QStringLiteral("d"),       QStringLiteral("do"),   QStringLiteral("doc"),
                         QStringLiteral("docu"),    QStringLiteral("cafe"), QStringLiteral("resume"),
                         QStringLiteral("site-12"), QStringLiteral("x")};

void BM_Refilter(benchmark::State& state) {
    Fixture& f = fixture(state);
    f.manager->setTextFilter(QString());
    refreshAndPrepareSearch(*f.manager);
    int i = 0;
    for (auto _ : state) {
        type(*f.manager, kTyped[i++ % kTyped.size()]);
    }
    f.manager->setTextFilter(QString());
}
BENCHMARK(BM_Refilter)->Arg(kItems)->Arg(2 * kItems)->Unit(benchmark::kMillisecond);

// The first keystroke after a refresh whose search entries are in place (they are prepared with the
// refresh, off the main thread).
void BM_FirstKeystrokeAfterRefresh(benchmark::State& state) {
    Fixture& f = fixture(state);
    f.manager->setTextFilter(QString());
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.manager->setTextFilter(QString());
        refreshAndPrepareSearch(*f.manager);
        state.ResumeTiming();
        type(*f.manager, kTyped[i++ % kTyped.size()]);
    }
    f.manager->setTextFilter(QString());
}
BENCHMARK(BM_FirstKeystrokeAfterRefresh)
    ->Arg(kItems)
    ->Arg(2 * kItems)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kPausedRuns);

// A keystroke at once after the list is shown, before the entries are in place: it waits for them.
void BM_KeystrokeWhileSearchIsPrepared(benchmark::State& state) {
    Fixture& f = fixture(state);
    f.manager->setTextFilter(QString());
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.manager->setTextFilter(QString());
        refresh(*f.manager);
        state.ResumeTiming();
        type(*f.manager, kTyped[i++ % kTyped.size()]);
    }
    f.manager->setTextFilter(QString());
}
BENCHMARK(BM_KeystrokeWhileSearchIsPrepared)
    ->Arg(kItems)
    ->Arg(2 * kItems)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kPausedRuns);

// The rows are those the manager lists with no search text, read here whatever ran before: a list left
// empty or narrowed by another row would make this one time nothing (and, once its iteration count was
// set on nothing, run for hours when a later repetition meets the full list).
void BM_RefilterReference(benchmark::State& state) {
    Fixture& f = fixture(state);
    f.manager->setTextFilter(QString());
    refreshAndPrepareSearch(*f.manager);
    struct Row {
        QString name, title, address;
    };
    std::vector<Row> rows;
    for (FileItem* item : f.manager->filteredItems()) {
        rows.push_back({item->sortFileName(), item->urlTitle(), item->sourceURL()});
    }
    if (rows.empty()) {
        state.SkipWithError("no rows listed");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        const QString text = platform::StringOrdering::diacriticFolded(kTyped[i++ % kTyped.size()]);
        std::size_t kept = 0;
        for (const Row& row : rows) {
            using platform::StringOrdering;
            if (StringOrdering::diacriticFolded(row.name).contains(text) ||
                StringOrdering::diacriticFolded(row.title).contains(text) ||
                StringOrdering::diacriticFolded(row.address).contains(text)) {
                ++kept;
            }
        }
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_RefilterReference)->Arg(kItems)->Arg(2 * kItems)->Unit(benchmark::kMillisecond);

// ---- clean-up (limits that keep every item, so each run does the full walk) ----

void BM_CleanAllItems(benchmark::State& state) {
    Fixture& f = fixture();
    platform::UserDefaults::standard().set(kMaximumItemsKey, 20000);
    platform::UserDefaults::standard().set(kOldAgeKey, 3650);
    for (auto _ : state) {
        f.manager->cleanAllItems();
        waitFor([&] { return !f.manager->isCleanRunning(); });
        std::atomic<bool> drained{false};
        f.model->performBlock([&](ZMDataModel*, ManagedObjectContext*) { drained = true; });
        waitFor([&] { return drained.load(); });
    }
}
BENCHMARK(BM_CleanAllItems)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CleanAllItemsReference(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        f.model->performBlock([&](ZMDataModel*, ManagedObjectContext* moc) {
            platform::FetchRequest request = FileItem::requestAll();
            request.sortDescriptors = QBItemsManager::dateSortDescriptors();
            std::size_t old = 0;
            for (const platform::ManagedObjectID& id : moc->fetchIDs(request)) {
                auto* item = dynamic_cast<FileItem*>(moc->existingObjectWithID(id));
                if (item && !item->isFavoriteValue() && !item->flaggedValue() && item->modDate() < kBase &&
                    !item->isURLItem()) {
                    ++old;
                }
            }
            benchmark::DoNotOptimize(old);
            done = true;
        });
        waitFor([&] { return done.load(); });
    }
}
BENCHMARK(BM_CleanAllItemsReference)->Unit(benchmark::kMillisecond)->Iterations(10);

// Half of the items pushed out by the size limit: each run starts from a fresh store.
void BM_CleanAllItemsHalfPushedOut(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Fixture fresh(kItems);
        ZMDataModel* model = fresh.model.get();
        QBItemsManager& manager = *fresh.manager;
        platform::UserDefaults::standard().set(kMaximumItemsKey, kItems / 2);
        // Only the size limit pushes items out, whatever age limit an earlier row left.
        platform::UserDefaults::standard().set(kOldAgeKey, 3650);
        state.ResumeTiming();
        manager.cleanAllItems();
        waitFor([&] { return !manager.isCleanRunning(); });
        // The save to the store ends the run.
        std::atomic<bool> drained{false};
        model->performBlock([&](ZMDataModel*, ManagedObjectContext*) { drained = true; });
        waitFor([&] { return drained.load(); });
    }
}
BENCHMARK(BM_CleanAllItemsHalfPushedOut)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- clean-up of file items whose files are on disk ----
// 10,000 file items, each file present in a watched folder, so every item takes the full path test and
// stays: the clean-up with the index processor's path test asked item by item (one thread) and for all
// the files at once (read on a few threads), beside the plain walk of the same items and beside the
// file checks alone at their floor (statx and the tags' getxattr per file, on one thread and on four).

constexpr int kFileItems = 10000;

struct FileFixture {
    QTemporaryDir dir;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<QBIndexProcessor> processor;
    std::vector<QByteArray> paths;
    std::unique_ptr<QBItemsManager> itemByItem;
    std::unique_ptr<QBItemsManager> allAtOnce;

    FileFixture() {
        const QString watched = dir.filePath(QStringLiteral("Watched"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        model = bench::storedModel(dir, kFileItems, [&](int i, ManagedObjectContext* ui) {
            const QString folder = watched + QStringLiteral("/project-%1").arg(i % 100);
            if (i < 100) {
                QDir().mkpath(folder);
            }
            const QString name = QStringLiteral("document-%1.txt").arg(i);
            const QString path = folder + QLatin1Char('/') + name;
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("x");
            }
            paths.push_back(QFile::encodeName(path));
            FileItem* item = FileItem::insertInManagedObjectContext(ui);
            item->setFilename(name);
            item->setFullpath(path);
            item->setFolder(folder);
            item->setUti(QString::fromLatin1(platform::TypeIdentifiers::kText));
            item->setModDate(now.addSecs(-i));
            return item;
        });
        model->insertSettingType(IndexSettingsTypeWatchedFolder, watched, model->uiContext().get());
        bench::saveUIContext(*model);
        processor = QBIndexProcessor::create(model.get());
        itemByItem = makeManager(false);
        allAtOnce = makeManager(true);
    }

    std::unique_ptr<QBItemsManager> makeManager(bool batch) {
        QBItemsManager::Services services;
        services.dataModel = model.get();
        services.observeApplication = false;
        std::shared_ptr<QBIndexProcessor> tests = processor;
        services.pathTest = [tests](const QString& path, const QBIndexSettings& rules, FileManager& files,
                                    ManagedObjectContext* moc, bool forced) {
            return tests->pathPassesTests(path, rules, files, moc, forced);
        };
        if (batch) {
            services.pathsTest = [tests](const std::vector<QString>& paths, const std::vector<bool>& forced,
                                         const QBIndexSettings& rules) {
                return tests->pathsPassTests(paths, forced, rules);
            };
        }
        return std::make_unique<QBItemsManager>(std::move(services));
    }
};

FileFixture& fileFixture() {
    static FileFixture shared;
    return shared;
}

// How many items the store holds.
size_t storedItems(ZMDataModel& model) {
    std::atomic<size_t> count{0};
    std::atomic<bool> done{false};
    model.performBlock([&](ZMDataModel*, ManagedObjectContext* moc) {
        count = moc->fetchIDs(FileItem::requestAll()).size();
        done = true;
    });
    waitFor([&] { return done.load(); });
    return count;
}

void cleanFileItems(benchmark::State& state, QBItemsManager& manager) {
    FileFixture& f = fileFixture();
    platform::UserDefaults::standard().set(kMaximumItemsKey, 2 * kFileItems);
    platform::UserDefaults::standard().set(kOldAgeKey, 3650);
    for (auto _ : state) {
        manager.cleanAllItems();
        waitFor([&] { return !manager.isCleanRunning(); });
        std::atomic<bool> drained{false};
        f.model->performBlock([&](ZMDataModel*, ManagedObjectContext*) { drained = true; });
        waitFor([&] { return drained.load(); });
    }
    // Every file passes, so every item stays and each run made the full walk.
    if (storedItems(*f.model) != static_cast<size_t>(kFileItems)) {
        state.SkipWithError("the clean-up dropped items whose files pass");
    }
}

void BM_CleanFileItemsItemByItem(benchmark::State& state) {
    cleanFileItems(state, *fileFixture().itemByItem);
}
BENCHMARK(BM_CleanFileItemsItemByItem)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CleanFileItemsAllAtOnce(benchmark::State& state) {
    cleanFileItems(state, *fileFixture().allAtOnce);
}
BENCHMARK(BM_CleanFileItemsAllAtOnce)->Unit(benchmark::kMillisecond)->Iterations(10);

// The plain walk of the same items on the child context, no file touched.
void BM_CleanFileItemsReference(benchmark::State& state) {
    FileFixture& f = fileFixture();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        f.model->performBlock([&](ZMDataModel*, ManagedObjectContext* moc) {
            platform::FetchRequest request = FileItem::requestAll();
            request.sortDescriptors = QBItemsManager::dateSortDescriptors();
            std::size_t named = 0;
            for (const platform::ManagedObjectID& id : moc->fetchIDs(request)) {
                auto* item = dynamic_cast<FileItem*>(moc->existingObjectWithID(id));
                if (item && !item->isFavoriteValue() && !item->isURLItem() && !item->fullpath().isEmpty()) {
                    ++named;
                }
            }
            benchmark::DoNotOptimize(named);
            done = true;
        });
        waitFor([&] { return done.load(); });
    }
}
BENCHMARK(BM_CleanFileItemsReference)->Unit(benchmark::kMillisecond)->Iterations(10);

// The file checks alone: statx and the tags' getxattr of every file, spread over `threads` threads.
void BM_FileChecksFloor(benchmark::State& state) {
    FileFixture& f = fileFixture();
    const auto threads = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::checkFilesAtTheFloor(f.paths, threads));
    }
}
BENCHMARK(BM_FileChecksFloor)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Settings go to a folder of the run's own, never the user's.
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QCoreApplication app(argc, argv);
    platform::UserDefaults::resetStandard();
    return bench::runWithRatios(
        argc, argv,
        {{"BM_Refresh/10000/iterations:20", "BM_RefreshReference/10000"},
         {"BM_Refresh/20000/iterations:20", "BM_RefreshReference/20000"},
         {"BM_Refilter/10000", "BM_RefilterReference/10000"},
         {"BM_Refilter/20000", "BM_RefilterReference/20000"},
         {"BM_FirstKeystrokeAfterRefresh/10000/iterations:20", "BM_RefilterReference/10000"},
         {"BM_FirstKeystrokeAfterRefresh/20000/iterations:20", "BM_RefilterReference/20000"},
         {"BM_Refresh/20000/iterations:20", "BM_Refresh/10000/iterations:20"},
         {"BM_RefreshUntilSearchReady/10000", "BM_RefreshReference/10000"},
         {"BM_RefreshUntilSearchReady/20000", "BM_RefreshReference/20000"},
         {"BM_RefreshAfterRenamingAll/10000/iterations:20", "BM_RefreshReference/10000"},
         {"BM_RefreshAfterRenamingAll/20000/iterations:20", "BM_RefreshReference/20000"},
         {"BM_KeystrokeWhileSearchIsPrepared/10000/iterations:20", "BM_RefilterReference/10000"},
         {"BM_KeystrokeWhileSearchIsPrepared/20000/iterations:20", "BM_RefilterReference/20000"},
         {"BM_CleanAllItems/iterations:10", "BM_CleanAllItemsReference/iterations:10"},
         {"BM_CleanFileItemsAllAtOnce/iterations:10", "BM_CleanFileItemsItemByItem/iterations:10"},
         {"BM_CleanFileItemsAllAtOnce/iterations:10", "BM_CleanFileItemsReference/iterations:10"},
         {"BM_CleanFileItemsItemByItem/iterations:10", "BM_CleanFileItemsReference/iterations:10"},
         {"BM_FileChecksFloor/1/iterations:10", "BM_CleanFileItemsReference/iterations:10"},
         {"BM_FileChecksFloor/4/iterations:10", "BM_CleanFileItemsReference/iterations:10"}});
}
