// One round trip through the native-messaging host as a browser makes it: start the process, send
// one framed message, read the framed reply. The reference starts /bin/true the same way, which
// is the floor any host executable pays. The host runs with desktop folders of its own: one where the
// program's desktop entry is installed (what a browser meets, since the program writes the manifests),
// one where it is installed at a path its Exec line quotes, and one where it is not (the host then
// asks the full handler, which asks GIO).
#include "BenchPaths.h"
#include "BenchRatios.h"
#include "LoadAverage.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

namespace {

QByteArray framed(const QByteArray& json) {
    const uint32_t length = static_cast<uint32_t>(json.size());
    return QByteArray(reinterpret_cast<const char*>(&length), 4) + json;
}

enum class Entry { Installed, InstalledAtQuotedPath, Absent };

// Desktop folders that hold the program's entry or not; the entry runs a program at a plain path, or
// at one with a blank that its Exec line quotes.
QProcessEnvironment desktopEnvironment(Entry kind) {
    static QTemporaryDir root;
    const char* names[] = {"installed", "installed-quoted", "absent"};
    const QString base = root.filePath(QString::fromLatin1(names[static_cast<int>(kind)]));
    for (const char* sub : {"data/applications", "config", "dirs/data", "dirs/config", "my programs"}) {
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub));
    }
    QByteArray program = "/bin/true";
    if (kind == Entry::InstalledAtQuotedPath) {
        QFile::link(QStringLiteral("/bin/true"), base + QStringLiteral("/my programs/quenbrook"));
        program = '"' + (base + QStringLiteral("/my programs/quenbrook")).toUtf8() + '"';
    }
    if (kind != Entry::Absent) {
        QFile entry(base + QStringLiteral("/data/applications/com.zellmoor.Quenbrook.desktop"));
        if (entry.open(QIODevice::WriteOnly)) {
            entry.write("[Desktop Entry]\nType=Application\nName=Quenbrook\nExec=" + program +
                        " %u\nMimeType=x-scheme-handler/quenbrook-add;\n");
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), base + QStringLiteral("/dirs/data"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), base + QStringLiteral("/dirs/config"));
    env.remove(QStringLiteral("QUENBROOK_EXTENSION_DEBUG"));
    return env;
}

void roundTrip(benchmark::State& state, const QString& program,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    const QByteArray request = framed(R"({"action":"check_app_availability"})");
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {});
        process.write(request);
        process.closeWriteChannel();
        process.waitForFinished(10000);
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
}

void BM_HostRoundTrip(benchmark::State& state) {
    roundTrip(state, QStringLiteral(QB_HOST_EXECUTABLE), desktopEnvironment(Entry::Installed));
}
BENCHMARK(BM_HostRoundTrip)->Unit(benchmark::kMillisecond);

// The program installed in a folder with a blank in its name: the entry's Exec quotes the path.
void BM_HostRoundTripQuotedPath(benchmark::State& state) {
    roundTrip(state, QStringLiteral(QB_HOST_EXECUTABLE), desktopEnvironment(Entry::InstalledAtQuotedPath));
}
BENCHMARK(BM_HostRoundTripQuotedPath)->Unit(benchmark::kMillisecond);

void BM_HostRoundTripNotInstalled(benchmark::State& state) {
    roundTrip(state, QStringLiteral(QB_HOST_EXECUTABLE), desktopEnvironment(Entry::Absent));
}
BENCHMARK(BM_HostRoundTripNotInstalled)->Unit(benchmark::kMillisecond);

void BM_ProcessStartFloor(benchmark::State& state) {
    roundTrip(state, QStringLiteral("/bin/true"));
}
BENCHMARK(BM_ProcessStartFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quenbrook::bench::RatioReporter reporter;
    const int status =
        quenbrook::bench::runWithRatios(argc, argv,
                                        {{"BM_HostRoundTrip", "BM_ProcessStartFloor"},
                                         {"BM_HostRoundTripQuotedPath", "BM_ProcessStartFloor"},
                                         {"BM_HostRoundTripNotInstalled", "BM_ProcessStartFloor"}},
                                        &reporter);
    // What a browser meets (the program's entry installed) against a bare process start.
    const double host = reporter.time("BM_HostRoundTrip");
    const double floor = reporter.time("BM_ProcessStartFloor");
    if (host > 0 && floor > 0) {
        std::printf(
            "native-messaging host round trip %.2f ms, a process start %.2f ms: ratio %.2f; goal 1.2 (%s)\n",
            host * 1e3, floor * 1e3, host / floor, quenbrook::bench::loadNote().c_str());
    }
    return status;
}
