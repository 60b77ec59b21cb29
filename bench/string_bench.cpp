// The fuzzy search of snippets runs on every keystroke: Jaro and the fuzzy
// matcher over every title of the snippet corpus, for each prefix of the
// typed query.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fnc/fuzzy.h"
#include "engine/fnc/string/distance.h"

namespace {

// The titles of the 10 000 snippets bench/snippet_corpus.py writes.
const std::vector<std::string>& titles() {
  // A function-local static: the generator runs on the first call, and later calls return the same
  // vector.
  static const std::vector<std::string> all = [] {
    const std::string cmd = "/usr/bin/python3 " PINEBOX_SOURCE_DIR "/bench/snippet_corpus.py 10000";
    std::FILE* in = ::popen(cmd.c_str(), "r");
    if (in == nullptr) {
      std::fprintf(stderr, "cannot run %s\n", cmd.c_str());
      std::exit(1);
    }
    std::vector<std::string> out;
    std::string line;
    for (int ch; (ch = std::fgetc(in)) != EOF;) {
      if (ch != '\n') {
        line.push_back(static_cast<char>(ch));
        continue;
      }
      out.push_back(nlohmann::json::parse(line).at("title").get<std::string>());
      line.clear();
    }
    // pclose waits for the generator and gives its exit status, so one that fails after writing
    // some titles still ends the run.
    if (::pclose(in) != 0 || out.empty()) {
      std::fprintf(stderr, "the snippet corpus generator failed\n");
      std::exit(1);
    }
    return out;
  }();
  return all;
}

constexpr const char* kQuery = "parse json";

// One iteration stands for typing the whole query: its prefixes "p", "pa" and on to all ten
// characters, each compared with every title.
void BM_JaroPerKeystroke(benchmark::State& state) {
  const std::string q(kQuery);
  for (auto _ : state) {
    // Each comparison adds 1 when the similarity is strictly above 0.69, else 0.
    std::size_t kept = 0;
    for (std::size_t n = 1; n <= q.size(); ++n)
      for (const auto& t : titles()) kept += engine::fnc::string::jaro(t, q.substr(0, n)) > 0.69;
    benchmark::DoNotOptimize(kept);
  }
  // An item is one title and prefix pair: 10 000 titles and ten prefixes give 100 000 per
  // iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(titles().size() * q.size()));
}
BENCHMARK(BM_JaroPerKeystroke);

void BM_FuzzyPerKeystroke(benchmark::State& state) {
  const std::string q(kQuery);
  // Fetched before the loop, so getting the matcher is not timed.
  const auto& m = engine::fnc::fuzzy::shared();
  for (auto _ : state) {
    // A title for which the matcher gives no score adds 0.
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
