// SPDX-License-Identifier: MIT
// What the memory allows: a copy and a fill of one 64 KiB video window, and the benchmark
// binary's own main, which measures these two first and then shows every figure as a multiple
// of them (x_memcpy, x_memset), with a summary table at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t WINDOW_BYTES = 65536;  // one video window
constexpr double NS_PER_MS = 1e6;
constexpr const char* MEMCPY_BASELINE = "BM_BaselineMemcpy64K";
constexpr const char* MEMSET_BASELINE = "BM_BaselineMemset64K";
constexpr const char* BASELINE_FILTER = "^BM_Baseline";
constexpr const char* NOT_BASELINE_FILTER = "-^BM_Baseline";

// Source and destination one cache line off a whole number of pages apart: at exactly 64 KiB
// apart some processors' string moves run ten times slower, which is no limit of the memory.
constexpr size_t CACHE_LINE = 64;

void BM_BaselineMemcpy64K(benchmark::State& state) {
    std::vector<uint8_t> buffer(2 * WINDOW_BYTES + CACHE_LINE, 0x5A);
    const uint8_t* from = buffer.data();
    uint8_t* to = buffer.data() + WINDOW_BYTES + CACHE_LINE;
    for (auto _ : state) {
        std::memcpy(to, from, WINDOW_BYTES);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * WINDOW_BYTES));
}
BENCHMARK(BM_BaselineMemcpy64K);

void BM_BaselineMemset64K(benchmark::State& state) {
    std::vector<uint8_t> to(WINDOW_BYTES);
    uint8_t value = 0;
    for (auto _ : state) {
        std::memset(to.data(), value++, WINDOW_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * WINDOW_BYTES));
}
BENCHMARK(BM_BaselineMemset64K);

// Nanoseconds of wall time per iteration.
double realNs(const benchmark::BenchmarkReporter::Run& run) {
    constexpr double NS_PER_SECOND = 1e9;
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) *
           NS_PER_SECOND;
}

struct Figure {
    double ns = 0;      // wall time per iteration
    std::string label;  // the README's name for the figure, when it has one
    std::map<std::string, double> counters;
};

// Colours only on a terminal: a log or a pipe gets the plain table.
benchmark::ConsoleReporter::OutputOptions tableOptions() {
    return isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                      : benchmark::ConsoleReporter::OO_Tabular;
}

// The console table with the two ratio columns added, remembering every figure for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(tableOptions()) {}

    bool ReportContext(const Context& context) override {
        if (contextShown_) return true;
        contextShown_ = true;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (Run run : runs) {
            const std::string name = run.benchmark_name();
            // A filter that names the baselines runs them a second time: shown once.
            if (figures_.count(name) != 0) continue;
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                shown.push_back(run);
                continue;
            }
            Figure figure;
            figure.ns = realNs(run);
            figure.label = run.report_label;
            for (const auto& [key, counter] : run.counters) figure.counters[key] = counter.value;
            if (memcpyNs_ > 0) run.counters["x_memcpy"] = figure.ns / memcpyNs_;
            if (memsetNs_ > 0) run.counters["x_memset"] = figure.ns / memsetNs_;
            if (name == MEMCPY_BASELINE) memcpyNs_ = figure.ns;
            if (name == MEMSET_BASELINE) memsetNs_ = figure.ns;
            order_.push_back(name);
            figures_[name] = figure;
            shown.push_back(run);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    void printSummary() const {
        if (figures_.empty()) return;
        std::printf("\n%-44s %14s %10s %10s\n", "figure", "wall/iter", "x memcpy", "x memset");
        for (const std::string& name : order_) {
            const Figure& figure = figures_.at(name);
            std::printf("%-44s %11.3f us %10.2f %10.2f\n", name.c_str(), figure.ns / 1000.0,
                        memcpyNs_ > 0 ? figure.ns / memcpyNs_ : 0.0,
                        memsetNs_ > 0 ? figure.ns / memsetNs_ : 0.0);
        }
        for (const std::string& name : order_) {
            const auto& counters = figures_.at(name).counters;
            const auto speed = counters.find("emulated_s_per_wall_s");
            if (speed == counters.end()) continue;
            std::printf("%s: %.1f emulated seconds per wall second (%.1f x real time)\n",
                        name.c_str(), speed->second, speed->second);
        }
        // Figures that are measurements rather than times (rates, offsets, CPU shares).
        for (const std::string& name : order_) {
            for (const auto& [key, value] : figures_.at(name).counters) {
                if (key.rfind("emulated", 0) == 0 || key == "slices" || key == "bytes_per_second") {
                    continue;
                }
                std::printf("%s: %s %.4f\n", name.c_str(), key.c_str(), value);
            }
        }
        printReadmeRows();
    }

    // The whole-run rows of the README's benchmark table, as they stand after this run.
    void printReadmeRows() const {
        bool first = true;
        for (const std::string& name : order_) {
            const Figure& figure = figures_.at(name);
            const auto speed = figure.counters.find("emulated_s_per_wall_s");
            const auto emulated = figure.counters.find("emulated_s");
            if (figure.label.empty() || speed == figure.counters.end() ||
                emulated == figure.counters.end()) {
                continue;
            }
            if (first) std::printf("\nREADME rows (the whole runs of the table above):\n");
            first = false;
            std::printf("| %s (%.0f emulated seconds) | %.0f ms: %.0fx real time | |\n",
                        figure.label.c_str(), emulated->second, figure.ns / NS_PER_MS,
                        speed->second);
        }
    }

  private:
    bool contextShown_ = false;
    double memcpyNs_ = 0;
    double memsetNs_ = 0;
    std::vector<std::string> order_;
    std::map<std::string, Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    // The baselines first, whatever the filter, so that every later figure has its ratios.
    const std::string filter = benchmark::GetBenchmarkFilter();
    const bool defaultFilter = filter.empty() || filter == "." || filter == "all";
    benchmark::RunSpecifiedBenchmarks(&reporter, BASELINE_FILTER);
    benchmark::RunSpecifiedBenchmarks(&reporter, defaultFilter ? NOT_BASELINE_FILTER : filter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
