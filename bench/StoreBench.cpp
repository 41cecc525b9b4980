// The object store beside the same work done with plain SQLite, on a store shaped like the
// program's: 20,000 items with paths and dates, 20 filters, each item in one to three filters.
// Prints each pair's ratio (store / SQLite) after the run.
#include "StoreTestModel.h"
#include "platform/store/ObjectStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quenbrook;
using namespace quenbrook::platform;

namespace {

// Times three jobs twice, once through the object store and once through bare SQLite calls, and
// prints how many times slower the store is. The first benchmark to run builds two files with
// matching items, filters and links, and later ones reuse them. Store benchmarks open their file
// through a coordinator, with a chain of contexts where changes are involved, while the SQLite
// ones prepare statements by hand. The save benchmarks add rows to these shared files, so what
// they write stays for whatever runs after them. The reporter collects times by function name and
// pairs them once the last run has ended.
constexpr int kItems = 20000;
constexpr int kFilters = 20;
// A fixed UTC start gives the same dates on each run and in each time zone. Stored items reach at
// most 19,999 * 37 = 739,963 seconds past it, under nine days, so the dates 400 days and more
// ahead used by the fetch benchmark sort as newer than all of them.
const QDateTime kBase(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());

// Created at the first call and kept until the process exits, when QTemporaryDir removes the
// folder with both databases in it.
QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}
QString storePath() {
    return workDir().filePath(QStringLiteral("bench.db"));
}
QString rawPath() {
    return workDir().filePath(QStringLiteral("raw.db"));
}

// Both files take their paths from here, so the two sides store the same text. Item 100 gives
// project-3/notes-100.txt, since 100 % 97 is 3.
QString itemPath(int i) {
    return QStringLiteral("/home/user/Documents/project-%1/notes-%2.txt").arg(i % 97).arg(i);
}

void exec(sqlite3* db, const char* sql) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Both files once: the store through the store layer, the reference with plain tables.
void buildFiles() {
    // The library may call a benchmark function several times while it settles on an iteration
    // count, and several benchmarks need the files. The flag makes each call after the first
    // return at once.
    static bool built = false;
    if (built) {
        return;
    }
    built = true;
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(test::makeStoreTestModel());
    coordinator->addSQLiteStore(storePath());
    auto context =
        ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
    // The context has a private queue, so the work is handed to it. Waiting for the end keeps the
    // locals captured by reference alive and has the store written before the reference file is
    // begun.
    context->performAndWait([&] {
        std::vector<ManagedObject*> filters;
        for (int f = 0; f < kFilters; ++f) {
            ManagedObject* filter = context->insertNewObject(QStringLiteral("Filter"));
            filter->setValue(QStringLiteral("title"), QStringLiteral("Filter %1").arg(f));
            filter->setValue(QStringLiteral("position"), f + 1);
            filters.push_back(filter);
        }
        for (int i = 0; i < kItems; ++i) {
            ManagedObject* item = context->insertNewObject(QStringLiteral("Item"));
            item->setValue(QStringLiteral("path"), itemPath(i));
            item->setValue(QStringLiteral("name"), QStringLiteral("notes-%1.txt").arg(i));
            item->setValue(QStringLiteral("modDate"), kBase.addSecs(i * 37));
            item->setValue(QStringLiteral("info"),
                           QVariantMap{{QStringLiteral("source"), QStringLiteral("bench")}});
            // Item i gets i % 3 + 1 filters, seven places apart and wrapped at 20. Item 5 has k =
            // 0, 1, 2 and lands in filters 5, 12 and 19. The offsets 0, 7 and 14 differ modulo 20,
            // so an item is not linked twice to one filter.
            for (int k = 0; k <= i % 3; ++k) {
                item->addToMany(QStringLiteral("filters"),
                                filters[static_cast<size_t>((i + k * 7) % kFilters)]);
            }
        }
        context->save();
    });

    sqlite3* db = nullptr;
    sqlite3_open(rawPath().toUtf8().constData(), &db);
    exec(db, "PRAGMA journal_mode=WAL");
    // With FULL in WAL mode, SQLite syncs the log at each commit. The setting belongs to the
    // connection, not the file.
    exec(db, "PRAGMA synchronous=FULL");
    exec(db,
         "CREATE TABLE item(pk INTEGER PRIMARY KEY, path TEXT, name TEXT, modDate REAL, flagged INTEGER, "
         "icon BLOB, info BLOB, position INTEGER)");
    exec(db, "CREATE TABLE filter(pk INTEGER PRIMARY KEY, title TEXT, position INTEGER)");
    // Without a rowid the (item, filter) key is itself the table's tree, which serves lookups by
    // item. Going from a filter to its items needs the separate index created next.
    exec(db,
         "CREATE TABLE item_filter(item INTEGER, filter INTEGER, PRIMARY KEY(item, filter)) WITHOUT ROWID");
    exec(db, "CREATE INDEX item_filter_filter ON item_filter(filter)");
    exec(db, "CREATE INDEX item_modDate ON item(modDate)");
    // One transaction for all the inserts; otherwise each would be a commit of its own with its
    // own sync.
    exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO filter(pk, title, position) VALUES(?, ?, ?)", -1, &st, nullptr);
    for (int f = 0; f < kFilters; ++f) {
        const std::string title = "Filter " + std::to_string(f);
        sqlite3_bind_int(st, 1, f + 1);
        // SQLITE_TRANSIENT makes SQLite take its own copy, as the string lives just for this pass
        // of the loop.
        sqlite3_bind_text(st, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, f + 1);
        sqlite3_step(st);
        // A stepped statement has to be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_stmt* link = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO item_filter(item, filter) VALUES(?, ?)", -1, &link,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO item(pk, path, name, modDate) VALUES(?, ?, ?, ?)", -1, &st, nullptr);
    for (int i = 0; i < kItems; ++i) {
        const QByteArray path = itemPath(i).toUtf8();
        const QByteArray name = QStringLiteral("notes-%1.txt").arg(i).toUtf8();
        // Keys are set by hand as index + 1, for items as for filters, so the link rows below can
        // be computed without asking SQLite for them.
        sqlite3_bind_int(st, 1, i + 1);
        sqlite3_bind_text(st, 2, path.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 4, StoreFile::toReferenceSeconds(kBase.addSecs(i * 37)));
        sqlite3_step(st);
        sqlite3_reset(st);
        for (int k = 0; k <= i % 3; ++k) {
            sqlite3_bind_int(link, 1, i + 1);
            // The same rule as in the store's file, shifted to keys that start at 1: item index 5
            // links to filter keys 6, 13 and 20.
            sqlite3_bind_int(link, 2, (i + k * 7) % kFilters + 1);
            sqlite3_step(link);
            sqlite3_reset(link);
        }
    }
    // Both statements must be finalized before the close below, since sqlite3_close refuses a
    // connection that still has open statements.
    sqlite3_finalize(st);
    sqlite3_finalize(link);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// ---------------------------------------------------------------------------------------------
// Cold open: the store reads every row into memory; the reference reads the same rows.

void BM_ColdOpen_Store(benchmark::State& state) {
    buildFiles();
    for (auto _ : state) {
        // A new coordinator for each pass makes the store load its file again. Cold refers to the
        // program's memory alone: nothing here empties the system's file cache.
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(test::makeStoreTestModel());
        benchmark::DoNotOptimize(coordinator->addSQLiteStore(storePath()));
    }
}
BENCHMARK(BM_ColdOpen_Store)->Unit(benchmark::kMillisecond);

// The floor: the same rows read the plainest way SQLite allows, each column straight into a plain
// struct, the texts copied into one buffer of bytes and the links into one array.
struct RawItem {
    qint64 pk;
    // Offsets stay valid when the buffer grows and moves, where pointers would not. No lengths are
    // kept, as each text ends where the next begins: if item 0 is read first, its path starts at
    // 0, its name at 42 and the next row's path at 53.
    size_t path;  // offsets into the text buffer
    size_t name;
    double modDate;
};
struct RawLink {
    qint64 item;
    qint64 filter;
};

// Copies the column's bytes, because SQLite's pointer is good only until the next step, and
// returns the offset at which they start.
size_t appendText(std::string& texts, sqlite3_stmt* st, int column) {
    const size_t at = texts.size();
    texts.append(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                 static_cast<size_t>(sqlite3_column_bytes(st, column)));
    return at;
}

void BM_ColdOpen_SQLite(benchmark::State& state) {
    buildFiles();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(rawPath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        std::vector<RawItem> items;
        std::string texts;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT pk, path, name, modDate FROM item", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const qint64 pk = sqlite3_column_int64(st, 0);
            const size_t path = appendText(texts, st, 1);
            const size_t name = appendText(texts, st, 2);
            items.push_back({pk, path, name, sqlite3_column_double(st, 3)});
        }
        sqlite3_finalize(st);
        std::vector<RawLink> links;
        sqlite3_prepare_v2(db, "SELECT item, filter FROM item_filter", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            links.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)});
        }
        sqlite3_finalize(st);
        // Keeps the compiler from dropping the reads whose results nothing else uses.
        benchmark::DoNotOptimize(items.data());
        benchmark::DoNotOptimize(texts.data());
        benchmark::DoNotOptimize(links.data());
        // Opening and closing are both inside the timed loop, as each pass stands for a whole
        // open.
        sqlite3_close(db);
    }
}
BENCHMARK(BM_ColdOpen_SQLite)->Unit(benchmark::kMillisecond);

// The program's tree over the benchmark store: private root, main-queue UI context, private child.
struct Tree {
    // Members are destroyed in reverse order, so the tree lets go of the child first and of the
    // coordinator last, each context before the parent it was created on.
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::shared_ptr<ManagedObjectContext> root;
    std::shared_ptr<ManagedObjectContext> ui;
    std::shared_ptr<ManagedObjectContext> child;

    Tree() : coordinator(std::make_shared<PersistentStoreCoordinator>(test::makeStoreTestModel())) {
        // Must come before the store is added, so that the coordinator opens a file that already
        // holds the data.
        buildFiles();
        coordinator->addSQLiteStore(storePath());
        root = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
        ui = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, root);
        child = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, ui);
    }
};

// ---------------------------------------------------------------------------------------------
// UI-level fetch: items of one filter, newest first, with 100 pending changes in the UI context.

void BM_UIFetch_Store(benchmark::State& state) {
    Tree tree;
    auto& ui = tree.ui;
    const auto filters =
        ui->fetch(FetchRequest(QStringLiteral("Filter"), {}, {{QStringLiteral("position"), true}}));
    // Sorted by position, index 3 is the filter at position 4, the one the SQLite side selects
    // with key 4.
    ManagedObject* filter = filters[3];
    // 100 pending changes: 50 new items in the filter, 50 moved dates.
    for (int i = 0; i < 50; ++i) {
        ManagedObject* item = ui->insertNewObject(QStringLiteral("Item"));
        item->setValue(QStringLiteral("path"), QStringLiteral("/new/%1").arg(i));
        // Later than every stored date, so these items belong at the front of the newest-first
        // result.
        item->setValue(QStringLiteral("modDate"), kBase.addDays(400 + i));
        item->addToMany(QStringLiteral("filters"), filter);
    }
    FetchRequest some(QStringLiteral("Item"));
    some.fetchLimit = 50;
    for (ManagedObject* item : ui->fetch(some)) {
        item->setValue(QStringLiteral("modDate"), kBase.addDays(500));
    }
    // Events queued by the changes above are delivered here, before timing starts. The changes
    // themselves stay pending, as nothing in this benchmark saves.
    QCoreApplication::processEvents();
    const FetchRequest request(QStringLiteral("Item"), Predicate::anyEqual(QStringLiteral("filters"), filter),
                               {{QStringLiteral("modDate"), false}});
    size_t found = 0;
    for (auto _ : state) {
        const auto items = ui->fetch(request);
        found = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["results"] = static_cast<double>(found);
}
BENCHMARK(BM_UIFetch_Store)->Unit(benchmark::kMillisecond);

void BM_UIFetch_SQLite(benchmark::State& state) {
    buildFiles();
    sqlite3* db = nullptr;
    sqlite3_open_v2(rawPath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT item.pk FROM item JOIN item_filter ON item_filter.item = item.pk "
                       "WHERE item_filter.filter = ? ORDER BY item.modDate DESC",
                       -1, &st, nullptr);
    size_t found = 0;
    for (auto _ : state) {
        std::vector<qint64> keys;
        // Key 4 matches filters[3] on the store side. By the linking rule it holds 2,000 items:
        // 1,000 through k = 0, 667 through k = 1 and 333 through k = 2. The store side has its 50
        // pending items on top of the stored ones.
        sqlite3_bind_int(st, 1, 4);
        while (sqlite3_step(st) == SQLITE_ROW) {
            keys.push_back(sqlite3_column_int64(st, 0));
        }
        sqlite3_reset(st);
        found = keys.size();
        benchmark::DoNotOptimize(keys.data());
    }
    state.counters["results"] = static_cast<double>(found);
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_UIFetch_SQLite)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Save chain: 500 new items, each in a filter, from the private child through the UI context and
// the root into the file.

void BM_SaveChain_Store(benchmark::State& state) {
    Tree tree;
    auto& root = tree.root;
    auto& ui = tree.ui;
    auto& child = tree.child;
    // An ID is kept rather than an object because the contexts are reset after each pass; the
    // child looks up its own filter object from it every time.
    ManagedObjectID filterID = ui->fetchIDs(FetchRequest(QStringLiteral("Filter"))).front();
    // Starts again at each call of the function, so paths can repeat between calls. Each pass
    // leaves 500 more items in the file.
    int batch = 0;
    for (auto _ : state) {
        ++batch;
        child->performAndWait([&] {
            ManagedObject* filter = child->existingObjectWithID(filterID);
            for (int i = 0; i < 500; ++i) {
                ManagedObject* item = child->insertNewObject(QStringLiteral("Item"));
                item->setValue(QStringLiteral("path"), QStringLiteral("/batch/%1/%2").arg(batch).arg(i));
                item->setValue(QStringLiteral("modDate"), kBase.addSecs(i));
                item->addToMany(QStringLiteral("filters"), filter);
            }
            child->save();
        });
        // The order matters: each save passes the batch one level up, so saving the root before
        // this context would leave the batch out of the file. This context is on the main queue,
        // where the benchmark itself runs, so it is called directly.
        ui->save();
        root->performAndWait([&] { root->save(); });
        // Clearing up is not part of the save. Without the resets, the contexts would go on
        // holding the objects of earlier batches and later passes would measure a fuller tree.
        state.PauseTiming();
        QCoreApplication::processEvents();
        child->performAndWait([&] { child->reset(); });
        ui->reset();
        root->performAndWait([&] { root->reset(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveChain_Store)->Unit(benchmark::kMillisecond);

void BM_SaveChain_SQLite(benchmark::State& state) {
    buildFiles();
    sqlite3* db = nullptr;
    sqlite3_open_v2(rawPath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    exec(db, "PRAGMA journal_mode=WAL");
    // Set again because a new connection does not inherit it; WAL mode, by contrast, is recorded
    // in the file.
    exec(db, "PRAGMA synchronous=FULL");
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* link = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO item(path, modDate) VALUES(?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO item_filter(item, filter) VALUES(?, 1)", -1, &link, nullptr);
    int batch = 0;
    for (auto _ : state) {
        ++batch;
        // Takes the write lock at once instead of at the first insert. The 500 items and their
        // links then share one commit, matching the single root save on the store side.
        exec(db, "BEGIN IMMEDIATE");
        for (int i = 0; i < 500; ++i) {
            const QByteArray path = QStringLiteral("/batch/%1/%2").arg(batch).arg(i).toUtf8();
            sqlite3_bind_text(insert, 1, path.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 2, StoreFile::toReferenceSeconds(kBase.addSecs(i)));
            sqlite3_step(insert);
            sqlite3_reset(insert);
            // The insert leaves the key to SQLite, so it is read back here to link the new item to
            // filter 1.
            sqlite3_bind_int64(link, 1, sqlite3_last_insert_rowid(db));
            sqlite3_step(link);
            sqlite3_reset(link);
        }
        exec(db, "COMMIT");
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(link);
    sqlite3_close(db);
}
BENCHMARK(BM_SaveChain_SQLite)->Unit(benchmark::kMillisecond);

// Keeps each run's time so the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal: a reporter of one's own does not follow --benchmark_color.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    // Called as results come in, with the single runs and, under repetitions, their aggregates.
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the pair; otherwise the single run does.
        for (const Run& run : runs) {
            // The bare function name, without suffixes such as the repetition count, so that it
            // equals the names put together in Finalize.
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
        // Medians are laid over the single times last. With repetitions of 10, 12 and 30 ms in
        // that order, times_ first holds 30, the latest, and then the median 12.
        for (const auto& [name, time] : medians_) {
            times_[name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // In the form of the other benchmarks' ratio lines, so `make bench` gathers them too.
        std::printf("\nstore / SQLite (same work, same run; medians when run with repetitions):\n");
        for (const char* pair : {"ColdOpen", "UIFetch", "SaveChain"}) {
            const std::string store = std::string("BM_") + pair + "_Store";
            const std::string raw = std::string("BM_") + pair + "_SQLite";
            // A pair is left out when a benchmark filter has skipped either half, and the test for
            // zero guards the division. The ms in the line holds because every benchmark here sets
            // milliseconds as its unit. Times of 50 and 20 ms print a ratio of 2.50.
            if (times_.count(store) && times_.count(raw) && times_[raw] > 0) {
                std::printf("ratio %s / %s = %.2f (%.3f ms vs %.3f ms)\n", store.c_str(), raw.c_str(),
                            times_[store] / times_[raw], times_[store], times_[raw]);
            }
        }
    }

  private:
    // Wall-clock time by function name, where a later run replaces an earlier one.
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // The application object has to exist before the benchmarks run, since they use a main-queue
    // context and process events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Passing the reporter puts it in place of the library's console output; its Finalize prints
    // the ratios after the last benchmark.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
