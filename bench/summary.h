#pragma once
// What the benchmark programs share for their summaries: each benchmark's
// time and byte rate kept by name, the ratio of a figure to its reference,
// and runs repeated in turn, A B A B, so that a figure and its reference are
// measured over the same stretch of a machine whose speed drifts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Keeps each benchmark's time per iteration (in seconds) and byte rate
// (MB/s), found by the name it was registered under. Run with repetitions,
// the figure kept is the median of them.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      Figure& f = figures_[r.run_name.function_name];
      if (f.median && !median) continue;
      f.median = median;
      f.seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (auto c = r.counters.find("bytes_per_second"); c != r.counters.end()) f.mbps = c->second / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // 0 when the benchmark did not run (filtered out, or it failed).
  double seconds(const std::string& name) const { return find(name).seconds; }
  double mbps(const std::string& name) const { return find(name).mbps; }

  // The fastest of a benchmark registered as `rounds` runs, named
  // name + "/round:1" and on, each in turn with its reference's rounds: a
  // burst of load on the machine during one round then decides nothing.
  double fastest(const std::string& name, int rounds) const {
    double best = 0;
    for (int r = 1; r <= rounds; ++r)
      if (double t = seconds(name + "/round:" + std::to_string(r)); t > 0 && (best == 0 || t < best)) best = t;
    return best;
  }

  // Prints the two times in milliseconds with their ratio, and the limit
  // when there is one (limit 0: none); false only when over the limit.
  bool compare(const char* what, const std::string& value, const std::string& base, double limit = 0) const {
    const double v = seconds(value), b = seconds(base);
    if (v <= 0 || b <= 0) return true;
    const double ratio = v / b;
    const bool ok = limit == 0 || ratio <= limit;
    std::printf("%-32s %9.3f ms  vs %9.3f ms  ratio %5.2fx", what, v * 1e3, b * 1e3, ratio);
    if (limit != 0) std::printf("  (limit %.1fx) %s", limit, ok ? "ok" : "OVER");
    std::printf("\n");
    return ok;
  }

 private:
  struct Figure {
    double seconds = 0, mbps = 0;
    bool median = false;
  };
  Figure find(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? Figure{} : it->second;
  }
  std::map<std::string, Figure, std::less<>> figures_;
};

// Runs the registered benchmarks into `c`. With `repetitions` above 1, each
// runs that many times, the repetitions of all of them shuffled together,
// and only their aggregates are shown; flags on the command line override
// these. False on an unknown argument.
inline bool run(int argc, char** argv, Collector& c, int repetitions = 1) {
  std::vector<std::string> flags;
  if (repetitions > 1)
    flags = {"--benchmark_repetitions=" + std::to_string(repetitions), "--benchmark_enable_random_interleaving=true",
             "--benchmark_display_aggregates_only=true"};
  std::vector<char*> args{argv[0]};
  for (auto& f : flags) args.push_back(f.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = int(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(&c);
  benchmark::Shutdown();
  return true;
}

}  // namespace bench
