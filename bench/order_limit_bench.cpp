// ORDER BY a computed field with LIMIT 50 over a scan of 10 000 records
// whose rows are large (`*` of a record with a long body, a list and an
// object), beside the same statement without LIMIT, in the same run: the
// limited one makes whole only the rows it keeps. Best of several runs each.
// Prints both times and the ratio; fails when the limited statement takes
// over 60 % of the unlimited one or its rows are not the unlimited one's
// first 50.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_env.h"

namespace {

constexpr int kRecords = 10'000;
constexpr int kRuns = 5;
constexpr double kLimit = 0.6;

using Clock = std::chrono::steady_clock;

bool fill(const bench::Store& s) {
  constexpr int kChunk = 500;
  for (int base = 0; base < kRecords; base += kChunk) {
    std::string q = "FOR $i IN " + std::to_string(base) + ".." + std::to_string(base + kChunk) +
                    " { CREATE type::thing('t', $i) SET lang = IF $i % 3 = 0 { 'cpp' } ELSE { 'rust' }, "
                    "body = string::repeat('let x = ' + <string> $i + '; ', 40 + ($i * 37) % 101), "
                    "tags = (SELECT VALUE 'tag' + <string> (($i + $this) % 97) FROM <array> 0..40), "
                    "meta = { a: $i, b: 'b' + <string> $i, c: [$i, $i + 1, $i + 2], d: { e: $i % 7, f: 'f' } } };";
    if (!s.run(q)) return false;
  }
  return true;
}

double best(const bench::Store& s, const std::string& q, std::optional<engine::sql::Value>& out) {
  double b = 1e30;
  for (int r = 0; r < kRuns; ++r) {
    const auto t0 = Clock::now();
    out = s.first(q);
    b = std::min(b, std::chrono::duration<double>(Clock::now() - t0).count());
    if (!out) return -1;
  }
  return b;
}

}  // namespace

// `limited` alone runs only the limited statement, for a profiler.
int main(int argc, char** argv) {
  const bool only_limited = argc > 1 && std::string(argv[1]) == "limited";
  bench::Store store("order-limit-bench-store");
  if (!fill(store)) {
    std::fprintf(stderr, "cannot fill the store\n");
    return 1;
  }
  const std::string q = "SELECT *, string::len(body) AS n FROM t WHERE lang != 'go' ORDER BY n DESC";
  std::optional<engine::sql::Value> all, top;
  if (only_limited) {
    for (int i = 0; i < 20; ++i) (void)store.first(q + " LIMIT 50");
    return 0;
  }
  const double unlimited = best(store, q, all);
  const double limited = best(store, q + " LIMIT 50", top);
  if (unlimited < 0 || limited < 0) return 1;
  bool same = all->is_array() && top->is_array() && top->as_array().size() == 50 && all->as_array().size() == kRecords;
  for (std::size_t i = 0; same && i < 50; ++i) same = top->as_array()[i].eq(all->as_array()[i]);
  const double ratio = limited / unlimited;
  std::printf("ORDER BY a computed field over a scan of %d records, `*` of large records\n", kRecords);
  std::printf("  LIMIT 50      %8.2f ms\n  no LIMIT      %8.2f ms\n  ratio %.2f (limit %.2f), load %.1f: %s\n",
              limited * 1e3, unlimited * 1e3, ratio, kLimit, bench::load_average(), ratio <= kLimit ? "ok" : "OVER");
  if (!same) std::printf("FAILED: the limited rows are not the unlimited statement's first 50\n");
  return same && ratio <= kLimit ? 0 : 1;
}
