// Cold start of the program, headless, on a store of 10,000 items: from the process start until it is
// ready (the first save reached the store and the monitors run), beside the same store read whole with
// plain SQLite and the start of a process that does nothing.
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"

#include "BenchRatios.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <signal.h>

#include <cstdio>

using namespace quenbrook;

namespace {

constexpr int kItems = 10000;
// The program's info line once its start-up has finished (monitors started, rules posted).
constexpr const char* kReadyLine = "[Tracking] initialization";

QTemporaryDir* gHome = nullptr;

QProcessEnvironment programEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "ZMDATAMODEL_TEST"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

QString dataDirectory() {
    return gHome->path() + QStringLiteral("/.local/share/Quenbrook");
}

// How many items the store holds.
int storedItems() {
    sqlite3* db = nullptr;
    int rows = 0;
    sqlite3_open_v2((dataDirectory() + QStringLiteral("/Quenbrook-v4.db")).toUtf8().constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM \"FileItem\"", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        rows = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Starts the program and answers the milliseconds until its ready line, or -1.
double startUntilReady() {
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(QB_QUENBROOK_EXECUTABLE), {});
    QByteArray output;
    double elapsed = -1;
    while (timer.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(5);
        output += program.readAll();
        if (output.contains(kReadyLine)) {
            elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
    if (elapsed < 0) {
        std::fprintf(stderr, "the program never became ready:\n%s\n", output.constData());
    } else if (qEnvironmentVariableIsSet("QB_BENCH_SHOW_OUTPUT")) {
        std::fprintf(stderr, "%s\n", output.constData());
    }
    return elapsed;
}

// A first run sets the store up (built-in content, onboarding done at once); then the items are added.
void buildStore() {
    startUntilReady();
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = dataDirectory();
    configuration.inMemory = false;
    ZMDataModel model(configuration);
    const auto ui = model.uiContext();
    for (int i = 0; i < kItems; ++i) {
        FileItem::fileItemWithURLString(QStringLiteral("https://example.com/page/%1").arg(i),
                                        QStringLiteral("Page %1").arg(i), ui.get());
    }
    bool saved = false;
    model.saveContextToPersistentStore(ui, [&saved] { saved = true; });
    QElapsedTimer timer;
    timer.start();
    while (!saved && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void BM_ColdStartToReady(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = startUntilReady();
        if (ms < 0) {
            state.SkipWithError("not ready");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["items"] = storedItems();
}
BENCHMARK(BM_ColdStartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Reference_SQLiteReadAllItems(benchmark::State& state) {
    const QByteArray path = (dataDirectory() + QStringLiteral("/Quenbrook-v4.db")).toUtf8();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM \"FileItem\"", -1, &statement, nullptr);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
            }
            ++rows;
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        if (rows < kItems) {
            state.SkipWithError("store not filled");
            return;
        }
    }
}
BENCHMARK(BM_Reference_SQLiteReadAllItems)->Unit(benchmark::kMillisecond);

void BM_Reference_ProcessStart(benchmark::State& state) {
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("/bin/true"), {});
        process.waitForFinished();
    }
}
BENCHMARK(BM_Reference_ProcessStart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    gHome = &home;
    // The program and this process share the temporary home.
    const QString root = home.path();
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (root + QStringLiteral("/.local/state")).toUtf8());
    platform::UserDefaults::resetStandard();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // All 10,000 items stay through the clean-up at the end of each start; the launch event goes
    // nowhere.
    defaults.setValue(QStringLiteral("MaximumItems"), 2 * kItems);
    defaults.setValue(QString(PlausibleAnalyticsClient::kEndpointKey),
                      QStringLiteral("http://127.0.0.1:9/api/event"));
    buildStore();
    const int status = quenbrook::bench::runWithRatios(
        argc, argv,
        {{"BM_ColdStartToReady/iterations:5/manual_time", "BM_Reference_SQLiteReadAllItems"},
         {"BM_ColdStartToReady/iterations:5/manual_time", "BM_Reference_ProcessStart"}});
    Log::shared().flush();
    return status;
}
