// The data model on a store of 20,000 items and 20 filters, each figure beside the same work done
// with plain SQLite on a copy of the same file: opening, closing what the open made, a filtered list
// fetch with pending changes, and the save chain of a 500-item batch. The open is also timed paired
// with its reference in each iteration (the goal: 1.5 x the reference).
#include "BenchRatios.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/StoreModel.h"
#include "model/ZMDataModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quenbrook;
using platform::ManagedObjectContext;
using platform::Predicate;

namespace {

constexpr int kItems = 20000;
constexpr int kFilters = 20;
constexpr int kBatch = 500;

QTemporaryDir* gRoot = nullptr;

QString templateStore() {
    return gRoot->filePath(QStringLiteral("template/Quenbrook-v4.db"));
}

// A store with the items spread over the filters (each item in one or two of them).
void buildTemplate() {
    QDir().mkpath(gRoot->filePath(QStringLiteral("template")));
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = gRoot->filePath(QStringLiteral("template"));
    configuration.inMemory = false;
    ZMDataModel model(configuration);
    ManagedObjectContext* ui = model.uiContext().get();
    std::vector<Filter*> filters;
    for (int f = 0; f < kFilters; ++f) {
        Filter* filter = Filter::insertInManagedObjectContext(ui);
        filter->setTitle(QStringLiteral("Filter %1").arg(f));
        filter->setPositionValue(f + 1);
        filters.push_back(filter);
    }
    for (int i = 0; i < kItems; ++i) {
        FileItem* item = FileItem::insertInManagedObjectContext(ui);
        const QString name = QStringLiteral("document-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        item->setFilename(name);
        item->setSortFileName(name);
        item->setFullpath(QStringLiteral("/home/user/Documents/") + name);
        item->setFolder(QStringLiteral("/home/user/Documents"));
        item->setExtension(QStringLiteral("txt"));
        item->setUti(QStringLiteral("public.plain-text"));
        item->setModDate(QDateTime::fromSecsSinceEpoch(1600000000 + i * 60, Qt::UTC));
        item->addFiltersObject(filters[i % kFilters]);
        if (i % 3 == 0) {
            item->addFiltersObject(filters[(i + 7) % kFilters]);
        }
    }
    model.saveContextToPersistentStore(model.uiContext(), nullptr);
}

// A fresh copy of the template in its own folder.
QString copyOfTemplate(const QString& name) {
    const QString folder = gRoot->filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::copy(templateStore(), QDir(folder).filePath(QStringLiteral("Quenbrook-v4.db")));
    return folder;
}

std::unique_ptr<ZMDataModel> openModel(const QString& folder) {
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = folder;
    configuration.inMemory = false;
    return std::make_unique<ZMDataModel>(configuration);
}

// Waits until the model's private contexts have run every block queued on them.
void drainQueues(ZMDataModel& model) {
    for (const auto& context : {model.masterContext(), model.childContext()}) {
        if (context) {
            context->waitForQueuedBlocks(std::chrono::seconds(10));
        }
    }
}

sqlite3* openRaw(const QString& folder) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(QDir(folder).filePath(QStringLiteral("Quenbrook-v4.db"))).constData(),
                    &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    return db;
}

// ---- open -------------------------------------------------------------------------------------

// The open is timed until the model is ready and its private queues have run what the open left
// on them; the close is timed on its own below, on both sides, as the reference's open does not
// keep the rows it reads.
void BM_Open_DataModel(benchmark::State& state) {
    const QString folder = copyOfTemplate(QStringLiteral("open"));
    for (auto _ : state) {
        auto model = openModel(folder);
        drainQueues(*model);
        benchmark::DoNotOptimize(model->uiContext());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}

// The reference's open: every item row read, as the store does when it opens; the connection is
// left open for the caller to close.
sqlite3* openAndReadRaw(const QString& folder) {
    sqlite3* db = openRaw(folder);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT pk, filename, fullpath, folder, extension, uti, sortFileName, modDate, itemType "
        "FROM FileItem",
        -1, &st, nullptr);
    qint64 sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_int64(st, 0) + sqlite3_column_bytes(st, 1) + sqlite3_column_bytes(st, 2);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "SELECT source, destination FROM FileItem_filters", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(sum);
    return db;
}

void BM_Open_RawSQLite(benchmark::State& state) {
    const QString folder = copyOfTemplate(QStringLiteral("open-raw"));
    for (auto _ : state) {
        sqlite3* db = openAndReadRaw(folder);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The CPU time of the whole process (every thread) so far, in seconds.
double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The two opens above back to back in each iteration (which one goes first alternates), so both sides
// of each ratio see the same load: run seconds apart on a busy machine, each swings with it. The row's
// time is the data model's; "paired_ratio" is the median of the iterations' ratios, "raw_ms" the
// median of the reference, and "cpu_ms"/"raw_cpu_ms" the medians of the CPU time each side spent on
// all its threads: on a busy machine, a side that spends more CPU than its wall time waits for more
// slices of the machine.
void BM_Open_PairedWithRawSQLite(benchmark::State& state) {
    const QString folder = copyOfTemplate(QStringLiteral("open-paired"));
    const QString rawFolder = copyOfTemplate(QStringLiteral("open-paired-raw"));
    std::vector<double> ratios;
    std::vector<double> rawSeconds;
    std::vector<double> modelCPU;
    std::vector<double> rawCPU;
    bool modelFirst = true;
    for (auto _ : state) {
        double rawTime = 0.0;
        auto timeRaw = [&] {
            const double cpu = processCPUSeconds();
            const auto start = std::chrono::steady_clock::now();
            sqlite3* db = openAndReadRaw(rawFolder);
            rawTime = secondsSince(start);
            rawCPU.push_back(processCPUSeconds() - cpu);
            sqlite3_close(db);
        };
        if (!modelFirst) {
            timeRaw();
        }
        const double cpu = processCPUSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto model = openModel(folder);
        drainQueues(*model);
        const double modelTime = secondsSince(start);
        modelCPU.push_back(processCPUSeconds() - cpu);
        benchmark::DoNotOptimize(model->uiContext());
        model.reset();
        if (modelFirst) {
            timeRaw();
        }
        modelFirst = !modelFirst;
        state.SetIterationTime(modelTime);
        ratios.push_back(modelTime / rawTime);
        rawSeconds.push_back(rawTime);
    }
    state.counters[bench::kPairedRatioCounter] = bench::median(ratios);
    state.counters["raw_ms"] = bench::median(rawSeconds) * 1000.0;
    state.counters["cpu_ms"] = bench::median(modelCPU) * 1000.0;
    state.counters["raw_cpu_ms"] = bench::median(rawCPU) * 1000.0;
}

// The close of what each open above made: the model with its row cache, and the connection.
void BM_Close_DataModel(benchmark::State& state) {
    const QString folder = copyOfTemplate(QStringLiteral("close"));
    for (auto _ : state) {
        state.PauseTiming();
        auto model = openModel(folder);
        drainQueues(*model);
        state.ResumeTiming();
        model.reset();
    }
}

void BM_Close_RawSQLite(benchmark::State& state) {
    const QString folder = copyOfTemplate(QStringLiteral("close-raw"));
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = openRaw(folder);
        sqlite3_exec(db,
                     "SELECT pk, filename, fullpath, folder, extension, uti, sortFileName, modDate, itemType "
                     "FROM FileItem; SELECT source, destination FROM FileItem_filters",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_close(db);
    }
}

// ---- fetch ------------------------------------------------------------------------------------

void BM_Fetch_DataModel(benchmark::State& state) {
    const QString folder = copyOfTemplate(QStringLiteral("fetch"));
    auto model = openModel(folder);
    ManagedObjectContext* ui = model->uiContext().get();
    const auto filters =
        ui->fetchAs<Filter>(Filter::requestAllWhere(FilterAttributes::title(), QStringLiteral("Filter 3")));
    Filter* filter = filters.front();
    // 100 unsaved changes in the context being fetched from.
    const auto some =
        ui->fetchAs<FileItem>(FileItem::requestAllSortedBy(FileItemAttributes::modDate(), true));
    for (int i = 0; i < 50; ++i) {
        some[i * 7]->setModDate(QDateTime::fromSecsSinceEpoch(1800000000 + i, Qt::UTC));
        FileItem* added = FileItem::insertInManagedObjectContext(ui);
        added->setFullpath(QStringLiteral("/home/user/new-%1").arg(i));
        added->addFiltersObject(filter);
    }
    platform::FetchRequest request = FileItem::requestAllSortedBy(
        FileItemAttributes::modDate(), false, Predicate::anyEqual(FileItemRelationships::filters(), filter));
    size_t found = 0;
    for (auto _ : state) {
        found = ui->fetch(request).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["results"] = static_cast<double>(found);
}

void BM_Fetch_RawSQLite(benchmark::State& state) {
    const QString folder = copyOfTemplate(QStringLiteral("fetch-raw"));
    sqlite3* db = openRaw(folder);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT i.pk, i.filename, i.fullpath, i.modDate FROM FileItem i JOIN FileItem_filters j ON "
        "j.source = i.pk WHERE j.destination = (SELECT pk FROM Filter WHERE title = 'Filter 3') "
        "ORDER BY i.modDate DESC",
        -1, &st, nullptr);
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++found;
            benchmark::DoNotOptimize(sqlite3_column_text(st, 2));
        }
        sqlite3_reset(st);
    }
    state.counters["results"] = static_cast<double>(found);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// ---- save chain -------------------------------------------------------------------------------

void BM_SaveBatch_DataModel(benchmark::State& state) {
    const QString folder = copyOfTemplate(QStringLiteral("save"));
    auto model = openModel(folder);
    const auto filters = model->uiContext()->fetchAs<Filter>(
        Filter::requestAllWhere(FilterAttributes::title(), QStringLiteral("Filter 5")));
    const platform::ManagedObjectID filterID = filters.front()->objectID();
    int batch = 0;
    for (auto _ : state) {
        ++batch;
        // A private child of the UI context, as the background work uses, saved level by level.
        ZMDataModel::ContextPtr child = model->newChildContext();
        child->performAndWait([&] {
            auto* filter = dynamic_cast<Filter*>(child->existingObjectWithID(filterID));
            for (int i = 0; i < kBatch; ++i) {
                FileItem* item = FileItem::insertInManagedObjectContext(child.get());
                item->setFullpath(QStringLiteral("/home/user/batch-%1/%2").arg(batch).arg(i));
                item->setFilename(QString::number(i));
                item->addFiltersObject(filter);
            }
        });
        model->saveContextToPersistentStore(child, nullptr);
    }
}

void BM_SaveBatch_RawSQLite(benchmark::State& state) {
    const QString folder = copyOfTemplate(QStringLiteral("save-raw"));
    sqlite3* db = openRaw(folder);
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* link = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO FileItem(pk, fullpath, filename, itemType, modDate) VALUES(?, ?, ?, 'file', ?)", -1,
        &item, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO FileItem_filters(source, destination) VALUES(?, 6)", -1, &link,
                       nullptr);
    qint64 pk = 1000000;
    int batch = 0;
    for (auto _ : state) {
        ++batch;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kBatch; ++i) {
            ++pk;
            const QByteArray path = QStringLiteral("/home/user/batch-%1/%2").arg(batch).arg(i).toUtf8();
            const QByteArray name = QByteArray::number(i);
            sqlite3_bind_int64(item, 1, pk);
            sqlite3_bind_text(item, 2, path.constData(), path.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 3, name.constData(), name.size(), SQLITE_TRANSIENT);
            sqlite3_bind_double(item, 4, 800000000.0 + i);
            sqlite3_step(item);
            sqlite3_reset(item);
            sqlite3_bind_int64(link, 1, pk);
            sqlite3_step(link);
            sqlite3_reset(link);
        }
        sqlite3_exec(db, "UPDATE primary_keys SET max = max + 500 WHERE entity = 'FileItem'; COMMIT", nullptr,
                     nullptr, nullptr);
    }
    sqlite3_finalize(item);
    sqlite3_finalize(link);
    sqlite3_close(db);
}

BENCHMARK(BM_Open_DataModel)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Open_RawSQLite)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Open_PairedWithRawSQLite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_Close_DataModel)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Close_RawSQLite)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Fetch_DataModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetch_RawSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBatch_DataModel)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SaveBatch_RawSQLite)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    gRoot = &root;
    buildTemplate();
    // Each figure beside its plain-SQLite reference, the medians of their repetitions.
    const int status = bench::runWithRatios(
        argc, argv,
        {{"BM_Open_DataModel/iterations:10", "BM_Open_RawSQLite/iterations:10"},
         {"BM_Close_DataModel/iterations:10", "BM_Close_RawSQLite/iterations:10"},
         {"BM_Fetch_DataModel", "BM_Fetch_RawSQLite"},
         {"BM_SaveBatch_DataModel/iterations:20", "BM_SaveBatch_RawSQLite/iterations:20"}});
    Log::shared().flush();
    return status;
}
