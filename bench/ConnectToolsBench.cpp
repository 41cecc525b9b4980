// The connect-tools view counts the items that came from DEVONthink on the main thread at every
// activation: that count over 20,000 stored items, against the same count in plain SQLite.
#include "integrations/ConnectToolsModel.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/store/ManagedObjectContext.h"

#include "BenchRatios.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <memory>

using namespace quenbrook;

namespace {

// Times ConnectToolsModel::countDEVONthinkItems over a filled in-memory model, then a SQLite query
// over rows with the same paths and sources. Both sides take their sources from one function, so
// their "items" counters can be compared: a difference would mean that they do not count the same
// rows. The model is filled at the first request and kept for later calls, while the table is
// built anew whenever its benchmark function runs; neither build falls inside a timed loop. The
// two results are paired by name in main.
constexpr int kItems = 20000;

QString sourceOf(int i) {
    // One item in fifty from DEVONthink, in mixed spellings; the rest from other programs.
    if (i % 50 == 0) {
        // Item 100 gives the first spelling and item 150 the second. Over 20,000 items that makes
        // 200 of each, 400 in all.
        return i % 100 == 0 ? QStringLiteral("DEVONthink 3") : QStringLiteral("devonthink pro");
    }
    return i % 3 ? QStringLiteral("Editor") : QStringLiteral("Browser");
}

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<ZMDataModel> model;
    Store() {
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            // Set before the model is built, so that whatever it looks up through these variables
            // lies in the temporary folder.
            qputenv(name, dir.path().toLocal8Bit());
        }
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = dir.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        platform::ManagedObjectContext* ui = model->uiContext().get();
        for (int i = 0; i < kItems; ++i) {
            FileItem* item = FileItem::insertInManagedObjectContext(ui);
            item->setFullpath(QStringLiteral("/home/user/Documents/f-%1.txt").arg(i));
            item->setSourceApplicationName(sourceOf(i));
        }
        std::atomic<bool> saved{false};
        model->saveContextToPersistentStore(model->uiContext(), [&] { saved = true; });
        // The save reports its end through the callback, so this thread keeps running its events
        // until the flag is set. The application object in main must exist by then.
        while (!saved) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
};

Store& store() {
    static Store* value = new Store();
    return *value;
}

void BM_CountDEVONthinkItems(benchmark::State& state) {
    ZMDataModel* model = store().model.get();
    int count = 0;
    for (auto _ : state) {
        count = ConnectToolsModel::countDEVONthinkItems(model);
        benchmark::DoNotOptimize(count);
    }
    state.counters["items"] = count;
}
BENCHMARK(BM_CountDEVONthinkItems)->Unit(benchmark::kMillisecond);

// Reference: the same rows in one SQLite table in memory, counted with a prefix match that ignores case.
void BM_ReferenceSQLiteCount(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, path TEXT, source TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items(path, source) VALUES(?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kItems; ++i) {
        const QByteArray path = QStringLiteral("/home/user/Documents/f-%1.txt").arg(i).toUtf8();
        const QByteArray source = sourceOf(i).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, since both byte arrays die at the end of
        // each turn.
        sqlite3_bind_text(insert, 1, path.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, source.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* count = nullptr;
    // LIKE ignores the case of ASCII letters by default, so this one pattern matches both
    // spellings.
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM items WHERE source LIKE 'devonthink%'", -1, &count, nullptr);
    int result = 0;
    for (auto _ : state) {
        sqlite3_step(count);
        result = sqlite3_column_int(count, 0);
        // Without the reset the next step would not run the query from its start.
        sqlite3_reset(count);
        benchmark::DoNotOptimize(result);
    }
    state.counters["items"] = result;
    // Statements go before the connection: sqlite3_close refuses to close while one is still open.
    sqlite3_finalize(count);
    sqlite3_close(db);
}
BENCHMARK(BM_ReferenceSQLiteCount)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runWithRatios(argc, argv, {{"BM_CountDEVONthinkItems", "BM_ReferenceSQLiteCount"}});
}
