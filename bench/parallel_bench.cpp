// PARALLEL against sequential iteration: `SELECT * FROM t WHERE ...` over
// 100 000 records, each query timed whole (parse included), best of several
// runs. The processors this process may use decide what is asked of it
// (run it under `taskset` to choose): with 4 or more, PARALLEL must be at
// least 1.5 times as fast; with one, at most 10 % slower.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_env.h"

namespace {

constexpr int kRecords = 100'000;
constexpr int kRuns = 7;

std::unique_ptr<bench::Store> g_store;

// Best seconds of kRuns, or a negative number when a run failed or gave
// another row count.
double best(const std::string& text, long long want) {
  double out = 1e30;
  for (int r = 0; r < kRuns; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const long long n = g_store->rows(text);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (n != want) {
      std::fprintf(stderr, "%s: %lld rows, not %lld\n", text.c_str(), n, want);
      return -1;
    }
    out = std::min(out, s);
  }
  return out;
}

std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(CPU_COUNT(&set));
}

}  // namespace

int main(int argc, char** argv) {
  // `par` or `seq` alone runs only that query, for a profiler.
  const std::string only = argc > 1 ? argv[1] : "";
  g_store = std::make_unique<bench::Store>("parallel-bench", "test");
  if (!bench::fill_numbered(*g_store, kRecords)) return 1;

  const std::string where = "SELECT * FROM t WHERE n % 7 = 3 AND string::len(title) > 3 AND lang = 'rust'";
  long long want = 0;
  for (int i = 0; i < kRecords; ++i) want += i % 7 == 3 && i % 3 != 0;
  const double seq = only == "par" ? 1 : best(where, want);
  const double par = only == "seq" ? 1 : best(where + " PARALLEL", want);
  g_store.reset();
  if (seq < 0 || par < 0) return 1;

  const std::size_t cpus = usable_processors();
  const double speedup = seq / par;
  std::printf("SELECT ... WHERE over %d records on %zu processors: sequential %.1f ms, PARALLEL %.1f ms, %.2fx (load %.2f)\n",
              kRecords, cpus, seq * 1e3, par * 1e3, speedup, bench::load_average());
  if (cpus >= 4 && speedup < 1.5) {
    std::printf("FAILED: PARALLEL should be at least 1.5x as fast on 4 or more processors\n");
    return 1;
  }
  if (cpus == 1 && par > seq * 1.10) {
    std::printf("FAILED: PARALLEL should be within 10%% of sequential on one processor\n");
    return 1;
  }
  return 0;
}
