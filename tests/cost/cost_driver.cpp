// The work the instruction-cost check measures under callgrind: CREATEs of
// snippet records, point SELECTs of them, and one parse of the parser
// benchmark's corpus. Each runs inside its own pinebox_cost_* function,
// which the check tells callgrind to count alone; the counts of operations
// go to standard output for it to divide by.
#include <cstdio>
#include <string>
#include <vector>

#include "base/thread.h"
#include "bench/bench_env.h"
#include "bench/parse_corpus.h"
#include "engine/syn/query.h"

namespace {

// The first CREATEs define the namespace, database and table, which every
// later one only reads.
constexpr int kWarm = 50;
constexpr int kOps = 2'000;

}  // namespace

// Not inlined or cloned, so that callgrind finds each by name.
extern "C" __attribute__((noipa)) int pinebox_cost_creates(const bench::Store& s, const std::vector<std::string>& q,
                                                           int from) {
  for (std::size_t i = static_cast<std::size_t>(from); i < q.size(); ++i)
    if (!s.run(q[i])) return static_cast<int>(i);
  return static_cast<int>(q.size());
}

extern "C" __attribute__((noipa)) int pinebox_cost_selects(const bench::Store& s,
                                                           const std::vector<std::string>& q) {
  int done = 0;
  for (const std::string& text : q) {
    if (!s.run(text)) break;
    ++done;
  }
  return done;
}

extern "C" __attribute__((noipa)) bool pinebox_cost_parse(const std::string& text) {
  return engine::syn::parse(text).has_value();
}

int main() {
  const std::vector<bench::Snippet> rows = bench::snippet_corpus(kWarm + kOps);
  std::vector<std::string> creates, selects;
  for (int i = 0; i < kWarm + kOps; ++i) creates.push_back(bench::create_text(i, rows[static_cast<std::size_t>(i)]));
  // The benchmark's stride, over the records the measured CREATEs wrote.
  for (int k = 0, i = 0; k < kOps; ++k, i = (i + 7919) % kOps) selects.push_back("SELECT * FROM t:" + std::to_string(kWarm + i));
  const std::string& corpus = bench::corpus().text;

  int failed = 0;
  // The queries run on the calling thread, as the benchmark's do, so that
  // their work is counted inside the functions above.
  auto t = base::thread::Thread::spawn(base::thread::kQueryCallerStack, [&] {
    bench::Store s("cost");
    for (int i = 0; i < kWarm; ++i)
      if (!s.run(creates[static_cast<std::size_t>(i)])) {
        failed = 1;
        return;
      }
    if (pinebox_cost_creates(s, creates, kWarm) != kWarm + kOps) {
      failed = 2;
      return;
    }
    if (pinebox_cost_selects(s, selects) != kOps) failed = 3;
  });
  if (!t) {
    std::fprintf(stderr, "no thread for the queries\n");
    return 1;
  }
  t->join();
  if (failed) {
    std::fprintf(stderr, "%s failed\n", failed == 3 ? "a SELECT" : "a CREATE");
    return 1;
  }
  if (!pinebox_cost_parse(corpus)) {
    std::fprintf(stderr, "the corpus does not parse\n");
    return 1;
  }
  std::printf("creates %d\nselects %d\nparse_bytes %zu\n", kOps, kOps, corpus.size());
  return 0;
}
