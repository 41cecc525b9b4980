// Cost of one info line through the program's log (captured where it is made, written by the log's
// own thread) beside spdlog's own asynchronous logger doing the same work into a null sink.
#include "BenchRatios.h"
#include "kit/logging/Log.h"

#include <benchmark/benchmark.h>

#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace {

class NullSink : public quenbrook::LogSink {
  public:
    void write(const quenbrook::LogRecord& record) override {
        benchmark::DoNotOptimize(record.message.size());
    }
};

void BM_QuenbrookInfoLine(benchmark::State& state) {
    auto& log = quenbrook::Log::shared();
    const int id = log.addSink(std::make_shared<NullSink>(), quenbrook::LogLevel::Info);
    int i = 0;
    for (auto _ : state) {
        QB_LOG_INFO(QStringLiteral("[Tracking] FSEvents started folders=%1").arg(++i));
    }
    log.flush();
    log.removeSink(id);
}
BENCHMARK(BM_QuenbrookInfoLine);

void BM_SpdlogAsyncInfoLine(benchmark::State& state) {
    spdlog::init_thread_pool(8192, 1);
    auto logger = spdlog::create_async<spdlog::sinks::null_sink_mt>("reference");
    int i = 0;
    for (auto _ : state) {
        logger->info("[Tracking] FSEvents started folders={}", ++i);
    }
    logger->flush();
    spdlog::drop("reference");
}
BENCHMARK(BM_SpdlogAsyncInfoLine);

void BM_DisabledDebugLine(benchmark::State& state) {
    for (auto _ : state) {
        QB_LOG_DEBUG(QStringLiteral("never built"));
    }
}
BENCHMARK(BM_DisabledDebugLine);

}  // namespace

int main(int argc, char** argv) {
    return quenbrook::bench::runWithRatios(argc, argv, {{"BM_QuenbrookInfoLine", "BM_SpdlogAsyncInfoLine"}});
}
