#pragma once

// A benchmark main that, after the usual table, prints for each (ours, reference) pair the ratio of
// their real times, so every run shows how the program's code compares with the plain way. With
// repetitions (interleaved or not) each side is the median of its repetitions. A benchmark that
// times both sides in each of its iterations prints its own paired ratio the same way.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quenbrook::bench {

// The median of `values` (the mean of the middle two for an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) {
        return upper;
    }
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

// A benchmark that times its own side and its reference back to back in each iteration sets this
// counter to the median of its iterations' ratios; the ratio line is printed for it too.
inline constexpr const char* kPairedRatioCounter = "paired_ratio";

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal: the lines read back from a file or a pipe start with their text.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration) {
                if (run.iterations > 0) {
                    repetitions_[name].push_back(run.real_accumulated_time /
                                                 static_cast<double>(run.iterations));
                }
                if (auto it = run.counters.find(kPairedRatioCounter); it != run.counters.end()) {
                    pairedRatios_[name].push_back(it->second.value);
                }
            } else if (run.aggregate_name == "median") {
                // Only the aggregates reach the reporter with --benchmark_report_aggregates_only.
                medians_[name] =
                    run.real_accumulated_time / static_cast<double>(std::max<int64_t>(run.iterations, 1));
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration: the median of the repetitions seen; 0 when the benchmark did not run.
    double time(const std::string& name) const {
        if (auto it = repetitions_.find(name); it != repetitions_.end()) {
            return median(it->second);
        }
        auto it = medians_.find(name);
        return it == medians_.end() ? 0.0 : it->second;
    }
    size_t repetitions(const std::string& name) const {
        auto it = repetitions_.find(name);
        return it == repetitions_.end() ? 0 : it->second.size();
    }

    // Each run with a "paired_ratio" counter, and that counter's value in each of its repetitions.
    const std::map<std::string, std::vector<double>>& pairedRatios() const { return pairedRatios_; }

  private:
    std::map<std::string, std::vector<double>> repetitions_;
    std::map<std::string, std::vector<double>> pairedRatios_;
    std::map<std::string, double> medians_;
};

// Runs the benchmarks and prints the ratio of each pair. A caller that prints figures of its own after
// the run passes the reporter it reads them from.
inline int runWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs,
                         RatioReporter* kept = nullptr) {
    benchmark::Initialize(&argc, argv);
    RatioReporter own;
    RatioReporter& reporter = kept ? *kept : own;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [ours, reference] : pairs) {
        const double a = reporter.time(ours);
        const double b = reporter.time(reference);
        if (a > 0 && b > 0) {
            const size_t n = std::min(reporter.repetitions(ours), reporter.repetitions(reference));
            if (n > 1) {
                std::printf("ratio %s / %s = %.2f (medians of %zu)\n", ours.c_str(), reference.c_str(), a / b,
                            n);
            } else {
                std::printf("ratio %s / %s = %.2f\n", ours.c_str(), reference.c_str(), a / b);
            }
        }
    }
    for (const auto& [name, ratios] : reporter.pairedRatios()) {
        if (ratios.size() > 1) {
            std::printf("ratio %s, paired in each iteration = %.2f (median of %zu repetitions)\n",
                        name.c_str(), median(ratios), ratios.size());
        } else {
            std::printf("ratio %s, paired in each iteration = %.2f\n", name.c_str(), median(ratios));
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace quenbrook::bench
