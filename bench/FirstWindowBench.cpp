// From exec to the first painted window, the program beside CopyQ, started alternately on one X display
// (run it on Xvfb with a window manager, as tools/run-benchmarks does). Each start gets a private home
// of its own (HOME and the XDG folders), no session bus and no network: the program's analytics go to
// a closed port on this machine, and CopyQ, started as `copyq --start-server show`, has nothing that
// reaches out. The program is started as `make run` starts it, without arguments: a new user's main
// window with the onboarding sheet over it.
//
// A window counts once it is viewable (mapped by the window manager, every parent mapped) and a grab
// of it is not blank (more than a couple of colours: text and borders, not the empty area an unpainted
// window shows). The display is read over its own connection every few milliseconds.
//
// The row's time is the program's median; "copyq_ms" is CopyQ's median and "paired_ratio" the median
// of the ratios of the pairs (the two starts of one iteration, in alternating order). Goal: 1.2.
#include "BenchPaths.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"

#include "BenchRatios.h"
#include "ExistingUserHome.h"
#include "ProgramHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

using namespace quenbrook;

namespace {

constexpr int kPairsPerRepetition = 5;
constexpr int kTimeoutMs = 60000;
constexpr double kGoal = 1.2;

// The display, read over a connection of this process.
class Display {
  public:
    Display() { connection_ = xcb_connect(nullptr, nullptr); }
    ~Display() {
        if (connection_) {
            xcb_disconnect(connection_);
        }
    }
    bool usable() const { return connection_ && !xcb_connection_has_error(connection_); }

    // A viewable window of at least 100 x 100 whose WM_CLASS names `windowClass` and whose grab is not
    // blank; searched in the root's children and theirs (the window manager's frames hold the
    // programs' windows).
    bool paintedWindowOf(const QByteArray& windowClass) { return windowOf(windowClass, true); }
    // Any viewable window whose WM_CLASS names `windowClass`, painted or not.
    bool viewableWindowOf(const QByteArray& windowClass) { return windowOf(windowClass, false); }

    // The share of the pixels of the painted window of `windowClass` that differ from its most common
    // colour (its "ink": text, icons, lines), sampled on a grid; none while no such window is painted.
    std::optional<double> inkOfPaintedWindowOf(const QByteArray& windowClass) {
        xcb_window_t found = XCB_WINDOW_NONE;
        if (!windowOf(windowClass, true, &found)) {
            return std::nullopt;
        }
        return ink(found);
    }

  private:
    bool windowOf(const QByteArray& windowClass, bool mustBePainted, xcb_window_t* which = nullptr) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        for (xcb_window_t top : children(root)) {
            if (!viewable(top)) {
                continue;
            }
            std::vector<xcb_window_t> candidates{top};
            for (xcb_window_t child : children(top)) {
                candidates.push_back(child);
            }
            for (xcb_window_t window : candidates) {
                if (viewable(window) && classOf(window) == windowClass &&
                    (!mustBePainted || painted(window))) {
                    if (which) {
                        *which = window;
                    }
                    return true;
                }
            }
        }
        return false;
    }

    std::vector<xcb_window_t> children(xcb_window_t window) {
        std::vector<xcb_window_t> found;
        xcb_query_tree_reply_t* reply =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (reply) {
            const xcb_window_t* list = xcb_query_tree_children(reply);
            found.assign(list, list + xcb_query_tree_children_length(reply));
            free(reply);
        }
        return found;
    }

    bool viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return result;
    }

    // The class part of WM_CLASS ("instance\0class\0").
    QByteArray classOf(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            nullptr);
        QByteArray result;
        if (reply) {
            const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            const QList<QByteArray> parts = value.split('\0');
            result = parts.value(1);
            free(reply);
        }
        return result;
    }

    // More than two colours among the window's pixels.
    bool painted(xcb_window_t window) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) {
            return false;
        }
        const uint16_t width = geometry->width;
        const uint16_t height = geometry->height;
        const uint8_t depth = geometry->depth;
        free(geometry);
        if (width < 100 || height < 100 || depth < 24) {
            return false;
        }
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
        if (!image) {
            return false;
        }
        const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
        const int count = xcb_get_image_data_length(image) / 4;
        std::set<uint32_t> colours;
        for (int i = 0; i < count && colours.size() < 3; ++i) {
            colours.insert(pixels[i] & 0xffffffu);
        }
        free(image);
        return colours.size() >= 3;
    }

    double ink(xcb_window_t window) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) {
            return 0;
        }
        const uint16_t width = geometry->width;
        const uint16_t height = geometry->height;
        free(geometry);
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
        if (!image) {
            return 0;
        }
        const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
        const int count = std::min<int>(xcb_get_image_data_length(image) / 4, int(width) * int(height));
        std::map<uint32_t, int> histogram;
        std::vector<uint32_t> samples;
        for (int y = 0; y < height; y += 3) {
            for (int x = 0; x < width; x += 3) {
                const int at = y * width + x;
                if (at < count) {
                    samples.push_back(pixels[at] & 0xffffffu);
                    ++histogram[samples.back()];
                }
            }
        }
        free(image);
        if (samples.empty()) {
            return 0;
        }
        const uint32_t ground =
            std::max_element(histogram.begin(), histogram.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
        const auto channel = [](uint32_t colour, int shift) { return int((colour >> shift) & 0xffu); };
        int inked = 0;
        for (const uint32_t colour : samples) {
            int difference = 0;
            for (const int shift : {0, 8, 16}) {
                difference = std::max(difference, std::abs(channel(colour, shift) - channel(ground, shift)));
            }
            inked += difference > 40 ? 1 : 0;
        }
        return double(inked) / double(samples.size());
    }

    xcb_connection_t* connection_ = nullptr;
};

// One of the two programs: how it is started and the class its windows carry.
struct Contender {
    const char* name;
    QString program;
    QStringList arguments;
    QByteArray windowClass;
    bool quenbrook;
};

// Every CopyQ process of `home`: the client that was started, the server it started (a process of its
// own) and the server's helpers, found by the home named in their environment.
std::vector<qint64> processIdsOfCopyQ(const QString& home) {
    std::vector<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!command.open(QIODevice::ReadOnly) || command.readAll().trimmed() != "copyq") {
            continue;
        }
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) &&
            environment.readAll().split('\0').contains("HOME=" + home.toUtf8())) {
            found.push_back(pid);
        }
    }
    return found;
}

// Ends every CopyQ process of `home`: asked first, killed after 15 s. Ending only the first one found
// could leave the server (and its window) behind when the client that started it was still there.
void endCopyQ(const QString& home) {
    std::vector<qint64> pids = processIdsOfCopyQ(home);
    for (const qint64 pid : pids) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    QElapsedTimer timer;
    timer.start();
    while (!processIdsOfCopyQ(home).empty() && timer.elapsed() < 15000) {
        QThread::msleep(20);
    }
    for (const qint64 pid : processIdsOfCopyQ(home)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

// Waits until no window of `contender` from an earlier start is left (CopyQ's server ends a while after
// it was asked to); false when one is still there after 15 s.
bool earlierWindowGone(Display& display, const Contender& contender) {
    QElapsedTimer gone;
    gone.start();
    while (display.viewableWindowOf(contender.windowClass)) {
        if (gone.elapsed() > 15000) {
            std::fprintf(stderr, "a window of %s from an earlier start is still there\n", contender.name);
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// Stops a start of `contender` in `home`: the program is a child of this process (waitForFinished reaps
// it), CopyQ's server a process of its own.
void stopContender(QProcess& process, const Contender& contender, const QString& home) {
    if (contender.quenbrook) {
        process.terminate();
    } else {
        endCopyQ(home);
    }
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Starts `contender` in a new private home and returns the ms from exec to its first painted window;
// nullopt when none came. The program is stopped again before this returns.
std::optional<double> firstPaintedWindow(Display& display, const Contender& contender) {
    QTemporaryDir home;
    const QString root = home.path();
    bench::useHome(root);
    QDir().mkpath(root + QStringLiteral("/run"));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (contender.quenbrook) {
        // No analytics event leaves the machine.
        platform::UserDefaults::standard().set(kAnalyticsEndpointKey,
                                               QStringLiteral("http://127.0.0.1:9/api/event"));
    }
    QProcessEnvironment environment = bench::programEnvironment(true);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    environment.remove(QStringLiteral("QUENBROOK_VERBOSE"));
    QProcess process;
    // QB_BENCH_DEBUG names a folder that keeps each start's output, its lines timed as the program
    // logs them, beside the wall-clock time of its start and first painted window.
    const QString debugFolder = qEnvironmentVariable("QB_BENCH_DEBUG");
    static int starts = 0;
    const QString debugOutput =
        debugFolder.isEmpty()
            ? QString()
            : QStringLiteral("%1/%2-%3.log").arg(debugFolder).arg(++starts).arg(contender.name);
    if (!debugOutput.isEmpty()) {
        environment.insert(QStringLiteral("QUENBROOK_VERBOSE"), QStringLiteral("1"));
    }
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(debugOutput.isEmpty() ? QProcess::nullDevice() : debugOutput);
    process.setStandardErrorFile(debugOutput.isEmpty() ? QProcess::nullDevice() : debugOutput,
                                 QIODevice::Append);
    const QDateTime startedAt = QDateTime::currentDateTime();
    // The window of the start before has gone (CopyQ's server ends a while after it was asked to).
    if (!earlierWindowGone(display, contender)) {
        return std::nullopt;
    }
    QElapsedTimer timer;
    timer.start();
    process.start(contender.program, contender.arguments);
    std::optional<double> result;
    while (timer.elapsed() < kTimeoutMs) {
        if (display.paintedWindowOf(contender.windowClass)) {
            result = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        if (contender.quenbrook && process.state() == QProcess::NotRunning) {
            break;
        }
        QThread::msleep(5);
    }
    QElapsedTimer stopping;
    stopping.start();
    stopContender(process, contender, root);
    if (!debugOutput.isEmpty()) {
        std::fprintf(stderr, "%s: started %s, painted after %.0f ms, stopped in %lld ms (%s)\n",
                     contender.name, qPrintable(startedAt.toString(QStringLiteral("hh:mm:ss.zzz"))),
                     result.value_or(-1), stopping.elapsed(), qPrintable(debugOutput));
    }
    // The next start finds a quiet display.
    QThread::msleep(300);
    return result;
}

// CopyQ's program, once the row can run: an X display that answers and CopyQ installed; else the row
// is skipped with the reason and nothing is returned.
std::optional<QString> copyQForWindowRow(benchmark::State& state, const Display& display) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return std::nullopt;
    }
    const QString copyq = QStandardPaths::findExecutable(QStringLiteral("copyq"));
    if (copyq.isEmpty()) {
        state.SkipWithError("copyq is not installed (tools/install-deps)");
        return std::nullopt;
    }
    if (!display.usable()) {
        state.SkipWithError("the X display does not answer");
        return std::nullopt;
    }
    return copyq;
}

// The two contenders of the window rows: the program (QB_BENCH_PROGRAM names another build of it, one
// kept from before a change) and CopyQ started as `copyq --start-server show`.
std::pair<Contender, Contender> windowRowContenders(const QString& copyq) {
    const QString program = qEnvironmentVariableIsEmpty("QB_BENCH_PROGRAM")
                                ? QStringLiteral(QB_QUENBROOK_EXECUTABLE)
                                : qEnvironmentVariable("QB_BENCH_PROGRAM");
    return {Contender{"Quenbrook", program, {}, "Quenbrook", true},
            Contender{
                "CopyQ", copyq, {QStringLiteral("--start-server"), QStringLiteral("show")}, "copyq", false}};
}

void BM_FirstPaintedWindow(benchmark::State& state) {
    Display display;
    const std::optional<QString> found = copyQForWindowRow(state, display);
    if (!found) {
        return;
    }
    const QString& copyq = *found;
    const auto [ours, reference] = windowRowContenders(copyq);
    std::vector<double> oursMs;
    std::vector<double> referenceMs;
    std::vector<double> ratios;
    int pair = 0;
    for (auto _ : state) {
        // Alternated: who goes first changes with every pair.
        const bool oursFirst = pair++ % 2 == 0;
        std::optional<double> a;
        std::optional<double> b;
        if (oursFirst) {
            a = firstPaintedWindow(display, ours);
            b = firstPaintedWindow(display, reference);
        } else {
            b = firstPaintedWindow(display, reference);
            a = firstPaintedWindow(display, ours);
        }
        if (!a || !b) {
            state.SkipWithError(!a ? "the program showed no painted window"
                                   : "CopyQ showed no painted window");
            break;
        }
        oursMs.push_back(*a);
        referenceMs.push_back(*b);
        ratios.push_back(*a / *b);
        state.SetIterationTime(*a / 1000.0);
    }
    if (ratios.empty()) {
        return;
    }
    state.counters["copyq_ms"] = bench::median(referenceMs);
    state.counters[bench::kPairedRatioCounter] = bench::median(ratios);
    std::printf(
        "exec to first painted window: Quenbrook median %.0f ms (min %.0f, max %.0f), CopyQ median %.0f ms "
        "(min %.0f, max %.0f), %zu pairs; paired ratio %.2f; goal <= %.1f x CopyQ: %s\n",
        bench::median(oursMs), *std::min_element(oursMs.begin(), oursMs.end()),
        *std::max_element(oursMs.begin(), oursMs.end()), bench::median(referenceMs),
        *std::min_element(referenceMs.begin(), referenceMs.end()),
        *std::max_element(referenceMs.begin(), referenceMs.end()), ratios.size(), bench::median(ratios),
        kGoal, bench::median(ratios) <= kGoal ? "met" : "not met");
}
BENCHMARK(BM_FirstPaintedWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kPairsPerRepetition);

// ---- An existing user's start, window shown ----------------------------------------------------------
//
// The program started as a person starts it (no arguments; the window shows) in an existing user's home
// (bench/ExistingUserHome.h: the store set up, onboarding done, the user-level icon folder without a
// theme cache) on an empty store and on 10,000 file items, alternately with CopyQ started as
// `copyq --start-server show` over as many items in its own store. Each start is followed until its
// list is filled: the window's ink (the share of pixels that are not its background) is sampled every
// few milliseconds until the program's settled line (CopyQ: 2.5 s after its first paint), and the list
// counts as filled at the first sample with at least 90% of the last one's ink (the "No Items" page, an
// empty list and a window still waiting for its rows carry far less). The program's own watch of its
// main loop gives the longest block and the blocks over one frame (16 ms) of each start (its
// "[Launch] settled" line). The row's time is the program's median exec to the filled list.

struct ExistingUserStart {
    double paintedMs = -1;
    double filledMs = -1;
    double longestBlockMs = -1;
    int blocksOverFrame = -1;
};

// The load average of the last minute.
double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

std::optional<ExistingUserStart> startExistingUser(Display& display, const Contender& contender,
                                                   const QString& home) {
    if (!earlierWindowGone(display, contender)) {
        return std::nullopt;
    }
    QProcessEnvironment environment = bench::copyQEnvironment(home);
    if (contender.quenbrook) {
        environment.insert(QStringLiteral("QUENBROOK_VERBOSE"), QStringLiteral("1"));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!contender.quenbrook) {
        process.setStandardOutputFile(QProcess::nullDevice());
    }
    std::vector<std::pair<double, double>> inks;
    ExistingUserStart start;
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    process.start(contender.program, contender.arguments);
    bool settled = false;
    while (timer.elapsed() < kTimeoutMs) {
        if (contender.quenbrook) {
            process.waitForReadyRead(1);
            output += process.readAll();
            settled = output.contains("[Launch] settled");
            if (process.state() == QProcess::NotRunning) {
                break;
            }
        }
        const double now = double(timer.nsecsElapsed()) / 1e6;
        if (const std::optional<double> ink = display.inkOfPaintedWindowOf(contender.windowClass)) {
            if (start.paintedMs < 0) {
                start.paintedMs = now;
            }
            inks.emplace_back(now, *ink);
        }
        if (settled || (!contender.quenbrook && start.paintedMs >= 0 && now - start.paintedMs > 2500)) {
            break;
        }
        QThread::msleep(5);
    }
    stopContender(process, contender, home);
    QThread::msleep(300);
    if (inks.empty() || (contender.quenbrook && !settled)) {
        std::fprintf(stderr, "%s: no painted window or no settled line:\n%s\n", contender.name,
                     output.right(4000).constData());
        return std::nullopt;
    }
    const double last = inks.back().second;
    for (const auto& [at, ink] : inks) {
        if (ink >= 0.9 * last) {
            start.filledMs = at;
            break;
        }
    }
    if (contender.quenbrook) {
        const QRegularExpressionMatch match =
            QRegularExpression(
                QStringLiteral("\\[Launch\\] settled .*longestBlock=([0-9.]+)ms( blocksOver16ms=([0-9]+))?"))
                .match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            start.longestBlockMs = match.captured(1).toDouble();
            // A build from before the count (QB_BENCH_PROGRAM) reports none.
            start.blocksOverFrame = match.captured(3).isEmpty() ? -1 : match.captured(3).toInt();
        }
    }
    return start;
}

struct ExistingUserHomes {
    std::unique_ptr<QTemporaryDir> ours;
    std::unique_ptr<QTemporaryDir> copyq;
};
std::map<int, ExistingUserHomes> gExistingUserHomes;

void BM_ExistingUserFilledList(benchmark::State& state) {
    Display display;
    const std::optional<QString> found = copyQForWindowRow(state, display);
    if (!found) {
        return;
    }
    const QString& copyq = *found;
    const int items = static_cast<int>(state.range(0));
    ExistingUserHomes& homes = gExistingUserHomes[items];
    if (!homes.ours) {
        homes.ours = std::make_unique<QTemporaryDir>();
        homes.copyq = std::make_unique<QTemporaryDir>();
        // Kept for profiling the program by hand in the same home.
        if (qEnvironmentVariableIsSet("QB_BENCH_KEEP_HOMES")) {
            homes.ours->setAutoRemove(false);
            homes.copyq->setAutoRemove(false);
            std::fprintf(stderr, "existing user's home with %d items: %s (CopyQ's: %s)\n", items,
                         qPrintable(homes.ours->path()), qPrintable(homes.copyq->path()));
        }
        if (!bench::makeExistingUserHome(homes.ours->path(), items) ||
            !bench::makeCopyQHome(copyq, homes.copyq->path(), items)) {
            state.SkipWithError("the homes could not be made");
            return;
        }
        QElapsedTimer gone;
        gone.start();
        while (!processIdsOfCopyQ(homes.copyq->path()).empty() && gone.elapsed() < 15000) {
            QThread::msleep(50);
        }
    }
    const auto [ours, reference] = windowRowContenders(copyq);
    std::vector<double> filled;
    std::vector<double> painted;
    std::vector<double> referenceFilled;
    std::vector<double> ratios;
    std::vector<double> longest;
    std::vector<double> overFrame;
    std::vector<double> loads;
    int pair = 0;
    for (auto _ : state) {
        const bool oursFirst = pair++ % 2 == 0;
        std::optional<ExistingUserStart> a;
        std::optional<ExistingUserStart> b;
        loads.push_back(loadAverage());
        if (oursFirst) {
            a = startExistingUser(display, ours, homes.ours->path());
            b = startExistingUser(display, reference, homes.copyq->path());
        } else {
            b = startExistingUser(display, reference, homes.copyq->path());
            a = startExistingUser(display, ours, homes.ours->path());
        }
        if (!a || !b || a->longestBlockMs < 0) {
            state.SkipWithError(!a || a->longestBlockMs < 0 ? "the program's start could not be followed"
                                                            : "CopyQ showed no painted window");
            break;
        }
        filled.push_back(a->filledMs);
        painted.push_back(a->paintedMs);
        referenceFilled.push_back(b->filledMs);
        ratios.push_back(a->filledMs / b->filledMs);
        longest.push_back(a->longestBlockMs);
        overFrame.push_back(a->blocksOverFrame);
        state.SetIterationTime(a->filledMs / 1000.0);
    }
    if (filled.empty() || filled.size() < loads.size()) {
        return;
    }
    const double load = bench::median(loads);
    const double block = bench::median(longest);
    const double blocks = bench::median(overFrame);
    const double ratio = bench::median(ratios);
    state.counters["first_paint_ms"] = bench::median(painted);
    state.counters["copyq_ms"] = bench::median(referenceFilled);
    state.counters[bench::kPairedRatioCounter] = ratio;
    state.counters["longest_block_ms"] = block;
    state.counters["blocks_over_16ms"] = blocks;
    state.counters["load"] = load;
    // Quiet below a load of 2 (of 8 cores); otherwise the loaded goal.
    const bool quiet = load < 2.0;
    const double blockGoal = quiet ? 50.0 : 100.0;
    std::printf(
        "existing user's start, %d file items, window shown (load %.1f): longest main-thread block "
        "%.0f ms (worst %.0f), goal < %.0f ms (%s): %s; blocks over 16 ms %.0f (worst %.0f), goal <= 3: "
        "%s\n",
        items, load, block, *std::max_element(longest.begin(), longest.end()), blockGoal,
        quiet ? "quiet machine" : "at load about 10", block < blockGoal ? "met" : "not met", blocks,
        *std::max_element(overFrame.begin(), overFrame.end()),
        blocks < 0 ? "not counted by this build" : (blocks <= 3 ? "met" : "not met"));
    std::printf(
        "existing user's start, %d file items (load %.1f): exec to the filled list %.0f ms (first "
        "paint %.0f ms), CopyQ over %d items %.0f ms; paired ratio %.2f, goal <= 1.2 x CopyQ: %s\n",
        items, load, bench::median(filled), bench::median(painted), items, bench::median(referenceFilled),
        ratio, ratio <= 1.2 ? "met" : "not met");
}
BENCHMARK(BM_ExistingUserFilledList)
    ->Arg(0)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return quenbrook::bench::runWithRatios(argc, argv, {});
}
