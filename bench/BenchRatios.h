#pragma once

// A benchmark main that, after the usual table, prints for each (ours, reference) pair the ratio of
// their real times, so every run shows how the program's code compares with the plain way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quenbrook::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

  private:
    std::map<std::string, double> times_;
};

inline int runWithRatios(int argc, char** argv,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [ours, reference] : pairs) {
        const double a = reporter.time(ours);
        const double b = reporter.time(reference);
        if (a > 0 && b > 0) {
            std::printf("ratio %s / %s = %.2f\n", ours.c_str(), reference.c_str(), a / b);
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace quenbrook::bench
