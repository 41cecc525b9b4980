// The main window under load: 20,000 files are written into a watched folder while the window shows
// 10,000 stored items and a search is typed into it, one key every 150 ms. The load goes the whole
// way a new file goes in the program: the real event stream (inotify), the file-system monitor, the
// index processor and its saves into a store on disk, the merge into the window's context, the items
// manager's refreshes and the list's updates and paints (the window draws offscreen). Two figures,
// each a row of its own:
// - the longest main-thread block: a 1 ms timer on the main thread, each tick's lateness recorded
//   (the longest is the row's time, the 99th percentile a counter);
// - keystroke to paint: from a key sent to the search field until the window painted the list made
//   for the new text (the worst is the row's time, the median a counter).
// Beside each, the same window and the same typing with no files written: the window at rest. The
// goal is one frame (16 ms) under load, which the lines after the table compare against.
#include "BenchRatios.h"
#include "BenchWindow.h"
#include "LoadAverage.h"
#include "StoredItemsFixture.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "items/ui/ItemsListView.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/MainLoopBlockWatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/FSEventsMonitor.h"
#include "tracking/QBIndexProcessor.h"
#include "tracking/QBItemsManager.h"
#include "window/QBMainWindowController.h"
#include "window/ui/MainWindowAssembly.h"
#include "window/ui/MainWindowView.h"
#include "window/ui/QBMainWindow.h"
#include "window/ui/ToolbarSearchField.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

constexpr int kStored = 10000;
constexpr int kFilesPerFolder = 10000;
constexpr int kKeyIntervalMs = 150;
// A key whose list was not painted within this long counts as this long (and is counted).
constexpr int kKeyTimeoutMs = 3000;
// At rest, the window is watched for as long as this many keys take.
constexpr int kRestKeys = 40;

// Typing "docu" and deleting it, then "txt" (the new files match it too) and deleting it: every text
// shows some items.
const std::vector<Qt::Key> kKeys{Qt::Key_D,         Qt::Key_O,         Qt::Key_C,         Qt::Key_U,
                                 Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace,
                                 Qt::Key_T,         Qt::Key_X,         Qt::Key_T,         Qt::Key_Backspace,
                                 Qt::Key_Backspace, Qt::Key_Backspace};

QTemporaryDir* gRoot = nullptr;

// Runs the main thread's events until `condition` holds or `timeoutMs` passed; false on the timeout.
// While measuring, the watch's timer wakes the loop every millisecond; outside that (setting up,
// tearing down) nothing may come, so a timer at the deadline keeps the wait from outlasting it. A
// condition set on another thread should also post to the main thread, or it is seen at the deadline.
bool serveUntil(const std::function<bool()>& condition, qint64 timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(static_cast<int>(std::max<qint64>(timeoutMs, 0) + 1));
    while (!condition()) {
        if (clock.elapsed() >= timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// How many stored items are files of the watched folder (the store keeps at most the settings'
// number of items, so the new ones replace older ones rather than add to the count).
int storedNewItems(ZMDataModel* model) {
    int count = 0;
    model->performBlockAndWait([&](ZMDataModel*, ManagedObjectContext* moc) {
        platform::Error error;
        for (FileItem* item : moc->fetchAs<FileItem>(FileItem::requestAll(), &error)) {
            count += item->filename().startsWith(QLatin1String("burst-")) ? 1 : 0;
        }
    });
    return count;
}

// Counts the paints of the main window's widgets.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints() const { return paints_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == window_ || window_->isAncestorOf(static_cast<QWidget*>(watched)))) {
            ++paints_;
        }
        return false;
    }

  private:
    QWidget* window_;
    int paints_ = 0;
};

// One run: a store with the stored items and a watched folder, the window over it, and the load.
struct Run {
    QString folder;
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<QBItemsManager> manager;
    std::shared_ptr<QBIndexProcessor> processor;
    std::unique_ptr<FSEventsMonitor> monitor;
    std::unique_ptr<MainWindowAssembly> window;
    ItemsListView* list = nullptr;
    ToolbarSearchField* searchField = nullptr;
    std::atomic<int> batches{0};
    platform::ObserverToken batchToken;

    explicit Run(int files) : folder(gRoot->filePath(QStringLiteral("run"))) {
        QDir(folder).removeRecursively();
        const QString watched = folder + QStringLiteral("/Watched");
        for (int f = 0; f * kFilesPerFolder < files; ++f) {
            QDir().mkpath(watched + QStringLiteral("/part-%1").arg(f));
        }
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = folder + QStringLiteral("/data");
        configuration.inMemory = false;
        model = std::make_unique<ZMDataModel>(configuration);
        ManagedObjectContext* ui = model->uiContext().get();
        for (int i = 0; i < kStored; ++i) {
            bench::plainItem(i, ui);
        }
        IndexSettings* rule = IndexSettings::insertInManagedObjectContext(ui);
        rule->setTypeValue(IndexSettingsTypeWatchedFolder);
        rule->setValue(watched);
        bench::saveUIContext(*model);
        manager = bench::managerPassingEveryPath(*model);

        processor = QBIndexProcessor::create(model.get());
        processor->setActiveApplicationProvider([] { return QStringLiteral("org.example.Editor.desktop"); });
        batchToken = platform::NotificationCenter::defaultCenter().addObserver(
            QString(QBIndexProcessor::kIndexerProcessedEventsNotification), processor.get(), nullptr,
            [this](const platform::Notification&) { ++batches; });
        monitor = std::make_unique<FSEventsMonitor>();
        monitor->setEventSink(processor);
        monitor->setActiveApplicationProvider([] { return QStringLiteral("org.example.Editor.desktop"); });
        monitor->addPathToMonitor(watched);
        monitor->startMonitoring();

        window = std::make_unique<MainWindowAssembly>(bench::windowOptionsOver(manager, model.get()));
        window->controller()->showMainWindow();
        serveUntil([&] { return window->itemsManager()->itemsVersion() > 0; }, 30000);
        if (MainWindowView* view = window->view()) {
            list = view->itemsListView();
            searchField = view->searchField();
        }
        if (searchField) {
            searchField->setFocus();
        }
        serveUntil(
            [&] { return monitor->stream() && monitor->stream()->statistics().initialWalkDone.load(); },
            30000);
        // Settled: the first list painted, nothing pending.
        serveUntil([] { return false; }, 500);
    }

    bool ready() const { return list && searchField && monitor->stream(); }

    ~Run() {
        window.reset();
        monitor->stopMonitoring();
        batchToken.remove();
        // Shared with the block, which may still run after a timed-out wait; it wakes the main loop,
        // which nothing else does once the window is gone.
        auto drained = std::make_shared<std::atomic<bool>>(false);
        model->performBlock([drained](ZMDataModel*, ManagedObjectContext*) {
            *drained = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
        serveUntil([&] { return drained->load(); }, 30000);
        processor.reset();
        manager.reset();
        model.reset();
        QDir(folder).removeRecursively();
    }
};

// n small files, written as an editor or a download would: create, write, close.
void writeFiles(const QString& watched, int n) {
    for (int i = 0; i < n; ++i) {
        const QByteArray path =
            QFile::encodeName(watched + QStringLiteral("/part-%1").arg(i / kFilesPerFolder)) + "/burst-" +
            QByteArray::number(i) + ".txt";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, "x", 1);
            ::close(fd);
        }
    }
}

struct Figures {
    std::vector<double> blocksMs;  // every tick's lateness
    std::vector<double> keyMs;     // every key's time to the painted list
    int keysTimedOut = 0;
    double seconds = 0;
    int stored = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// Sends the next key to the search field and serves the loop until the window painted the list the
// items manager published for the field's new text; the time it took in ms (the timeout when never).
double keystrokeToPaint(Run& run, PaintCounter& paints, Qt::Key key, bool* timedOut) {
    ItemsManagerWrapper* items = run.window->itemsManager();
    const qint64 version = items->itemsVersion();
    const int reloads = run.list->reloadCount();
    const bool wasEmpty = items->filteredItems().empty();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(run.searchField, key);
    const double tKey = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    double tReload = -1;
    const QString text = run.searchField->text();
    // The list for the text is published, then taken by the list view; its paint follows.
    int paintsAfterReload = -1;
    const bool shown = serveUntil(
        [&] {
            if (paintsAfterReload < 0) {
                // An empty list shows the placeholder instead of new rows; one that stays empty
                // changes nothing on the screen.
                const bool empty = items->filteredItems().empty();
                if (items->itemsVersion() > version && items->textFilter() == text &&
                    (run.list->reloadCount() > reloads || empty)) {
                    if (empty && wasEmpty) {
                        return true;
                    }
                    paintsAfterReload = paints.paints();
                    tReload = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                }
                return false;
            }
            return paints.paints() > paintsAfterReload;
        },
        kKeyTimeoutMs);
    *timedOut = !shown;
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (ms >= 16 && qEnvironmentVariableIsSet("QB_BENCH_DEBUG_LOG")) {
        std::fprintf(stderr,
                     "key %.1f ms from monotonic %.3f s (sent after %.1f ms, list taken after %.1f ms)\n", ms,
                     static_cast<double>(clock.msecsSinceReference()) / 1000.0, tKey, tReload);
    }
    if (!shown && qEnvironmentVariableIsSet("QB_BENCH_DEBUG_LOG")) {
        std::fprintf(stderr, "key timed out: text '%s' filter '%s' version %lld->%lld reloads %d->%d\n",
                     qPrintable(text), qPrintable(items->textFilter()), static_cast<long long>(version),
                     static_cast<long long>(items->itemsVersion()), reloads, run.list->reloadCount());
    }
    return ms;
}

// Writes `files` files (none: the window at rest) while typing (unless `typing` is false: the loop is
// only served), until every file is an item and the processor has been quiet (at rest: for kRestKeys
// keys).
Figures underLoad(int files, bool typing = true) {
    Figures figures;
    Run run(files);
    if (!run.ready()) {
        return figures;
    }
    PaintCounter paints(run.window->window());
    platform::MainLoopBlockWatch watch(std::chrono::milliseconds(1));
    // Every tick is kept.
    watch.setReportThreshold(std::chrono::milliseconds(0));
    std::atomic<bool> written{files == 0};
    QElapsedTimer clock;
    clock.start();
    watch.start();
    const double watchStart =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::thread writer([&] {
        writeFiles(run.folder + QStringLiteral("/Watched"), files);
        written = true;
    });
    int lastBatches = run.batches.load();
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    size_t k = 0;
    while (clock.elapsed() < 120000) {
        if (typing) {
            bool timedOut = false;
            figures.keyMs.push_back(keystrokeToPaint(run, paints, kKeys[k % kKeys.size()], &timedOut));
            figures.keysTimedOut += timedOut ? 1 : 0;
        }
        ++k;
        QElapsedTimer pause;
        pause.start();
        serveUntil([] { return false; }, std::max<qint64>(0, kKeyIntervalMs - pause.elapsed()));
        if (run.batches.load() != lastBatches) {
            lastBatches = run.batches.load();
            sinceBatch.restart();
        }
        // The stream delivers every second and the processor waits half a second more: two and a half
        // quiet seconds after a processed batch, once every file was written, mean the load is over.
        if (files == 0 ? k >= kRestKeys
                       : written.load() && run.batches.load() > 0 && sinceBatch.elapsed() > 2500) {
            break;
        }
    }
    watch.stop();
    writer.join();
    figures.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The first tick only starts the count.
    for (const platform::MainLoopBlockWatch::Block& block : watch.longBlocks()) {
        figures.blocksMs.push_back(block.milliseconds);
    }
    figures.stored = storedNewItems(run.model.get());
    if (qEnvironmentVariableIsSet("QB_BENCH_DEBUG_LOG")) {
        std::fprintf(stderr, "batches %d, new items %d, overflows %llu, %.1f s\n", run.batches.load(),
                     figures.stored,
                     static_cast<unsigned long long>(run.monitor->stream()->statistics().overflows.load()),
                     figures.seconds);
        for (const platform::MainLoopBlockWatch::Block& block : watch.longBlocks()) {
            if (block.milliseconds >= 16) {
                std::fprintf(stderr, "block %.1f ms at %.1f ms (monotonic %.3f s)\n", block.milliseconds,
                             block.startMilliseconds, watchStart + block.startMilliseconds / 1000.0);
            }
        }
    }
    return figures;
}

void report(benchmark::State& state, const Figures& figures) {
    state.counters["longest_block_ms"] = percentile(figures.blocksMs, 1.0);
    state.counters["p99_block_ms"] = percentile(figures.blocksMs, 0.99);
    state.counters["ticks"] = static_cast<double>(figures.blocksMs.size());
    state.counters["key_to_paint_max_ms"] = percentile(figures.keyMs, 1.0);
    state.counters["key_to_paint_p99_ms"] = percentile(figures.keyMs, 0.99);
    state.counters["key_to_paint_median_ms"] = percentile(figures.keyMs, 0.5);
    state.counters["keys"] = static_cast<double>(figures.keyMs.size());
    state.counters["keys_timed_out"] = figures.keysTimedOut;
    state.counters["seconds"] = figures.seconds;
    state.counters["new_items"] = figures.stored;
}

// The row's time: the longest main-thread block (or the slowest keystroke) of the run.
void windowRow(benchmark::State& state, bool keystrokes) {
    const int files = static_cast<int>(state.range(0));
    Figures figures;
    for (auto _ : state) {
        figures = underLoad(files);
        if (figures.blocksMs.empty() || figures.keyMs.empty()) {
            state.SkipWithError("the window or the watch did not start");
            return;
        }
        if (files > 0 && figures.stored <= 0) {
            state.SkipWithError("no file became an item");
            return;
        }
        const double ms = keystrokes ? percentile(figures.keyMs, 1.0) : percentile(figures.blocksMs, 1.0);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, figures);
}

void BM_WindowUnderLoad_LongestBlock(benchmark::State& state) {
    windowRow(state, false);
}
BENCHMARK(BM_WindowUnderLoad_LongestBlock)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The burst alone while the window shows, nothing typed: the longest main-thread block (the row's
// time) and how many blocks of a frame (16 ms) or more there were. Goal: no block over 50 ms.
struct BurstFigures {
    double longestMs = -1;
    int blocksOver16 = -1;
    std::string load;  // the machine's, as the row ran
};
BurstFigures gBurst;

void BM_WindowUnderBurst_BlocksOver16ms(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    Figures figures;
    for (auto _ : state) {
        figures = underLoad(files, false);
        if (figures.blocksMs.empty()) {
            state.SkipWithError("the window or the watch did not start");
            return;
        }
        if (figures.stored <= 0) {
            state.SkipWithError("no file became an item");
            return;
        }
        state.SetIterationTime(percentile(figures.blocksMs, 1.0) / 1000.0);
    }
    gBurst.longestMs = percentile(figures.blocksMs, 1.0);
    gBurst.load = bench::loadNote();
    gBurst.blocksOver16 = static_cast<int>(
        std::count_if(figures.blocksMs.begin(), figures.blocksMs.end(), [](double ms) { return ms >= 16; }));
    state.counters["longest_block_ms"] = gBurst.longestMs;
    state.counters["blocks_over_16ms"] = gBurst.blocksOver16;
    state.counters["p99_block_ms"] = percentile(figures.blocksMs, 0.99);
    state.counters["seconds"] = figures.seconds;
    state.counters["new_items"] = figures.stored;
}
BENCHMARK(BM_WindowUnderBurst_BlocksOver16ms)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_WindowUnderLoad_KeystrokeToPaint(benchmark::State& state) {
    windowRow(state, true);
}
BENCHMARK(BM_WindowUnderLoad_KeystrokeToPaint)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same window and typing with no file written.
void BM_Reference_WindowAtRest_LongestBlock(benchmark::State& state) {
    windowRow(state, false);
}
BENCHMARK(BM_Reference_WindowAtRest_LongestBlock)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Reference_WindowAtRest_KeystrokeToPaint(benchmark::State& state) {
    windowRow(state, true);
}
BENCHMARK(BM_Reference_WindowAtRest_KeystrokeToPaint)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir root;
    gRoot = &root;
    // Settings, data and logs of the run stay in its own folder, the home apart from the watched
    // one; the window draws offscreen.
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        qputenv(name, root.filePath(QStringLiteral("home")).toLocal8Bit());
    }
    QDir().mkpath(root.filePath(QStringLiteral("home")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::UserDefaults::resetStandard();
    // The most items the settings allow.
    platform::UserDefaults::standard().setValue(QStringLiteral("MaximumItems"), 10000);
    if (qEnvironmentVariableIsSet("QB_BENCH_DEBUG_LOG")) {
        platform::UserDefaults::standard().setValue(QStringLiteral("Logging"), true);
        root.setAutoRemove(false);
    }
    bench::RatioReporter reporter;
    const std::string underLoad = "/20000/iterations:1/manual_time";
    const std::string atRest = "/0/iterations:1/manual_time";
    const int status = bench::runWithRatios(
        argc, argv,
        {{"BM_WindowUnderLoad_LongestBlock" + underLoad, "BM_Reference_WindowAtRest_LongestBlock" + atRest},
         {"BM_WindowUnderLoad_KeystrokeToPaint" + underLoad,
          "BM_Reference_WindowAtRest_KeystrokeToPaint" + atRest}},
        &reporter);
    for (const auto& [row, what] : std::map<std::string, const char*>{
             {"BM_WindowUnderLoad_LongestBlock", "longest main-thread block"},
             {"BM_WindowUnderLoad_KeystrokeToPaint", "slowest keystroke to paint"}}) {
        const double seconds = reporter.time(row + underLoad);
        if (seconds > 0) {
            std::printf("window under load, %s: %.1f ms; goal under one frame (16 ms): ratio %.2f\n", what,
                        seconds * 1e3, seconds * 1e3 / 16.0);
        }
    }
    if (gBurst.longestMs >= 0) {
        std::printf(
            "window, a burst of 20,000 new files, nothing typed: longest main-thread block %.1f ms, %d "
            "blocks of "
            "16 ms or more; goal no block over 50 ms: ratio %.2f (%s)\n",
            gBurst.longestMs, gBurst.blocksOver16, gBurst.longestMs / 50.0, gBurst.load.c_str());
    }
    Log::shared().flush();
    return status;
}
