// From the global hot key's press to the main window's first paint, against the running program on an
// X display with 10,000 items in its store. The press is sent with xdotool; the program writes the
// moment its window reached the screen into its debug log (monotonic clock). Beside it: the press
// alone, xdotool sending a key nobody grabs. Needs $DISPLAY (run it on Xvfb with a window manager).
#include "BenchPaths.h"
#include "kit/SettingKeys.h"
#include "kit/logging/LoggingSetup.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/StartAtLoginController.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"

#include "BenchRatios.h"
#include "ProgramHome.h"
#include "StoredWebPages.h"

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
#include <cmath>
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
    // The ready lines are information lines, on standard error only when asked for off a terminal.
    environment.insert(QStringLiteral("QUENBROOK_VERBOSE"), QStringLiteral("1"));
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

// What the program logged so far: the presses it received (server time in ms, receipt in µs of the
// monotonic clock) and its window's first paints (µs of the monotonic clock).
struct Logged {
    std::vector<std::pair<qint64, qint64>> presses;
    std::vector<qint64> paints;
};

Logged loggedTimes() {
    static const QRegularExpression pressLine(
        QStringLiteral("hotKey pressed serverTime=(\\d+) monotonicUs=(\\d+)"));
    static const QRegularExpression paintLine(QStringLiteral("firstPaint monotonicUs=(\\d+)"));
    Logged logged;
    const QDir folder(platform::Paths::logsDirectory());
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = pressLine.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            logged.presses.emplace_back(match.captured(1).toLongLong(), match.captured(2).toLongLong());
        }
        for (auto it = paintLine.globalMatch(text); it.hasNext();) {
            logged.paints.push_back(it.next().captured(1).toLongLong());
        }
    }
    return logged;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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
    // An ended program has no id left: 0 would signal this process's whole group.
    if (program.processId() > 0) {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    }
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
    bench::saveWebPages(model, kItems);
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
    // Per press after the first (which builds the window): from the press's server time to the paint,
    // from the receipt to the paint, and from the start of xdotool to the paint.
    std::vector<double> latencies;
    std::vector<double> inProgram;
    std::vector<double> fromTool;
    std::vector<double> delivery;
    double first = -1;
    for (auto _ : state) {
        for (int press = 0; press < kPresses; ++press) {
            const Logged before = loggedTimes();
            const qint64 sent = monotonicMicroseconds();
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+z")});
            Logged after;
            if (!waitUntil(
                    [&] {
                        after = loggedTimes();
                        return after.paints.size() > before.paints.size() &&
                               after.presses.size() > before.presses.size();
                    },
                    15000)) {
                state.SkipWithError("no press and first paint logged");
                break;
            }
            const auto [serverTime, receivedUs] = after.presses.back();
            const qint64 paintUs = after.paints.back();
            // The server's times are milliseconds of the monotonic clock, cut to 32 bits.
            const auto sinceServerTime = [serverTime](qint64 us) {
                return std::fmod(double(us) / 1000.0, 4294967296.0) - double(serverTime);
            };
            const double pressToPaint = sinceServerTime(paintUs);
            if (press == 0) {
                first = pressToPaint;
            } else {
                latencies.push_back(pressToPaint);
                inProgram.push_back(double(paintUs - receivedUs) / 1000.0);
                fromTool.push_back(double(paintUs - sent) / 1000.0);
                delivery.push_back(sinceServerTime(receivedUs));
            }
            // Hidden again with the same key, past the grace after a show.
            waitUntil(mainWindowVisible, 5000);
            QThread::msleep(300);
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+z")});
            waitUntil([] { return !mainWindowVisible(); }, 5000);
            QThread::msleep(300);
        }
        if (latencies.empty()) {
            break;
        }
        state.SetIterationTime(median(latencies) / 1000.0);
    }
    stopProgram(*program);
    if (!latencies.empty()) {
        state.counters["first_ms"] = first;
        state.counters["in_program_ms"] = median(inProgram);
        state.counters["from_xdotool_ms"] = median(fromTool);
        std::printf(
            "hot key press to first paint: median %.1f ms of %zu presses (min %.1f, max %.1f); first "
            "press %.1f ms; receipt to paint %.1f ms; delivery to the program %.1f ms; from the start "
            "of xdotool %.1f ms\n",
            median(latencies), latencies.size(), *std::min_element(latencies.begin(), latencies.end()),
            *std::max_element(latencies.begin(), latencies.end()), first, median(inProgram), median(delivery),
            median(fromTool));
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
    bench::useHome(root);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setValue(QStringLiteral("MaximumItems"), 2 * kItems);
    defaults.setValue(kAnalyticsEndpointKey.key(), QStringLiteral("http://127.0.0.1:9/api/event"));
    // Super+Z, the first-run hot key; the debug log goes to its file, where the paint times are read.
    defaults.setValue(QStringLiteral("Hot Key"), QVariantMap{{QStringLiteral("keyCode"), 6},
                                                             {QStringLiteral("modifierFlags"), 0x40000}});
    defaults.set(kLoggingKey, true);
    buildStore();
    return quenbrook::bench::runWithRatios(
        argc, argv,
        {{"BM_HotKeyPressToFirstPaint/iterations:1/manual_time", "BM_Reference_XdotoolKeyPress"}});
}
