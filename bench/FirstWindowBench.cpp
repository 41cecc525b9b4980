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
#include "ProgramHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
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

  private:
    bool windowOf(const QByteArray& windowClass, bool mustBePainted) {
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

qint64 processIdOfCopyQ(const QString& home) {
    // CopyQ's server runs in a process of its own: it is found by the home named in its environment.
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
            return pid;
        }
    }
    return 0;
}

void endProcess(qint64 pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    QElapsedTimer timer;
    timer.start();
    while (::kill(static_cast<pid_t>(pid), 0) == 0 && timer.elapsed() < 15000) {
        QThread::msleep(20);
    }
    if (::kill(static_cast<pid_t>(pid), 0) == 0) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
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
    QElapsedTimer gone;
    gone.start();
    while (display.viewableWindowOf(contender.windowClass)) {
        if (gone.elapsed() > 15000) {
            std::fprintf(stderr, "a window of %s from an earlier start is still there\n", contender.name);
            return std::nullopt;
        }
        QThread::msleep(20);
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
    if (contender.quenbrook) {
        // A child of this process: waitForFinished reaps it.
        process.terminate();
    } else {
        endProcess(processIdOfCopyQ(root));
    }
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    if (!debugOutput.isEmpty()) {
        std::fprintf(stderr, "%s: started %s, painted after %.0f ms, stopped in %lld ms (%s)\n",
                     contender.name, qPrintable(startedAt.toString(QStringLiteral("hh:mm:ss.zzz"))),
                     result.value_or(-1), stopping.elapsed(), qPrintable(debugOutput));
    }
    // The next start finds a quiet display.
    QThread::msleep(300);
    return result;
}

void BM_FirstPaintedWindow(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    const QString copyq = QStandardPaths::findExecutable(QStringLiteral("copyq"));
    if (copyq.isEmpty()) {
        state.SkipWithError("copyq is not installed (tools/install-deps)");
        return;
    }
    Display display;
    if (!display.usable()) {
        state.SkipWithError("the X display does not answer");
        return;
    }
    // QB_BENCH_PROGRAM names another build of the program to start (one kept from before a change).
    const QString program = qEnvironmentVariableIsEmpty("QB_BENCH_PROGRAM")
                                ? QStringLiteral(QB_QUENBROOK_EXECUTABLE)
                                : qEnvironmentVariable("QB_BENCH_PROGRAM");
    const Contender ours{"Quenbrook", program, {}, "Quenbrook", true};
    const Contender reference{
        "CopyQ", copyq, {QStringLiteral("--start-server"), QStringLiteral("show")}, "copyq", false};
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return quenbrook::bench::runWithRatios(argc, argv, {});
}
