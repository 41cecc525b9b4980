// From the global hot key's press to the main window's first paint, against the running program on an
// X display with 10,000 items in its store. The press is sent with xdotool; the program writes the
// moment its window reached the screen into its debug log (monotonic clock). Beside it: the press
// alone, xdotool sending a key nobody grabs. Needs $DISPLAY (run it on Xvfb with a window manager).
#include "kit/logging/LoggingSetup.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/StartAtLoginController.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"

#include "BenchRatios.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace quenbrook;

namespace {

constexpr int kItems = 10000;
constexpr int kPresses = 9;
constexpr const char* kReadyLine = "[Tracking] initialization";

QProcessEnvironment programEnvironment(bool withDisplay) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ZMDATAMODEL_TEST"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (!withDisplay) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    return environment;
}

qint64 monotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool run(const QString& program, const QStringList& arguments, QString* out = nullptr) {
    QProcess process;
    process.setProcessEnvironment(programEnvironment(true));
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out) {
        *out = QString::fromUtf8(process.readAllStandardOutput());
    }
    return process.exitCode() == 0;
}

bool mainWindowVisible() {
    QString out;
    run(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
         QStringLiteral("^Quenbrook$")},
        &out);
    return !out.trimmed().isEmpty();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (condition()) {
            return true;
        }
        QThread::msleep(20);
    }
    return condition();
}

// The first-paint times the program logged so far, in microseconds of the monotonic clock.
std::vector<qint64> loggedFirstPaints() {
    static const QRegularExpression line(QStringLiteral("firstPaint monotonicUs=(\\d+)"));
    std::vector<qint64> times;
    const QDir folder(platform::Paths::logsDirectory());
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = line.globalMatch(text); it.hasNext();) {
            times.push_back(it.next().captured(1).toLongLong());
        }
    }
    return times;
}

// Starts the program and waits for its ready line; the process or null.
std::unique_ptr<QProcess> startProgram(bool withDisplay, const QStringList& arguments) {
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(programEnvironment(withDisplay));
    program->setProcessChannelMode(QProcess::MergedChannels);
    program->start(QStringLiteral(QB_QUENBROOK_EXECUTABLE), arguments);
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && program->state() != QProcess::NotRunning) {
        program->waitForReadyRead(20);
        output += program->readAll();
        if (output.contains(kReadyLine)) {
            return program;
        }
    }
    std::fprintf(stderr, "the program never became ready:\n%s\n", output.constData());
    return nullptr;
}

void stopProgram(QProcess& program) {
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
}

// A first run without a display sets the store up (onboarding done at once); then the items are added.
void buildStore() {
    if (auto first = startProgram(false, {})) {
        stopProgram(*first);
    }
    ZMDataModel::Configuration configuration;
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

void BM_HotKeyPressToFirstPaint(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    // Started as at login: the window waits hidden for the first press.
    const auto program = startProgram(true, {QString(StartAtLoginController::kLoginLaunchArgument)});
    if (!program) {
        state.SkipWithError("the program did not start");
        return;
    }
    std::vector<double> latencies;
    double first = 0;
    for (auto _ : state) {
        for (int press = 0; press < kPresses; ++press) {
            const std::size_t before = loggedFirstPaints().size();
            const qint64 sent = monotonicMicroseconds();
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+z")});
            std::vector<qint64> paints;
            if (!waitUntil([&] { return (paints = loggedFirstPaints()).size() > before; }, 15000)) {
                state.SkipWithError("no first paint logged after the press");
                break;
            }
            const double ms = double(paints.back() - sent) / 1000.0;
            if (press == 0) {
                first = ms;  // builds the window: reported on its own
            } else {
                latencies.push_back(ms);
            }
            // Hidden again with the same key, and past the grace after a show.
            waitUntil(mainWindowVisible, 5000);
            QThread::msleep(300);
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+z")});
            waitUntil([] { return !mainWindowVisible(); }, 5000);
            QThread::msleep(300);
        }
        if (latencies.empty()) {
            break;
        }
        std::sort(latencies.begin(), latencies.end());
        const double median = latencies[latencies.size() / 2];
        state.SetIterationTime(median / 1000.0);
    }
    stopProgram(*program);
    if (!latencies.empty()) {
        state.counters["first_ms"] = first;
        state.counters["min_ms"] = latencies.front();
        state.counters["max_ms"] = latencies.back();
        std::printf(
            "hot key press to first paint: median %.1f ms of %zu presses (min %.1f, max %.1f); "
            "first press %.1f ms\n",
            latencies[latencies.size() / 2], latencies.size(), latencies.front(), latencies.back(), first);
    }
}
BENCHMARK(BM_HotKeyPressToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The press alone: xdotool sending a key no program grabs (a lone Shift).
void BM_Reference_XdotoolKeyPress(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    for (auto _ : state) {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift")});
    }
}
BENCHMARK(BM_Reference_XdotoolKeyPress)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    // The program and this process share the temporary home.
    const QString root = home.path();
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (root + QStringLiteral("/.local/state")).toUtf8());
    platform::UserDefaults::resetStandard();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setValue(QStringLiteral("MaximumItems"), 2 * kItems);
    defaults.setValue(QString(PlausibleAnalyticsClient::kEndpointKey),
                      QStringLiteral("http://127.0.0.1:9/api/event"));
    // Super+Z, the first-run hot key; the debug log goes to its file, where the paint times are read.
    defaults.setValue(QStringLiteral("Hot Key"), QVariantMap{{QStringLiteral("keyCode"), 6},
                                                             {QStringLiteral("modifierFlags"), 0x40000}});
    defaults.setValue(QString(LoggingSetup::kLoggingKey), true);
    buildStore();
    return quenbrook::bench::runWithRatios(
        argc, argv,
        {{"BM_HotKeyPressToFirstPaint/iterations:1/manual_time", "BM_Reference_XdotoolKeyPress"}});
}
