// One round trip through the native-messaging host as a browser makes it: start the process, send
// one framed message, read the framed reply. The reference starts /bin/true the same way, which
// is the floor any host executable pays.
#include "BenchRatios.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

QByteArray framed(const QByteArray& json) {
    const uint32_t length = static_cast<uint32_t>(json.size());
    return QByteArray(reinterpret_cast<const char*>(&length), 4) + json;
}

void roundTrip(benchmark::State& state, const QString& program) {
    const QByteArray request = framed(R"({"action":"check_app_availability"})");
    for (auto _ : state) {
        QProcess process;
        process.start(program, {});
        process.write(request);
        process.closeWriteChannel();
        process.waitForFinished(10000);
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
}

void BM_HostRoundTrip(benchmark::State& state) {
    roundTrip(state, QStringLiteral(QB_HOST_EXECUTABLE));
}
BENCHMARK(BM_HostRoundTrip)->Unit(benchmark::kMillisecond);

void BM_ProcessStartFloor(benchmark::State& state) {
    roundTrip(state, QStringLiteral("/bin/true"));
}
BENCHMARK(BM_ProcessStartFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return quenbrook::bench::runWithRatios(argc, argv, {{"BM_HostRoundTrip", "BM_ProcessStartFloor"}});
}
