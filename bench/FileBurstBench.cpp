// A burst of new files in a watched folder, end to end: the real event stream (inotify) with the
// program's latency of 1.0 s, the real file-system monitor, the real index processor with its 0.5 s
// delay, and a store on disk. The clock runs from the first file written until every file is an item
// in the store. 1.5 s of that is the deliberate waiting; the row's time is the rest (the counters
// give the whole and the deliberate part). Beside it, in the same run, `inotifywait` printing one
// line per new file of the same burst. Prints the ratios after the run.
#include "BenchRatios.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "tracking/FSEventsMonitor.h"
#include "tracking/QBIndexProcessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

// The stream's latency and the processor's delay: deliberate, kept.
constexpr double kDeliberateSeconds = 1.0 + QBIndexProcessor::kProcessingDelayMs / 1000.0;

QTemporaryDir* gRoot = nullptr;

// The burst goes into folders of 10,000 files each: the reference runs one `inotifywait` per folder,
// since one of its queues holds no more than fs.inotify.max_queued_events (16,384 here) and a larger
// burst would overflow it.
constexpr int kFilesPerFolder = 10000;

int folderCount(int n) {
    return (n + kFilesPerFolder - 1) / kFilesPerFolder;
}

QString burstFolder(const QString& watched, int f) {
    return watched + QStringLiteral("/part-%1").arg(f);
}

void makeBurstFolders(const QString& watched, int n) {
    for (int f = 0; f < folderCount(n); ++f) {
        QDir().mkpath(burstFolder(watched, f));
    }
}

// n small files, written as an editor or a download would: create, write, close.
void writeFiles(const QString& watched, int n) {
    for (int i = 0; i < n; ++i) {
        const QByteArray path = QFile::encodeName(burstFolder(watched, i / kFilesPerFolder)) + "/burst-" +
                                QByteArray::number(i) + ".txt";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, "x", 1);
            ::close(fd);
        }
    }
}

// Runs this thread's events until the condition holds, sleeping between looks so the waiting
// thread does not take a core from the work it waits for.
void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents();
        if (!condition()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

int storedItems(ZMDataModel* model) {
    int count = 0;
    model->performBlockAndWait([&](ZMDataModel*, ManagedObjectContext* moc) {
        platform::Error error;
        count = moc->count(FileItem::requestAll(), &error);
    });
    return count;
}

void BM_Burst_ToStore(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double totalSeconds = 0;
    std::uint64_t overflows = 0;
    for (auto _ : state) {
        const QString runFolder = gRoot->filePath(QStringLiteral("run"));
        QDir(runFolder).removeRecursively();
        const QString data = runFolder + QStringLiteral("/data");
        const QString watched = runFolder + QStringLiteral("/Watched");
        QDir().mkpath(data);
        makeBurstFolders(watched, n);

        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = data;
        configuration.inMemory = false;
        auto model = std::make_unique<ZMDataModel>(configuration);
        model->performBlockOnUIAndWait([&](ZMDataModel* dataModel, ManagedObjectContext* ui) {
            IndexSettings* rule = IndexSettings::insertInManagedObjectContext(ui);
            rule->setTypeValue(IndexSettingsTypeWatchedFolder);
            rule->setValue(watched);
            dataModel->saveContextToPersistentStore(dataModel->uiContext(), nullptr);
        });
        auto processor = QBIndexProcessor::create(model.get());
        processor->setActiveApplicationProvider([] { return QStringLiteral("org.example.Editor.desktop"); });
        std::atomic<int> batches{0};
        platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
            QString(QBIndexProcessor::kIndexerProcessedEventsNotification), processor.get(), nullptr,
            [&](const platform::Notification&) { ++batches; });
        FSEventsMonitor monitor;
        monitor.setEventSink(processor);
        monitor.setActiveApplicationProvider([] { return QStringLiteral("org.example.Editor.desktop"); });
        monitor.addPathToMonitor(watched);
        if (!monitor.startMonitoring() || !monitor.stream()) {
            state.SkipWithError("the event stream did not start");
            break;
        }
        waitUntil([&] { return monitor.stream()->statistics().initialWalkDone.load(); });

        QElapsedTimer clock;
        clock.start();
        writeFiles(watched, n);
        // Each batch ends with its notification, after the save; then the store is counted.
        int seenBatches = 0;
        int stored = 0;
        while (stored < n) {
            waitUntil([&] { return batches.load() > seenBatches; });
            seenBatches = batches.load();
            stored = storedItems(model.get());
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(std::max(0.0, seconds - kDeliberateSeconds));
        totalSeconds += seconds;

        overflows += monitor.stream()->statistics().overflows.load();
        monitor.stopMonitoring();
        token.remove();
        std::atomic<bool> drained{false};
        model->performBlock([&](ZMDataModel*, ManagedObjectContext*) { drained = true; });
        waitUntil([&] { return drained.load(); });
        processor.reset();
        model.reset();
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["total_ms"] = totalSeconds / iterations * 1000.0;
    state.counters["deliberate_ms"] = kDeliberateSeconds * 1000.0;
    state.counters["overflows"] = double(overflows);
    state.SetItemsProcessed(state.iterations() * n);
}

// The reference: `inotifywait`, one per burst folder, prints one line per new file of the same burst.
void BM_Burst_Inotifywait(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int folders = folderCount(n);
    for (auto _ : state) {
        const QString watched = gRoot->filePath(QStringLiteral("run/Watched"));
        QDir(gRoot->filePath(QStringLiteral("run"))).removeRecursively();
        makeBurstFolders(watched, n);
        std::vector<std::unique_ptr<QProcess>> processes;
        bool started = true;
        for (int f = 0; f < folders && started; ++f) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->start(QStringLiteral("inotifywait"),
                           {QStringLiteral("-m"), QStringLiteral("-e"), QStringLiteral("create"),
                            QStringLiteral("--format"), QStringLiteral("%w%f"), burstFolder(watched, f)});
            QByteArray banner;
            while (!banner.contains("Watches established.\n") && process->waitForReadyRead(60000)) {
                banner += process->readAllStandardOutput();
            }
            started = banner.contains("Watches established");
            processes.push_back(std::move(process));
        }
        if (!started) {
            state.SkipWithError("inotifywait did not start (is inotify-tools installed?)");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        writeFiles(watched, n);
        int lines = 0;
        while (lines < n && clock.elapsed() < 60000) {
            for (auto& process : processes) {
                process->waitForReadyRead(folders == 1 ? 1000 : 2);
                lines += int(process->readAllStandardOutput().count('\n'));
            }
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished();
        }
        if (lines < n) {
            state.SkipWithError("inotifywait did not print every event");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_Burst_ToStore)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Burst_Inotifywait)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QTemporaryDir root;
    gRoot = &root;
    // Settings and logs of this run stay in its own folder.
    qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("home/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("home/.local/share")).toLocal8Bit());
    QDir().mkpath(root.filePath(QStringLiteral("home/.config")));
    QCoreApplication app(argc, argv);
    const int result = bench::runWithRatios(argc, argv,
                                            {{"BM_Burst_ToStore/10000/iterations:3/manual_time",
                                              "BM_Burst_Inotifywait/10000/iterations:3/manual_time"},
                                             {"BM_Burst_ToStore/20000/iterations:3/manual_time",
                                              "BM_Burst_Inotifywait/20000/iterations:3/manual_time"}});
    Log::shared().flush();
    return result;
}
