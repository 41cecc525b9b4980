// The event stream beside `inotifywait -r` doing the same work, one after the other:
// - setting up the watches of a large folder tree (sized to fit the system's watch limit);
// - carrying the events of a write storm (new files written in a watched folder) to their reader.
#include "BenchRatios.h"
#include "platform/files/EventStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>

using quenbrook::platform::EventStream;

namespace {

// Compares EventStream with an inotifywait process in two pairs of benchmarks. The set-up pair
// shares one folder tree, made at the first request and sized before its folders are counted, and
// times each tool from its creation until it reports that its watches are in place. The storm pair
// starts its tool once, waits for that same report, and then times rounds of file writing together
// with the reading of the events. Real time is measured throughout, because much of the work
// happens outside the benchmark's own thread.
constexpr int kTop = 10;
constexpr int kMiddle = 20;
int leafCount = 100;  // shrunk when the watch limit is low

int treeFolders() {
    // The last 1 is the root itself. With 100 leaves this gives 10 + 200 + 20,000 + 1 = 20,211;
    // the result changes when leafCount shrinks, so largeTree() has to run before anyone relies on
    // it.
    return kTop + kTop * kMiddle + kTop * kMiddle * leafCount + 1;
}

// One tree for every set-up run: kTop x kMiddle x leafCount folders, one small file in each leaf.
QString largeTree() {
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        const std::uint64_t limit = EventStream::maxUserWatches();
        // Leave room for the watches other programs hold and for the second tool's run.
        while (leafCount > 1 && std::uint64_t(treeFolders()) * 4 > limit && limit != 0) {
            // With a limit of 65,536 the full tree fails the test (20,211 x 4 = 80,844), while 50
            // leaves pass it (10,211 x 4 = 40,844). A limit of 0 leaves the tree at full size.
            leafCount /= 2;
        }
        std::printf("max_user_watches=%llu, tree folders=%d (%d x %d x %d), files=%d\n",
                    static_cast<unsigned long long>(limit), treeFolders(), kTop, kMiddle, leafCount,
                    kTop * kMiddle * leafCount);
        for (int a = 0; a < kTop; ++a) {
            for (int b = 0; b < kMiddle; ++b) {
                for (int c = 0; c < leafCount; ++c) {
                    const QString leaf = dir.path() + QStringLiteral("/t%1/m%2/l%3").arg(a).arg(b).arg(c);
                    QDir().mkpath(leaf);
                    QFile f(leaf + QStringLiteral("/file.txt"));
                    if (f.open(QIODevice::WriteOnly)) {
                        f.write("x");
                    }
                }
            }
        }
    }
    return dir.path();
}

void BM_EventStreamWatchSetUp(benchmark::State& state) {
    const QString root = largeTree();
    for (auto _ : state) {
        EventStream stream({root}, 1.0, nullptr);
        if (!stream.start()) {
            state.SkipWithError("stream did not start");
            return;
        }
        // A successful start() is not yet the end of the set-up: the clock has to run on until the
        // first walk over the tree is done.
        while (!stream.statistics().initialWalkDone.load()) {
            std::this_thread::yield();
        }
        state.PauseTiming();
        // A run that got fewer watches than there are folders did less work, so its time is
        // rejected instead of being compared.
        if (stream.statistics().watches.load() < std::uint64_t(treeFolders())) {
            state.SkipWithError("not every folder got a watch");
            break;
        }
        stream.stop();
        state.ResumeTiming();
    }
    state.counters["folders"] = treeFolders();
}
BENCHMARK(BM_EventStreamWatchSetUp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InotifywaitWatchSetUp(benchmark::State& state) {
    const QString root = largeTree();
    for (auto _ : state) {
        QProcess process;
        // It says on standard error when its watches are in place.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("inotifywait"), {QStringLiteral("-r"), QStringLiteral("-m"), root});
        QByteArray err;
        // The channels are merged, so the message can be read from standard output. The wait gives
        // up when nothing new arrives for 60 seconds or the process ends.
        while (!err.contains("Watches established") && process.waitForReadyRead(60000)) {
            err += process.readAllStandardOutput();
        }
        state.PauseTiming();
        if (!err.contains("Watches established")) {
            state.SkipWithError("inotifywait did not report its watches (is inotify-tools installed?)");
            break;
        }
        // With -m the process would run on. Its watches are released when it ends, so waiting for
        // that here keeps them from adding up across iterations, and the pause keeps the wait out
        // of the time.
        process.kill();
        process.waitForFinished();
        state.ResumeTiming();
    }
    state.counters["folders"] = treeFolders();
}
BENCHMARK(BM_InotifywaitWatchSetUp)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kStormFiles = 4000;

void writeStorm(const QString& folder, int round) {
    for (int i = 0; i < kStormFiles; ++i) {
        // The round number makes each name new: file 0 is r1-0.txt in the first round and r2-0.txt
        // in the second. The file is closed at the end of each turn, which is what raises its
        // close_write event.
        QFile f(folder + QStringLiteral("/r%1-%2.txt").arg(round).arg(i));
        if (f.open(QIODevice::WriteOnly)) {
            f.write("storm");
        }
    }
}

void BM_EventStreamWriteStorm(benchmark::State& state) {
    QTemporaryDir dir;
    // A set, because one file can cause several events and must count once. It is declared before
    // the stream, whose callback refers to it, and so outlives it.
    QSet<QString> seen;
    EventStream stream(
        {dir.path()}, 0.01,
        [&](const QStringList& paths, const QVector<std::uint32_t>&, const QVector<std::uint64_t>&) {
            for (const QString& p : paths) {
                seen.insert(p);
            }
        });
    if (!stream.start()) {
        state.SkipWithError("stream did not start");
        return;
    }
    // Writing may begin only when the folder is being watched, or early files could go by without
    // an event.
    while (!stream.statistics().initialWalkDone.load()) {
        std::this_thread::yield();
    }
    int round = 0;
    for (auto _ : state) {
        // Without this the 4,000 paths of the round before would end the wait below at once.
        seen.clear();
        writeStorm(dir.path(), ++round);
        // Deliveries arrive on this (the main) thread.
        while (seen.size() < kStormFiles) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    state.SetItemsProcessed(state.iterations() * kStormFiles);
    state.counters["overflows"] = double(stream.statistics().overflows.load());
}
BENCHMARK(BM_EventStreamWriteStorm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InotifywaitWriteStorm(benchmark::State& state) {
    QTemporaryDir dir;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Limiting the events to close_write gives one line per written file, so lines can be counted
    // as files.
    process.start(
        QStringLiteral("inotifywait"),
        {QStringLiteral("-r"), QStringLiteral("-m"), QStringLiteral("-e"), QStringLiteral("close_write"),
         QStringLiteral("--format"), QStringLiteral("%w%f"), dir.path()});
    QByteArray err;
    // The newline is part of the test so that the banner is read to its end; left over, it would
    // count as a file in the first round.
    while (!err.contains("Watches established.\n") && process.waitForReadyRead(60000)) {
        err += process.readAllStandardOutput();
    }
    if (!err.contains("Watches established")) {
        state.SkipWithError("inotifywait did not start (is inotify-tools installed?)");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        writeStorm(dir.path(), ++round);
        int lines = 0;
        QByteArray pending;
        while (lines < kStormFiles && process.waitForReadyRead(30000)) {
            pending += process.readAllStandardOutput();
            lines += int(pending.count('\n'));
            // Keeps only the unfinished last line, so no newline is counted twice. After "a\nb\nc"
            // two lines are counted and "c" stays; without a newline, lastIndexOf gives -1 and the
            // whole text stays.
            pending = pending.mid(pending.lastIndexOf('\n') + 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kStormFiles);
    process.kill();
    process.waitForFinished();
}
BENCHMARK(BM_InotifywaitWriteStorm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // UseRealTime adds "/real_time" to the reported names, so the pairs must carry it too.
    return quenbrook::bench::runWithRatios(
        argc, argv,
        {{"BM_EventStreamWatchSetUp/real_time", "BM_InotifywaitWatchSetUp/real_time"},
         {"BM_EventStreamWriteStorm/real_time", "BM_InotifywaitWriteStorm/real_time"}});
}
