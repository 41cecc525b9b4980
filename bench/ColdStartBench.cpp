// Cold start of the program, headless, on stores of 5,000 and 10,000 items (it keeps at most 10,000): from
// the process start until it is ready (the first save reached the store and the monitors run) and until its
// start-up pass (clean-up and the full filter pass) was saved, beside the same store read whole with plain
// SQLite (in this process, and as a program of its own: the sqlite3 shell) and the start of a
// process that does nothing. Each start also reports the longest stretch
// in which the program's main thread did not serve its loop, and the memory it held (VmHWM) once
// the pass was done, beside an empty store; the same memory with the main window on an X display
// (when $DISPLAY is set), where the list and its search entries hold the items too; that row also
// reports the longest main-thread block from the start until the list's items were read and the
// program idle (median and worst of its starts; the program logs each block over 50 ms). The pass is
// also timed over file items whose files are on disk in a watched folder, beside the plain read of that
// store and the file checks at their floor (statx and getxattr of every file, over the cores), and
// the longest main-thread block of those starts is a row of its own beside the same start on an
// empty store. Last, the longest main-thread block of a start over a store past the size limit, which
// cuts the surplus.
#include "BenchPaths.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"

#include "BenchRatios.h"
#include "FileChecksFloor.h"
#include "LoadAverage.h"
#include "ProgramHome.h"
#include "StoredWebPages.h"
#include "WatchedFileItems.h"
#include "kit/SettingKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace quenbrook;
using bench::processorMs;
using bench::programEnvironment;
using bench::statusKilobytes;
using bench::storedItems;
using bench::useHome;

namespace {

// The program's info line once its start-up has finished (monitors started, rules posted).
constexpr const char* kReadyLine = "[Tracking] initialization";
// The program's info line once the start-up clean-up and filter pass were saved, with the longest
// main-thread blocks of the start.
constexpr const char* kPassLine = "[Launch] start-up pass finished";

// One temporary home per store; the program and this process share it.
using Home = bench::ProgramHome;
// Web pages, or file items whose files are in a watched folder of the home.
enum class Stored { WebPages, Files };
std::map<std::pair<Stored, int>, Home> gHomes;

struct Start {
    double readyMs = -1;
    double passMs = -1;
    double beforeLoopMs = -1;
    double longestBlockMs = -1;
    double hwmKB = -1;
    // The processor time the program had used when its pass was saved (user and system, all threads).
    double cpuMs = -1;
    // From the start until the list's items were read and the program idle (only with a window).
    double settledLongestBlockMs = -1;
    // How many blocks of 16 ms or more there were meanwhile.
    double settledBlocksOver16 = -1;
};

// The program's info line once the list was filled from the store (only with a window).
constexpr const char* kListRefreshedLine = "Refreshed items:";
// The program's info line once the list's items were read after the pass and the program idle, with
// the longest main-thread block since the start and each block over 50 ms.
constexpr const char* kSettledLine = "[Launch] settled";

// Starts the program in `home` and follows it until its pass line (or only until ready). With a
// window the high-water mark is read once the list was refreshed too.
Start startProgram(const Home& home, bool untilPass, bool withWindow = false) {
    QProcessEnvironment environment = programEnvironment(withWindow);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/.local/state"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    // Another build of the program (for runs paired with the tree before a change) when named.
    const QString executable = qEnvironmentVariableIsSet("QB_BENCH_PROGRAM")
                                   ? qEnvironmentVariable("QB_BENCH_PROGRAM")
                                   : QStringLiteral(QB_QUENBROOK_EXECUTABLE);
    program.start(executable, {});
    QByteArray output;
    Start start;
    while (timer.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(5);
        output += program.readAll();
        if (start.readyMs < 0 && output.contains(kReadyLine)) {
            start.readyMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            if (!untilPass) {
                break;
            }
        }
        if (untilPass && output.contains(kPassLine)) {
            start.passMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            start.cpuMs = processorMs(program.processId());
            const QString text = QString::fromUtf8(output);
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("beforeLoop=([0-9.]+)ms longestBlock=([0-9.]+)ms"))
                    .match(text);
            if (match.hasMatch()) {
                start.beforeLoopMs = match.captured(1).toDouble();
                start.longestBlockMs = match.captured(2).toDouble();
            }
            // The list refresh the pass announces runs next; the high-water mark is read after it.
            QElapsedTimer settle;
            settle.start();
            while ((settle.elapsed() < 1000 ||
                    (withWindow && !output.contains(kListRefreshedLine) && settle.elapsed() < 30000) ||
                    (withWindow && !output.contains(kSettledLine) && settle.elapsed() < 30000)) &&
                   program.state() != QProcess::NotRunning) {
                program.waitForReadyRead(50);
                output += program.readAll();
            }
            const QRegularExpressionMatch settled =
                QRegularExpression(
                    QStringLiteral(
                        "\\[Launch\\] settled .*longestBlock=([0-9.]+)ms(?: blocksOver16ms=([0-9]+))?"))
                    .match(QString::fromUtf8(output));
            if (settled.hasMatch()) {
                start.settledLongestBlockMs = settled.captured(1).toDouble();
                if (settled.hasCaptured(2)) {
                    start.settledBlocksOver16 = settled.captured(2).toDouble();
                }
            }
            start.hwmKB = statusKilobytes(program.processId(), "VmHWM");
            break;
        }
    }
    // An ended program has no id left: 0 would signal this process's whole group.
    if (program.processId() > 0) {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    }
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
    if (start.readyMs < 0 || (untilPass && start.passMs < 0)) {
        std::fprintf(stderr, "the program never became ready:\n%s\n", output.constData());
    } else if (qEnvironmentVariableIsSet("QB_BENCH_SHOW_OUTPUT")) {
        std::fprintf(stderr, "%s\n", output.constData());
    }
    return start;
}

// The files of the items of a home with file items: 100 folders in a watched one.
QString filePath(const Home& home, int i) {
    return bench::watchedFilePath(home.path(), i);
}

// A first run sets the store up (built-in content, onboarding done at once); then the items are added.
const Home& homeWithItems(int items, Stored kind = Stored::WebPages) {
    auto found = gHomes.find({kind, items});
    if (found != gHomes.end()) {
        return found->second;
    }
    Home& home = gHomes[{kind, items}];
    home.dir = std::make_unique<QTemporaryDir>();
    // Kept for profiling the program by hand on the same store.
    if (qEnvironmentVariableIsSet("QB_BENCH_KEEP_HOMES")) {
        home.dir->setAutoRemove(false);
        std::fprintf(stderr, "home with %d items: %s\n", items, qPrintable(home.path()));
    }
    useHome(home.path());
    // The program's debug log into the home's log folder, to follow a start by hand.
    if (qEnvironmentVariableIsSet("QB_BENCH_DEBUG_LOG")) {
        platform::UserDefaults::standard().setValue(QStringLiteral("Logging"), true);
    }
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // All items stay through the clean-up at the end of each start; the launch event goes nowhere.
    defaults.setValue(QStringLiteral("MaximumItems"), 2 * std::max(items, 1));
    defaults.setValue(kAnalyticsEndpointKey.key(), QStringLiteral("http://127.0.0.1:9/api/event"));
    startProgram(home, false);
    if (items > 0) {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.dataDirectory();
        configuration.inMemory = false;
        ZMDataModel model(configuration);
        if (kind == Stored::Files) {
            bench::saveWatchedFileItems(home.path(), model, items);
        } else {
            bench::saveWebPages(model, items);
        }
    }
    return home;
}

// Each repetition's figure, for the median printed after the run.
std::map<int, std::vector<double>> gHighWaterMB;
// The file-item pass timed from the process start (exec), the medians of each repetition's starts.
std::map<int, std::vector<double>> gFilePassFromExecMs;

void BM_ColdStartToReady(benchmark::State& state) {
    const Home& home = homeWithItems(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const Start start = startProgram(home, false);
        if (start.readyMs < 0) {
            state.SkipWithError("not ready");
            return;
        }
        state.SetIterationTime(start.readyMs / 1000.0);
    }
    state.counters["items"] = storedItems(home.storePath());
}
BENCHMARK(BM_ColdStartToReady)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Until the start-up pass was saved; the longest main-thread blocks and the memory are the worst of
// the iterations.
// With `passAlone` each start counts from the program's ready line (where the clean-up starts) to the
// pass line, and the time from the process start is a counter.
void passDone(benchmark::State& state, Stored kind, bool passAlone = false) {
    const int items = static_cast<int>(state.range(0));
    const Home& home = homeWithItems(items, kind);
    double longest = 0;
    double beforeLoop = 0;
    double hwm = 0;
    std::vector<double> fromStart;
    std::vector<double> processor;
    for (auto _ : state) {
        const Start start = startProgram(home, true);
        if (start.passMs < 0) {
            state.SkipWithError("start-up pass not finished");
            return;
        }
        state.SetIterationTime((passAlone ? start.passMs - start.readyMs : start.passMs) / 1000.0);
        fromStart.push_back(start.passMs);
        processor.push_back(start.cpuMs);
        longest = std::max(longest, start.longestBlockMs);
        beforeLoop = std::max(beforeLoop, start.beforeLoopMs);
        hwm = std::max(hwm, start.hwmKB / 1024.0);
    }
    state.counters["items"] = storedItems(home.storePath());
    // Every file is present and watched, and the size limit keeps them all (the program keeps at most
    // 10,000 items, so no store here is larger): a pass that dropped any would have timed other work
    // from its second start on.
    if (storedItems(home.storePath()) < items) {
        state.SkipWithError(kind == Stored::Files ? "the pass dropped file items" : "the pass dropped items");
        return;
    }
    state.counters["longest_block_ms"] = longest;
    state.counters["before_loop_ms"] = beforeLoop;
    state.counters["VmHWM_MB"] = hwm;
    // Medians of the starts: from the process start, and the program's processor time by then.
    state.counters["from_start_ms"] = bench::median(fromStart);
    state.counters["cpu_ms"] = bench::median(processor);
    if (kind == Stored::WebPages) {
        gHighWaterMB[items].push_back(hwm);
    }
    if (kind == Stored::Files && passAlone) {
        gFilePassFromExecMs[items].push_back(bench::median(fromStart));
    }
}

void BM_ColdStartPassDone(benchmark::State& state) {
    passDone(state, Stored::WebPages);
}
BENCHMARK(BM_ColdStartPassDone)
    ->Arg(0)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The pass alone (from the ready line, where the clean-up starts, until the pass was saved) over file
// items whose files are all present in the watched folder: each item takes the full path test in the
// clean-up, then the filter pass. The same starts timed from the exec of the program (what a person
// waits for) are printed after the run, beside the goal.
void BM_ColdStartPassDoneFileItems(benchmark::State& state) {
    passDone(state, Stored::Files, true);
}
// The settings keep at most 10,000 items, so the larger store is of that size.
BENCHMARK(BM_ColdStartPassDoneFileItems)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Beside the pass over file items, the longest main-thread block of each of those starts, from the
// first turn of the loop until the pass was saved (the work before the loop turns is kept apart as
// before_loop_ms): the row's time is the median of the starts, the worst a counter. The goal is
// one frame, 16 ms. The reference is the same start on an empty store.
// One start timed by its longest main-thread block, added to `longest`; none (and the row skipped)
// when its start-up pass did not finish.
std::optional<Start> timeLongestBlock(benchmark::State& state, const Home& home,
                                      std::vector<double>& longest) {
    const Start start = startProgram(home, true);
    if (start.passMs < 0 || start.longestBlockMs < 0) {
        state.SkipWithError("start-up pass not finished");
        return std::nullopt;
    }
    state.SetIterationTime(start.longestBlockMs / 1000.0);
    longest.push_back(start.longestBlockMs);
    return start;
}

void reportLongestBlocks(benchmark::State& state, const std::vector<double>& longest) {
    state.counters["longest_block_median_ms"] = bench::median(longest);
    state.counters["longest_block_max_ms"] = *std::max_element(longest.begin(), longest.end());
}

void passLongestBlock(benchmark::State& state, const Home& home) {
    std::vector<double> longest;
    double beforeLoop = 0;
    for (auto _ : state) {
        const std::optional<Start> start = timeLongestBlock(state, home, longest);
        if (!start) {
            return;
        }
        beforeLoop = std::max(beforeLoop, start->beforeLoopMs);
    }
    reportLongestBlocks(state, longest);
    state.counters["before_loop_ms"] = beforeLoop;
}

void BM_ColdStartPassDoneFileItemsLongestBlock(benchmark::State& state) {
    passLongestBlock(state, homeWithItems(static_cast<int>(state.range(0)), Stored::Files));
}
BENCHMARK(BM_ColdStartPassDoneFileItemsLongestBlock)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Reference_ColdStartEmptyStoreLongestBlock(benchmark::State& state) {
    passLongestBlock(state, homeWithItems(0));
}
BENCHMARK(BM_Reference_ColdStartEmptyStoreLongestBlock)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The most items the settings keep, and a home per store size whose store holds more than that: its
// store as built, copied aside, is put back before each start (each start cuts the surplus).
constexpr int kMaximumItems = 10000;
std::map<int, Home> gSurplusHomes;

QString keptStore(const Home& home) {
    return home.storePath() + QStringLiteral(".kept");
}

const Home& homeWithSurplus(int items) {
    auto found = gSurplusHomes.find(items);
    if (found != gSurplusHomes.end()) {
        return found->second;
    }
    Home& home = gSurplusHomes[items];
    home.dir = std::make_unique<QTemporaryDir>();
    // Kept for profiling the program by hand on the same store.
    if (qEnvironmentVariableIsSet("QB_BENCH_KEEP_HOMES")) {
        home.dir->setAutoRemove(false);
        std::fprintf(stderr, "home with %d items past the limit: %s\n", items, qPrintable(home.path()));
    }
    useHome(home.path());
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setValue(QStringLiteral("MaximumItems"), kMaximumItems);
    defaults.setValue(kAnalyticsEndpointKey.key(), QStringLiteral("http://127.0.0.1:9/api/event"));
    startProgram(home, false);
    {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.dataDirectory();
        configuration.inMemory = false;
        ZMDataModel model(configuration);
        bench::saveWebPages(model, items);
    }
    QFile::copy(home.storePath(), keptStore(home));
    return home;
}

void restoreStore(const Home& home) {
    for (const char* side : {"-wal", "-shm"}) {
        QFile::remove(home.storePath() + QLatin1String(side));
    }
    QFile::remove(home.storePath());
    QFile::copy(keptStore(home), home.storePath());
}

// Whether the starts cut the store of `items` down (the limit keeps favorites and flagged items, the
// built-in ones, beyond it): the items kept are a counter; the row is skipped when they did not.
bool reportCut(benchmark::State& state, int kept, int items) {
    if (kept < 0 || kept >= items) {
        state.SkipWithError("the start did not cut the surplus");
        return false;
    }
    state.counters["items_kept"] = kept;
    return true;
}

// A start over a store past the size limit (20,000 and 100,000 web pages, the limit at 10,000): the
// longest main-thread block from the first turn of the loop until the start-up pass, which cuts the
// surplus, was saved; the row's time is the median of the starts, the worst a counter. The goal is
// one frame, 16 ms.
void BM_ColdStartCutsSurplusLongestBlock(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const Home& home = homeWithSurplus(items);
    std::vector<double> longest;
    int kept = -1;
    for (auto _ : state) {
        state.PauseTiming();
        restoreStore(home);
        state.ResumeTiming();
        if (!timeLongestBlock(state, home, longest)) {
            return;
        }
        kept = storedItems(home.storePath());
    }
    if (!reportCut(state, kept, items)) {
        return;
    }
    reportLongestBlocks(state, longest);
}
BENCHMARK(BM_ColdStartCutsSurplusLongestBlock)
    ->Arg(20000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same start as a person makes it, the main window shown on the display, over 100,000 web pages
// (the limit at 10,000): from the start until the cut was saved, the list filled and the program idle,
// the longest main-thread block (the row's time, the median of the starts; the worst a counter) and
// how many blocks of a frame (16 ms) or more there were. Goal: no block over 50 ms.
struct WindowCutFigures {
    double longestMs = -1;
    double blocksOver16 = -1;
    std::string load;  // the machine's, as the row ran
};
std::map<int, WindowCutFigures> gWindowCut;

void BM_ColdStartWithWindowCutsSurplus(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    const int items = static_cast<int>(state.range(0));
    const Home& home = homeWithSurplus(items);
    std::vector<double> longest;
    // -1 while a program does not count them (an earlier build named by QB_BENCH_PROGRAM).
    double over16 = -1;
    int kept = -1;
    for (auto _ : state) {
        state.PauseTiming();
        restoreStore(home);
        state.ResumeTiming();
        const Start start = startProgram(home, true, true);
        if (start.passMs < 0 || start.settledLongestBlockMs < 0) {
            state.SkipWithError("the start did not settle");
            return;
        }
        state.SetIterationTime(start.settledLongestBlockMs / 1000.0);
        longest.push_back(start.settledLongestBlockMs);
        over16 = std::max(over16, start.settledBlocksOver16);
        kept = storedItems(home.storePath());
    }
    if (!reportCut(state, kept, items)) {
        return;
    }
    reportLongestBlocks(state, longest);
    state.counters["blocks_over_16ms_max"] = over16;
    gWindowCut[items] = {*std::max_element(longest.begin(), longest.end()), over16, bench::loadNote()};
}
BENCHMARK(BM_ColdStartWithWindowCutsSurplus)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void readAllItems(benchmark::State& state, Stored kind) {
    const int items = static_cast<int>(state.range(0));
    const QByteArray path = homeWithItems(items, kind).storePath().toUtf8();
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
        if (rows < items) {
            state.SkipWithError("store not filled");
            return;
        }
    }
}

void BM_Reference_SQLiteReadAllItems(benchmark::State& state) {
    readAllItems(state, Stored::WebPages);
}

void BM_Reference_SQLiteReadAllFileItems(benchmark::State& state) {
    readAllItems(state, Stored::Files);
}
BENCHMARK(BM_Reference_SQLiteReadAllFileItems)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The file checks of the pass at their floor: statx and the tags' getxattr of every file of the home
// with file items, spread over as many threads as the machine has cores (the figure the pass's goal
// adds), and on one thread (the cost of one check).
void BM_Reference_FileChecksFloor(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const Home& home = homeWithItems(items, Stored::Files);
    std::vector<QByteArray> paths;
    for (int i = 0; i < items; ++i) {
        paths.push_back(QFile::encodeName(filePath(home, i)));
    }
    const auto threads = static_cast<size_t>(
        state.range(1) > 0 ? state.range(1) : std::max(1U, std::thread::hardware_concurrency()));
    for (auto _ : state) {
        if (bench::checkFilesAtTheFloor(paths, threads) != paths.size()) {
            state.SkipWithError("files missing");
            return;
        }
    }
    state.counters["threads"] = static_cast<double>(threads);
}
// The second argument: threads, 0 for one per core.
BENCHMARK(BM_Reference_FileChecksFloor)
    ->Args({5000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
// The same start with the main window on the display: until the pass was saved and the list filled;
// the memory is the worst of the iterations.
std::map<int, std::vector<double>> gWindowHighWaterMB;

void BM_ColdStartWithWindowMemory(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    const int items = static_cast<int>(state.range(0));
    const Home& home = homeWithItems(items);
    double hwm = 0;
    std::vector<double> longest;
    for (auto _ : state) {
        const Start start = startProgram(home, true, true);
        if (start.passMs < 0 || start.hwmKB < 0) {
            state.SkipWithError("start-up pass not finished");
            return;
        }
        state.SetIterationTime(start.passMs / 1000.0);
        hwm = std::max(hwm, start.hwmKB / 1024.0);
        longest.push_back(start.settledLongestBlockMs);
    }
    state.counters["items"] = storedItems(home.storePath());
    state.counters["VmHWM_MB"] = hwm;
    // The longest main-thread block from the start until the list's items were read and the program
    // idle: the median and the worst of the iterations.
    std::sort(longest.begin(), longest.end());
    state.counters["longest_block_ms"] = longest.empty() ? -1 : longest[longest.size() / 2];
    state.counters["longest_block_max_ms"] = longest.empty() ? -1 : longest.back();
    gWindowHighWaterMB[items].push_back(hwm);
}
BENCHMARK(BM_ColdStartWithWindowMemory)
    ->Arg(0)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_Reference_SQLiteReadAllItems)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same read as a program of its own: the sqlite3 shell started, the file opened and every row
// printed (into /dev/null).
void BM_Reference_SQLiteProgramReadAllItems(benchmark::State& state) {
    const QString path = homeWithItems(static_cast<int>(state.range(0))).storePath();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("sqlite3"),
                      {QStringLiteral("-readonly"), path, QStringLiteral("SELECT * FROM \"FileItem\"")});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
    }
}
BENCHMARK(BM_Reference_SQLiteProgramReadAllItems)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
    quenbrook::bench::RatioReporter reporter;
    const int status = quenbrook::bench::runWithRatios(
        argc, argv,
        {{"BM_ColdStartToReady/10000/iterations:5/manual_time", "BM_Reference_SQLiteReadAllItems/10000"},
         {"BM_ColdStartToReady/5000/iterations:5/manual_time", "BM_Reference_SQLiteReadAllItems/5000"},
         {"BM_ColdStartPassDone/10000/iterations:5/manual_time", "BM_Reference_SQLiteReadAllItems/10000"},
         {"BM_ColdStartPassDone/5000/iterations:5/manual_time", "BM_Reference_SQLiteReadAllItems/5000"},
         {"BM_ColdStartToReady/10000/iterations:5/manual_time",
          "BM_Reference_SQLiteProgramReadAllItems/10000"},
         {"BM_ColdStartToReady/5000/iterations:5/manual_time", "BM_Reference_SQLiteProgramReadAllItems/5000"},
         {"BM_ColdStartPassDone/10000/iterations:5/manual_time",
          "BM_Reference_SQLiteProgramReadAllItems/10000"},
         {"BM_ColdStartPassDone/5000/iterations:5/manual_time",
          "BM_Reference_SQLiteProgramReadAllItems/5000"},
         {"BM_ColdStartToReady/10000/iterations:5/manual_time", "BM_Reference_ProcessStart"},
         {"BM_ColdStartPassDoneFileItems/5000/iterations:5/manual_time",
          "BM_Reference_SQLiteReadAllFileItems/5000"},
         {"BM_ColdStartPassDoneFileItems/10000/iterations:5/manual_time",
          "BM_Reference_SQLiteReadAllFileItems/10000"},
         {"BM_ColdStartPassDoneFileItemsLongestBlock/5000/iterations:5/manual_time",
          "BM_Reference_ColdStartEmptyStoreLongestBlock/iterations:5/manual_time"},
         {"BM_ColdStartPassDoneFileItemsLongestBlock/10000/iterations:5/manual_time",
          "BM_Reference_ColdStartEmptyStoreLongestBlock/iterations:5/manual_time"}},
        &reporter);
    // The pass over file items against its goal: twice the plain read plus the file checks at their
    // floor spread over the cores.
    for (const int items : {5000, 10000}) {
        const double pass =
            reporter.time(QStringLiteral("BM_ColdStartPassDoneFileItems/%1/iterations:5/manual_time")
                              .arg(items)
                              .toStdString());
        const double read =
            reporter.time(QStringLiteral("BM_Reference_SQLiteReadAllFileItems/%1").arg(items).toStdString());
        const double floor =
            reporter.time(QStringLiteral("BM_Reference_FileChecksFloor/%1/0").arg(items).toStdString());
        if (pass > 0 && read > 0 && floor > 0) {
            std::printf(
                "start-up pass, %d file items: %.1f ms; goal 2 x read %.1f ms + checks %.1f ms = %.1f ms; "
                "ratio to the goal %.2f\n",
                items, pass * 1e3, read * 1e3, floor * 1e3, (2 * read + floor) * 1e3,
                pass / (2 * read + floor));
        }
        // What a person waits for: the same pass counted from the exec of the program, beside the
        // same goal plus the program's own start over an empty store (exec to its pass over no items),
        // or, without that row, the start of a process that does nothing.
        auto fromExec = gFilePassFromExecMs.find(items);
        const double emptyStart = reporter.time("BM_ColdStartPassDone/0/iterations:5/manual_time");
        const double start = emptyStart > 0 ? emptyStart : reporter.time("BM_Reference_ProcessStart");
        if (fromExec != gFilePassFromExecMs.end() && read > 0 && floor > 0 && start > 0) {
            const double exec = bench::median(fromExec->second) / 1e3;
            std::printf(
                "start-up pass, %d file items, from exec: %.1f ms; goal 2 x read %.1f ms + checks %.1f ms + "
                "%s %.1f ms = %.1f ms; ratio to the goal %.2f\n",
                items, exec * 1e3, read * 1e3, floor * 1e3,
                emptyStart > 0 ? "the start over an empty store" : "a process start", start * 1e3,
                (2 * read + floor + start) * 1e3, exec / (2 * read + floor + start));
        }
    }
    // The longest main-thread block while the pass over file items runs, against one frame.
    for (const int items : {5000, 10000}) {
        const double block = reporter.time(
            QStringLiteral("BM_ColdStartPassDoneFileItemsLongestBlock/%1/iterations:5/manual_time")
                .arg(items)
                .toStdString());
        if (block > 0) {
            std::printf(
                "start-up pass, %d file items: longest main-thread block %.1f ms; goal under one frame "
                "(16 ms): ratio %.2f\n",
                items, block * 1e3, block * 1e3 / 16.0);
        }
    }
    // The start that cuts a surplus past the size limit, against one frame.
    for (const int items : {20000, 100000}) {
        const double block =
            reporter.time(QStringLiteral("BM_ColdStartCutsSurplusLongestBlock/%1/iterations:3/manual_time")
                              .arg(items)
                              .toStdString());
        if (block > 0) {
            std::printf(
                "start over %d items, cutting the surplus past 10,000: longest main-thread block %.1f ms; "
                "goal under one frame (16 ms): ratio %.2f\n",
                items, block * 1e3, block * 1e3 / 16.0);
        }
    }
    // The start with the window that cuts the surplus, against a block of 50 ms.
    for (const auto& [items, figures] : gWindowCut) {
        std::printf(
            "start with the window over %d items, cutting the surplus past 10,000: longest main-thread block "
            "%.1f ms (worst start), %s blocks of 16 ms or more; goal no block over 50 ms: ratio %.2f (%s)\n",
            items, figures.longestMs,
            figures.blocksOver16 < 0 ? "uncounted"
                                     : QByteArray::number(figures.blocksOver16, 'f', 0).constData(),
            figures.longestMs / 50.0, figures.load.c_str());
    }
    // What an item costs in memory: the growth of the high-water mark per item over the empty store.
    // Medians of the repetitions.
    auto medianOf = [](const std::map<int, std::vector<double>>& figures, int items) {
        auto it = figures.find(items);
        return it == figures.end() ? 0.0 : bench::median(it->second);
    };
    const double idle = medianOf(gHighWaterMB, 0);
    for (const int items : {5000, 10000}) {
        const double high = medianOf(gHighWaterMB, items);
        if (idle > 0 && high > 0) {
            std::printf("memory %d items: VmHWM %.1f MB (empty store %.1f MB), %.2f kB per item\n", items,
                        high, idle, (high - idle) * 1024.0 / items);
        }
    }
    const double windowIdle = medianOf(gWindowHighWaterMB, 0);
    for (const int items : {5000, 10000}) {
        const double high = medianOf(gWindowHighWaterMB, items);
        if (windowIdle > 0 && high > 0) {
            std::printf(
                "memory with the window, %d items: VmHWM %.1f MB (empty store %.1f MB, goal < 80 MB), "
                "%.2f kB per item\n",
                items, high, windowIdle, (high - windowIdle) * 1024.0 / items);
        }
    }
    gHomes.clear();
    gSurplusHomes.clear();
    Log::shared().flush();
    return status;
}
