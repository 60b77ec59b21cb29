// The fuzzy search of snippets runs on every keystroke: Jaro and the fuzzy
// matcher over every title, for each prefix of the typed query. The titles
// are a fixed, generated set shaped like snippet titles.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/fnc/fuzzy.h"
#include "engine/fnc/string/distance.h"

namespace {

const std::vector<std::string>& titles() {
  static const std::vector<std::string> all = [] {
    const char* verbs[] = {"Parse", "Read", "Write", "Sort", "Merge", "Debounce", "Fetch", "Render", "Validate", "Hash"};
    const char* things[] = {"JSON", "CSV file", "HTTP request", "React hook", "SQL query", "Rust iterator",
                            "Python dict", "Go channel", "bash loop", "regex", "UTF-8 text", "Kotlin coroutine"};
    const char* tails[] = {"", " with retries", " in place", " (async)", " — quick version", " for large inputs", " über alles"};
    std::mt19937 rng(42);
    std::vector<std::string> out;
    for (int i = 0; i < 5000; ++i)
      out.push_back(std::string(verbs[rng() % 10]) + " " + things[rng() % 12] + tails[rng() % 7]);
    return out;
  }();
  return all;
}

constexpr const char* kQuery = "parse json";

void BM_JaroPerKeystroke(benchmark::State& state) {
  const std::string q(kQuery);
  for (auto _ : state) {
    std::size_t kept = 0;
    for (std::size_t n = 1; n <= q.size(); ++n)
      for (const auto& t : titles()) kept += engine::fnc::string::jaro(t, q.substr(0, n)) > 0.69;
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(titles().size() * q.size()));
}
BENCHMARK(BM_JaroPerKeystroke);

void BM_FuzzyPerKeystroke(benchmark::State& state) {
  const std::string q(kQuery);
  const auto& m = engine::fnc::fuzzy::shared();
  for (auto _ : state) {
    std::int64_t total = 0;
    for (std::size_t n = 1; n <= q.size(); ++n)
      for (const auto& t : titles()) total += m.score(t, q.substr(0, n)).value_or(0);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(titles().size() * q.size()));
}
BENCHMARK(BM_FuzzyPerKeystroke);

}  // namespace

BENCHMARK_MAIN();
