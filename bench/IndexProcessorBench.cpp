// One batch of the index processor (lookup by path, de-duplication, the sorted merge with the path
// test and filter memberships, and the save into the store) on a store of 5,000 items with five
// active filters, for batches of 1,000 and 10,000 records: half of each batch updates stored items,
// half makes new ones. The store's rows are loaded before the clock starts, as in a running program.
// Beside it the same work done plainly: one stat per path, then one SQLite
// transaction that updates or inserts each row. Prints the ratios after the run; the two are also
// alternated in each iteration for 10,000 records, the median of those paired ratios against the goal
// of 2.
#include "BenchRatios.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/HeapSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "tracking/QBIndexProcessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <vector>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

constexpr int kStored = 5000;
constexpr int kMaxBatch = 10000;

QTemporaryDir* gRoot = nullptr;

QString watchedFolder() {
    return gRoot->filePath(QStringLiteral("home/Watched"));
}
QString templateFolder() {
    return gRoot->filePath(QStringLiteral("template"));
}

// Stored items are files 0..4999; a batch of n records touches files 5000-n/2 .. 5000+n/2-1.
QString filePath(int i) {
    return QStringLiteral("%1/folder-%2/file-%3.txt")
        .arg(watchedFolder())
        .arg(i % 50)
        .arg(i, 5, 10, QLatin1Char('0'));
}

void buildFiles() {
    for (int i = 0; i < kStored + kMaxBatch / 2; ++i) {
        const QString path = filePath(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
}

void buildTemplate() {
    QDir().mkpath(templateFolder());
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = templateFolder();
    configuration.inMemory = false;
    ZMDataModel model(configuration);
    ManagedObjectContext* ui = model.uiContext().get();
    IndexSettings* rule = IndexSettings::insertInManagedObjectContext(ui);
    rule->setTypeValue(IndexSettingsTypeWatchedFolder);
    rule->setValue(watchedFolder());
    const char* extensions[] = {"txt", "pdf", "md", "png", "doc"};
    for (int f = 0; f < 5; ++f) {
        Filter* filter = Filter::insertInManagedObjectContext(ui);
        filter->setTitle(QStringLiteral("Filter %1").arg(f));
        filter->setPositionValue(f + 1);
        FilterAttribute* attribute = FilterAttribute::insertInManagedObjectContext(ui);
        attribute->setTypeValue(FilterAttribute::Extension);
        attribute->setValue(QString::fromLatin1(extensions[f]));
        filter->addAttributesObject(attribute);
    }
    for (int i = 0; i < kStored; ++i) {
        const QString path = filePath(i);
        FileItem* item = FileItem::insertInManagedObjectContext(ui);
        item->setFullpath(path);
        item->setFolder(QFileInfo(path).path());
        item->setFilename(QFileInfo(path).fileName());
        item->setExtension(QStringLiteral("txt"));
        item->setModDate(QDateTime::fromSecsSinceEpoch(1600000000 + i, Qt::UTC));
    }
    model.saveContextToPersistentStore(model.uiContext(), nullptr);
}

QString copyOfTemplate() {
    const QString folder = gRoot->filePath(QStringLiteral("run"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const QString& name : QDir(templateFolder()).entryList(QDir::Files)) {
        QFile::copy(QDir(templateFolder()).filePath(name), QDir(folder).filePath(name));
    }
    return folder;
}

std::vector<QBEventDataRef> records(int count) {
    std::vector<QBEventDataRef> out;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = kStored - count / 2; i < kStored + count / 2; ++i) {
        out.push_back(
            QBEventData::eventWithPath(filePath(i), now, QStringLiteral("org.example.Editor.desktop")));
    }
    return out;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One merge of `count` records by the index processor on a fresh copy of the template, its items in
// memory first; the seconds of the merge and its save. Adds the pages the timed work took fresh from
// the kernel (first writes into new heap pages) to `faults`.
double mergeWithProcessor(benchmark::State& state, int count, long* faults) {
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = copyOfTemplate();
    configuration.inMemory = false;
    auto model = std::make_unique<ZMDataModel>(configuration);
    auto processor = QBIndexProcessor::create(model.get());
    processor->setActiveApplicationProvider([] { return QStringLiteral("org.example.Editor.desktop"); });
    std::atomic<bool> done{false};
    bool changed = false;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        QString(QBIndexProcessor::kIndexerProcessedEventsNotification), processor.get(), nullptr,
        [&](const platform::Notification& note) {
            changed = note.userInfo.value(QString(QBIndexProcessor::kChangedKey)).toBool();
            done = true;
        });
    // A running program has its items in memory already (the list shows them).
    std::atomic<bool> warm{false};
    model->performBlock([&](ZMDataModel* dataModel, ManagedObjectContext* moc) {
        benchmark::DoNotOptimize(dataModel->allFileItemsInBatchesInMOC(moc).size());
        warm = true;
    });
    while (!warm) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    processor->addEvents(records(count));

    const auto start = std::chrono::steady_clock::now();
    const long faultsBefore = minorFaults();
    processor->processEvents();
    // The save's completion arrives on this thread's event loop; sleep until it does.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    *faults += minorFaults() - faultsBefore;
    const double seconds = secondsSince(start);

    if (!changed) {
        state.SkipWithError("the batch changed nothing");
    }
    token.remove();
    std::atomic<bool> drained{false};
    model->performBlock([&](ZMDataModel*, ManagedObjectContext*) { drained = true; });
    while (!drained) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    processor.reset();
    model.reset();
    return seconds;
}

void BM_Merge_IndexProcessor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    long faults = 0;
    for (auto _ : state) {
        state.SetIterationTime(mergeWithProcessor(state, count, &faults));
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// The plain way: stat each path, then update or insert each row in one transaction, on a fresh table
// of the stored items; the seconds of that work.
double mergeRaw(int count) {
    const QString path = gRoot->filePath(QStringLiteral("raw.db"));
    QFile::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE item(id INTEGER PRIMARY KEY, path TEXT UNIQUE, name TEXT, folder TEXT, "
                 "ext TEXT, modDate REAL, app TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO item(path, name, folder, ext, modDate) VALUES(?1, ?2, ?3, 'txt', ?4)",
                       -1, &insert, nullptr);
    for (int i = 0; i < kStored; ++i) {
        const QByteArray p = filePath(i).toUtf8();
        sqlite3_bind_text(insert, 1, p.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, "name", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, "folder", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const std::vector<QBEventDataRef> batch = records(count);

    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* upsert = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO item(path, name, folder, ext, modDate, app) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT(path) DO UPDATE SET modDate = max(modDate, excluded.modDate), app = "
        "excluded.app",
        -1, &upsert, nullptr);
    for (const QBEventDataRef& e : batch) {
        const QString p = e->path();
        const QByteArray encoded = QFile::encodeName(p);
        struct stat st;
        if (stat(encoded.constData(), &st) != 0) {
            continue;
        }
        const QFileInfo info(p);
        const QByteArray name = info.fileName().toUtf8();
        const QByteArray folder = info.path().toUtf8();
        const QByteArray ext = info.suffix().toUtf8();
        const QByteArray app = e->appBundleID().toUtf8();
        sqlite3_bind_text(upsert, 1, encoded.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(upsert, 2, name.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(upsert, 3, folder.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(upsert, 4, ext.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_double(upsert, 5, static_cast<double>(e->date().toSecsSinceEpoch()));
        sqlite3_bind_text(upsert, 6, app.constData(), -1, SQLITE_STATIC);
        sqlite3_step(upsert);
        sqlite3_reset(upsert);
    }
    sqlite3_finalize(upsert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = secondsSince(start);

    sqlite3_close(db);
    return seconds;
}

void BM_Merge_RawSQLite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.SetIterationTime(mergeRaw(count));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The two merges back to back in each iteration (which one goes first alternates), so both sides of
// each ratio see the same load: run seconds apart on a busy machine, each swings with it. The row's
// time is the index processor's; "paired_ratio" is the median of the iterations' ratios (the goal: 2),
// "raw_ms" the median of the reference.
void BM_Merge_PairedWithRawSQLite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    long faults = 0;
    std::vector<double> ratios;
    std::vector<double> rawSeconds;
    bool processorFirst = true;
    for (auto _ : state) {
        double raw = processorFirst ? 0.0 : mergeRaw(count);
        const double merged = mergeWithProcessor(state, count, &faults);
        if (processorFirst) {
            raw = mergeRaw(count);
        }
        processorFirst = !processorFirst;
        state.SetIterationTime(merged);
        ratios.push_back(merged / raw);
        rawSeconds.push_back(raw);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters[bench::kPairedRatioCounter] = bench::median(ratios);
    state.counters["raw_ms"] = bench::median(rawSeconds) * 1000.0;
}

}  // namespace

BENCHMARK(BM_Merge_IndexProcessor)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_Merge_RawSQLite)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_Merge_PairedWithRawSQLite)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

int main(int argc, char** argv) {
    // The heap behaves as in the program.
    platform::configureProcessHeap();
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    gRoot = &root;
    QDir().mkpath(watchedFolder());
    buildFiles();
    buildTemplate();
    const int result = bench::runWithRatios(argc, argv,
                                            {{"BM_Merge_IndexProcessor/1000/iterations:5/manual_time",
                                              "BM_Merge_RawSQLite/1000/iterations:5/manual_time"},
                                             {"BM_Merge_IndexProcessor/10000/iterations:5/manual_time",
                                              "BM_Merge_RawSQLite/10000/iterations:5/manual_time"}});
    Log::shared().flush();
    return result;
}
