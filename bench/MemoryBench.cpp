// The memory of the running program with the main window on an X display, once it has settled (its
// start-up pass saved, the list's items read, and its threads idle):
// - per item: the program started over a store of file items (their files on disk in a watched folder),
//   beside the same program over a store without items (the reference); the figure is the growth per
//   item of the settled resident set (and of the high-water mark) over that reference;
// - after a burst: the program started over an empty store takes in a burst of 20,000 new files written
//   into its watched folder while it runs, twice the most items the settings keep ("MaximumItems" at
//   its largest, 10,000, set here for every home), so the program cuts the surplus while it runs; once
//   the burst's last file is an item, the store's count is steady and the program idle again, its
//   resident set is set beside a fresh start of the program over the same store (the reference, in
//   the same iteration, so the row keeps its meaning in any order). A burst that leaves the store past
//   the limit (within the margin the running program allows) is topped up with the few files that
//   take it past the margin, so the program's clean-up cuts it to the limit as a fresh start's does:
//   both then hold the same items; the line after the run says how many each held.
// The whole run keeps to a budget of time: a row that would start past it is skipped. Needs $DISPLAY
// (a window manager on it); each start runs in a temporary home of its own, without a session bus.
#include "BenchPaths.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"
#include "tracking/RetentionCleaner.h"

#include "BenchRatios.h"
#include "ProgramHome.h"
#include "StoredWebPages.h"
#include "kit/SettingKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace quenbrook;
using bench::processorMs;
using bench::statusKilobytes;
using bench::storedItems;
using bench::useHome;

namespace {

// The most items the settings keep.
constexpr int kMaximumItems = 10000;
// The program's info line once the list's items were read after the start-up pass and it was idle.
constexpr const char* kSettledLine = "[Launch] settled";
// How long the program is idle before its memory after a burst is read.
constexpr int kBurstQuietSeconds = 4;
// The files of a burst: twice the most items the settings keep.
constexpr int kBurstFiles = 2 * kMaximumItems;
// The longest wait for a start to settle, and for a burst to reach the store.
constexpr int kSettleTimeoutMs = 60000;
constexpr int kBurstTimeoutMs = 180000;
// The whole run's budget: a row is not started past it.
constexpr qint64 kRunBudgetMs = 20 * 60 * 1000;
QElapsedTimer gRunTimer;

bool pastBudget(benchmark::State& state) {
    if (gRunTimer.isValid() && gRunTimer.elapsed() > kRunBudgetMs) {
        state.SkipWithError("past the run's budget of time");
        return true;
    }
    return false;
}
// How many folders the files of a store or a burst are spread over.
constexpr int kFolders = 100;

// One temporary home per store; the program and this process share it.
using Home = bench::ProgramHome;

// What a settled program holds.
struct Memory {
    double rssKB = -1;
    double anonKB = -1;
    double hwmKB = -1;
};

// The program started in a home, its output followed.
class RunningProgram {
  public:
    RunningProgram(const Home& home, bool withWindow) {
        QProcessEnvironment environment = bench::programEnvironment(withWindow);
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/.local/state"));
        program_.setProcessEnvironment(environment);
        program_.setProcessChannelMode(QProcess::MergedChannels);
        // Another build of the program (for runs paired with the tree before a change) when named.
        const QString executable = qEnvironmentVariableIsSet("QB_BENCH_PROGRAM")
                                       ? qEnvironmentVariable("QB_BENCH_PROGRAM")
                                       : QStringLiteral(QB_QUENBROOK_EXECUTABLE);
        program_.start(executable, {});
    }
    ~RunningProgram() {
        // A program that has ended has no id left (0 would name this process's whole group).
        const qint64 id = program_.processId();
        if (running() && id > 0) {
            ::kill(static_cast<pid_t>(id), SIGTERM);
        }
        if (running() && !program_.waitForFinished(30000)) {
            program_.kill();
            program_.waitForFinished();
        }
        if (qEnvironmentVariableIsSet("QB_BENCH_SHOW_OUTPUT")) {
            std::fprintf(stderr, "%s\n", output_.constData());
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    qint64 pid() const { return program_.processId(); }
    bool running() const { return program_.state() != QProcess::NotRunning; }
    const QByteArray& output() const { return output_; }

    // Reads the output until `line` appears, for at most `timeoutMs`.
    bool waitForLine(const char* line, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!output_.contains(line) && running() && timer.elapsed() < timeoutMs) {
            program_.waitForReadyRead(20);
            output_ += program_.readAll();
        }
        return output_.contains(line);
    }

    // Waits until the program's threads are idle: under 10 ms of processor time in a second,
    // `quietSeconds` times in a row (a minute at most); then reads its memory.
    Memory settledMemory(int wantedQuietSeconds = 2) {
        QElapsedTimer timer;
        timer.start();
        int quietSeconds = 0;
        double before = processorMs(pid());
        while (quietSeconds < wantedQuietSeconds && running() && timer.elapsed() < kSettleTimeoutMs) {
            QElapsedTimer second;
            second.start();
            while (second.elapsed() < 1000) {
                program_.waitForReadyRead(50);
                output_ += program_.readAll();
            }
            const double now = processorMs(pid());
            quietSeconds = now - before < 10 ? quietSeconds + 1 : 0;
            before = now;
        }
        Memory memory;
        if (running()) {
            memory.rssKB = statusKilobytes(pid(), "VmRSS");
            memory.anonKB = statusKilobytes(pid(), "RssAnon");
            memory.hwmKB = statusKilobytes(pid(), "VmHWM");
        }
        return memory;
    }

  private:
    QProcess program_;
    QByteArray output_;
};

QString folderOf(const Home& home, const QString& part, int i) {
    return home.watched() + QStringLiteral("/%1-%2").arg(part).arg(i % kFolders);
}

// A home with a store set up by a first (headless) run, its watched folder with empty subfolders for
// `part`, and the most items the settings allow.
std::unique_ptr<Home> newHome(const QString& part) {
    auto home = std::make_unique<Home>();
    home->dir = std::make_unique<QTemporaryDir>();
    if (qEnvironmentVariableIsSet("QB_BENCH_KEEP_HOMES")) {
        home->dir->setAutoRemove(false);
        std::fprintf(stderr, "home: %s\n", qPrintable(home->path()));
    }
    useHome(home->path());
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setValue(QStringLiteral("MaximumItems"), kMaximumItems);
    defaults.setValue(kAnalyticsEndpointKey.key(), QStringLiteral("http://127.0.0.1:9/api/event"));
    for (int f = 0; f < kFolders; ++f) {
        QDir().mkpath(folderOf(*home, part, f));
    }
    {
        RunningProgram first(*home, false);
        first.waitForLine("[Tracking] initialization", 60000);
    }
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = home->dataDirectory();
    configuration.inMemory = false;
    ZMDataModel model(configuration);
    // Watched folders inside the home are kept as the settings keep them, from "~".
    model.insertSettingType(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Watched"),
                            model.uiContext().get());
    bench::saveAndWait(model);
    return home;
}

QString burstFile(const Home& home, const QString& part, int i) {
    return folderOf(home, part, i) + QStringLiteral("/document-%1.txt").arg(i);
}

// One byte into each of `count` new files of the home's watched folder (numbered from `first`), as
// an editor or a download writes them: create, write, close.
void writeFiles(const Home& home, const QString& part, int count, int first = 0) {
    for (int i = first; i < first + count; ++i) {
        const QByteArray path = QFile::encodeName(burstFile(home, part, i));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, "x", 1);
            ::close(fd);
        }
    }
}

// A home whose store holds `count` file items, their files present, one second apart.
std::unique_ptr<Home> homeWithFileItems(int count) {
    std::unique_ptr<Home> home = newHome(QStringLiteral("stored"));
    writeFiles(*home, QStringLiteral("stored"), count);
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = home->dataDirectory();
    configuration.inMemory = false;
    ZMDataModel model(configuration);
    const auto ui = model.uiContext();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        const QString folder = folderOf(*home, QStringLiteral("stored"), i);
        const QString name = QStringLiteral("document-%1.txt").arg(i);
        FileItem* item = FileItem::insertInManagedObjectContext(ui.get());
        item->setFilename(name);
        item->setFullpath(folder + QLatin1Char('/') + name);
        item->setFolder(folder);
        item->setUti(QString::fromLatin1(platform::TypeIdentifiers::kText));
        item->setModDate(now.addSecs(-i));
    }
    bench::saveAndWait(model);
    return home;
}

std::map<int, std::vector<Memory>> gWithWindow;

double medianOf(const std::vector<Memory>& runs, double Memory::*field) {
    std::vector<double> values;
    for (const Memory& memory : runs) {
        values.push_back(memory.*field / 1024.0);
    }
    return bench::median(values);
}

// The program with the window over a store of `items` file items, settled; the time is the start
// until settled.
void BM_MemoryWithWindow(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    const int items = static_cast<int>(state.range(0));
    std::unique_ptr<Home> home = homeWithFileItems(items);
    std::vector<Memory> runs;
    for (auto _ : state) {
        if (pastBudget(state)) {
            return;
        }
        QElapsedTimer timer;
        timer.start();
        RunningProgram program(*home, true);
        if (!program.waitForLine(kSettledLine, kSettleTimeoutMs)) {
            state.SkipWithError("the program did not settle");
            return;
        }
        const Memory memory = program.settledMemory();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (memory.rssKB < 0) {
            state.SkipWithError("the program ended");
            return;
        }
        runs.push_back(memory);
    }
    const int stored = storedItems(home->storePath());
    if (stored < items) {
        state.SkipWithError("the start-up pass dropped items");
        return;
    }
    state.counters["items"] = stored;
    state.counters["VmRSS_MB"] = medianOf(runs, &Memory::rssKB);
    state.counters["RssAnon_MB"] = medianOf(runs, &Memory::anonKB);
    state.counters["VmHWM_MB"] = medianOf(runs, &Memory::hwmKB);
    std::vector<Memory>& kept = gWithWindow[items];
    kept.insert(kept.end(), runs.begin(), runs.end());
}
// Three starts of each per repetition (`make bench` repeats each row three times): the figure per item
// is the difference of two readings of about 60 MB, each of which moves by half a megabyte from start
// to start, so the medians over the repetitions' starts keep it within a tenth of a kilobyte per item.
BENCHMARK(BM_MemoryWithWindow)
    ->Arg(0)
    ->Arg(5000)
    ->Arg(kMaximumItems)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

struct BurstRun {
    Memory afterBurst;
    Memory freshStart;
    int afterBurstItems = -1;
    int freshStartItems = -1;
};
std::map<int, std::vector<BurstRun>> gBursts;

// The runs' readings after the burst and at the fresh start, and how many MB the first held more.
struct BurstFigures {
    std::vector<Memory> after;
    std::vector<Memory> fresh;
    std::vector<double> difference;
};

BurstFigures burstFigures(const std::vector<BurstRun>& runs) {
    BurstFigures figures;
    for (const BurstRun& run : runs) {
        figures.after.push_back(run.afterBurst);
        figures.fresh.push_back(run.freshStart);
        figures.difference.push_back((run.afterBurst.rssKB - run.freshStart.rssKB) / 1024.0);
    }
    return figures;
}

// Whether the store holds the item of the file at `path`.
bool storesPath(const QString& storePath, const QString& path) {
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* statement = nullptr;
        const QByteArray text = path.toUtf8();
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM \"FileItem\" WHERE fullpath = ?1", -1, &statement,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
            found = sqlite3_step(statement) == SQLITE_ROW;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

// How many items of the store the size limit may remove (neither favorites nor flagged); -1 when it
// cannot be read.
int removableItems(const QString& storePath) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT count(*) FROM \"FileItem\" WHERE coalesce(isFavorite, 0) = 0 AND "
                               "coalesce(flagged, 0) = 0",
                               -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            rows = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// Waits until the item of the file at `last` is in the store and the store's count has not moved for
// two seconds, for at most `timeoutMs`; the count, or -1.
int waitForSteadyStore(const Home& home, RunningProgram& program, const QString& last, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    int count = -1;
    QElapsedTimer steady;
    steady.start();
    while (program.running() && timer.elapsed() < timeoutMs) {
        const int now = storedItems(home.storePath());
        if (now != count) {
            count = now;
            steady.restart();
        } else if (steady.elapsed() >= 2000 && storesPath(home.storePath(), last)) {
            return count;
        }
        QThread::msleep(100);
    }
    return -1;
}

// The program with the window over an empty store takes in `count` new files of its watched folder
// (more than the settings keep, so it cuts the surplus while it runs); once the last is an item and the
// store steady, topped up to the limit as said at the top, and the program idle, its memory; then a
// fresh start over the same store, settled, the reference. The time is from the first file written
// until the last was an item and the store steady.
void BM_MemoryAfterBurst(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const QString part = QStringLiteral("burst");
    std::vector<BurstRun> runs;
    for (auto _ : state) {
        if (pastBudget(state)) {
            return;
        }
        std::unique_ptr<Home> home = newHome(part);
        BurstRun run;
        {
            RunningProgram program(*home, true);
            if (!program.waitForLine(kSettledLine, kSettleTimeoutMs)) {
                state.SkipWithError("the program did not settle");
                return;
            }
            program.settledMemory();
            QElapsedTimer timer;
            timer.start();
            writeFiles(*home, part, count);
            int stored =
                waitForSteadyStore(*home, program, burstFile(*home, part, count - 1), kBurstTimeoutMs);
            state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            if (stored < 0) {
                state.SkipWithError("the burst did not reach the store");
                return;
            }
            // Within the margin past the limit: the few files more that take the items the limit may
            // remove past the margin, so the program cuts them to the limit.
            int written = count;
            int removable = removableItems(home->storePath());
            for (int round = 0; round < 3 && stored >= 0 && removable > kMaximumItems; ++round) {
                const int more = std::max(
                    1, static_cast<int>(kMaximumItems + RetentionCleaner::limitMargin(kMaximumItems)) + 1 -
                           removable);
                writeFiles(*home, part, more, written);
                written += more;
                stored =
                    waitForSteadyStore(*home, program, burstFile(*home, part, written - 1), kBurstTimeoutMs);
                removable = removableItems(home->storePath());
            }
            // The program hands back what a burst left a few seconds after its last batch.
            run.afterBurst = program.settledMemory(kBurstQuietSeconds);
            run.afterBurstItems = storedItems(home->storePath());
        }
        {
            RunningProgram program(*home, true);
            if (!program.waitForLine(kSettledLine, kSettleTimeoutMs)) {
                state.SkipWithError("the fresh start did not settle");
                return;
            }
            run.freshStart = program.settledMemory();
            run.freshStartItems = storedItems(home->storePath());
        }
        if (run.afterBurst.rssKB < 0 || run.freshStart.rssKB < 0) {
            state.SkipWithError("the program ended");
            return;
        }
        runs.push_back(run);
    }
    const auto [after, fresh, difference] = burstFigures(runs);
    state.counters["VmRSS_MB"] = medianOf(after, &Memory::rssKB);
    state.counters["RssAnon_MB"] = medianOf(after, &Memory::anonKB);
    state.counters["fresh_VmRSS_MB"] = medianOf(fresh, &Memory::rssKB);
    state.counters["fresh_RssAnon_MB"] = medianOf(fresh, &Memory::anonKB);
    state.counters["beyond_fresh_MB"] = bench::median(difference);
    state.counters["items"] = runs.empty() ? 0 : runs.back().afterBurstItems;
    state.counters["fresh_items"] = runs.empty() ? 0 : runs.back().freshStartItems;
    std::vector<BurstRun>& kept = gBursts[count];
    kept.insert(kept.end(), runs.begin(), runs.end());
}
// One burst per repetition: `make bench` repeats each row three times.
BENCHMARK(BM_MemoryAfterBurst)
    ->Arg(kBurstFiles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gRunTimer.start();
    const int status = bench::runWithRatios(argc, argv, {});
    // Per item: the growth of the settled resident set (and of the high-water mark) over the program
    // with the window and no items, medians of the starts.
    if (gWithWindow.count(0)) {
        const double emptyRss = medianOf(gWithWindow[0], &Memory::rssKB);
        const double emptyHwm = medianOf(gWithWindow[0], &Memory::hwmKB);
        for (const auto& [items, runs] : gWithWindow) {
            if (items == 0) {
                continue;
            }
            const double rss = medianOf(runs, &Memory::rssKB);
            const double hwm = medianOf(runs, &Memory::hwmKB);
            const double perItem = (rss - emptyRss) * 1024.0 / items;
            std::printf(
                "memory with the window, %d items: VmRSS %.1f MB (no items %.1f MB), %.2f kB per item; "
                "VmHWM %.1f MB (no items %.1f MB), %.2f kB per item; goal <= 0.6 kB per item: ratio %.2f\n",
                items, rss, emptyRss, perItem, hwm, emptyHwm, (hwm - emptyHwm) * 1024.0 / items,
                perItem / 0.6);
        }
    }
    for (const auto& [count, runs] : gBursts) {
        const auto [after, fresh, difference] = burstFigures(runs);
        std::printf(
            "memory after a burst of %d files (%d items kept): VmRSS %.1f MB, a fresh start of the same "
            "store (%d items) %.1f MB, %.1f MB more (median of %zu); goal <= 10 MB: ratio %.2f\n",
            count, runs.back().afterBurstItems, medianOf(after, &Memory::rssKB), runs.back().freshStartItems,
            medianOf(fresh, &Memory::rssKB), bench::median(difference), runs.size(),
            bench::median(difference) / 10.0);
    }
    Log::shared().flush();
    return status;
}
