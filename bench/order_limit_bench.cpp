// ORDER BY a computed field with LIMIT 50 over a scan of 10 000 records
// whose rows are large (`*` of a record with a long body, a list and an
// object), beside the same statement without LIMIT, in the same run: the
// limited one makes whole only the rows it keeps. Best of several runs each.
// Prints both times and the ratio; fails when the limited statement takes
// over 60 % of the unlimited one or its rows are not the unlimited one's
// first 50. Then the same on four and on eight processors (the process held
// to the first of those it may run on, a store of its own each, whose pool
// has that many threads), where the limited statement ranks on the pool as
// the unlimited one runs there: each fails over 25 %.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_env.h"

namespace {

constexpr int kRecords = 10'000;
constexpr int kRuns = 5;
constexpr double kLimit = 0.6;
constexpr double kCoresLimit = 0.25;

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

// The limited statement's time and the unlimited one's, and whether the
// limited rows are the unlimited statement's first 50.
struct Figures {
  double limited = -1, unlimited = -1;
  bool same = false;
};

Figures measure(const bench::Store& s, const std::string& q) {
  std::optional<engine::sql::Value> all, top;
  Figures f;
  f.unlimited = best(s, q, all);
  f.limited = best(s, q + " LIMIT 50", top);
  if (f.unlimited < 0 || f.limited < 0) return f;
  f.same = all->is_array() && top->is_array() && top->as_array().size() == 50 && all->as_array().size() == kRecords;
  for (std::size_t i = 0; f.same && i < 50; ++i) f.same = top->as_array()[i].eq(all->as_array()[i]);
  return f;
}

// Holds this thread, and the threads it starts from now on, to the first
// `n` of the processors in `from`; false when `from` has fewer.
bool hold_to(const cpu_set_t& from, int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < n; ++c)
    if (CPU_ISSET(c, &from)) {
      CPU_SET(c, &set);
      ++taken;
    }
  return taken == n && ::sched_setaffinity(0, sizeof set, &set) == 0;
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
  if (only_limited) {
    for (int i = 0; i < 20; ++i) (void)store.first(q + " LIMIT 50");
    return 0;
  }
  const Figures first = measure(store, q);
  if (first.limited < 0) return 1;
  const double limited = first.limited, unlimited = first.unlimited;
  const bool same = first.same;
  const double ratio = limited / unlimited;
  std::printf("ORDER BY a computed field over a scan of %d records, `*` of large records\n", kRecords);
  std::printf("  LIMIT 50      %8.2f ms\n  no LIMIT      %8.2f ms\n  ratio %.2f (limit %.2f), load %.1f: %s\n",
              limited * 1e3, unlimited * 1e3, ratio, kLimit, bench::load_average(), ratio <= kLimit ? "ok" : "OVER");
  if (!same) std::printf("FAILED: the limited rows are not the unlimited statement's first 50\n");
  bool ok = same && ratio <= kLimit;

  cpu_set_t all_cpus;
  CPU_ZERO(&all_cpus);
  if (::sched_getaffinity(0, sizeof all_cpus, &all_cpus) != 0) {
    std::printf("FAILED: the processors this process may run on are not known\n");
    return 1;
  }
  for (const int cores : {4, 8}) {
    if (!hold_to(all_cpus, cores)) {
      std::printf("FAILED: cannot hold the process to %d processors\n", cores);
      ok = false;
      continue;
    }
    bench::Store held("order-limit-bench-store-" + std::to_string(cores));
    if (!fill(held)) {
      std::fprintf(stderr, "cannot fill the store\n");
      return 1;
    }
    const Figures f = measure(held, q);
    if (f.limited < 0) return 1;
    const double r = f.limited / f.unlimited;
    std::printf("  on %d processors: LIMIT 50 %8.2f ms, no LIMIT %8.2f ms, ratio %.2f (limit %.2f), load %.1f: %s\n",
                cores, f.limited * 1e3, f.unlimited * 1e3, r, kCoresLimit, bench::load_average(),
                r <= kCoresLimit ? "ok" : "OVER");
    if (!f.same) std::printf("FAILED: on %d processors the limited rows are not the unlimited statement's first 50\n", cores);
    ok = ok && f.same && r <= kCoresLimit;
  }
  (void)::sched_setaffinity(0, sizeof all_cpus, &all_cpus);
  return ok ? 0 : 1;
}
