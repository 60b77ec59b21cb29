// PARALLEL against sequential iteration: `SELECT * FROM t WHERE ...` over
// 100 000 records, each query timed whole (parse included), best of several
// runs. The processors this process may use decide what is asked of it
// (run it under `taskset` to choose): with 4 or more, PARALLEL must be at
// least 1.5 times as fast; with one, at most 10 % slower.
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/syn/query.h"

namespace {

constexpr int kRecords = 100'000;
constexpr int kChunk = 2'000;
constexpr int kRuns = 7;

std::unique_ptr<engine::ds::Datastore> g_ds;
engine::ctx::Session g_session;

// The first response's array length, or -1 when the query failed.
long long query(const std::string& text) {
  auto q = engine::syn::parse(text);
  if (!q) {
    std::fprintf(stderr, "does not parse: %s\n", q.error().message().c_str());
    return -1;
  }
  auto rs = g_ds->process(std::move(*q), g_session, nullptr);
  if (!rs || rs->empty() || !rs->front().result) {
    std::fprintf(stderr, "failed: %s\n",
                 !rs ? rs.error().message().c_str()
                     : rs->empty() ? "no response" : rs->front().result.error().message().c_str());
    return -1;
  }
  const auto* a = rs->front().result->get_if<engine::sql::Array>();
  return a ? static_cast<long long>(a->size()) : 0;
}

void fill() {
  for (int base = 0; base < kRecords; base += kChunk) {
    std::string q = "INSERT INTO t [";
    for (int i = base; i < base + kChunk; ++i) {
      if (i > base) q += ", ";
      q += "{ id: " + std::to_string(i) + ", n: " + std::to_string(i) + ", title: 'snippet number " +
           std::to_string(i) + "', lang: '" + (i % 3 ? "rust" : "cpp") + "', tags: ['a', 'b', 'tag" +
           std::to_string(i % 50) + "'], body: 'fn main() { println!(\"hello {}\", " + std::to_string(i * 7) +
           "); }' }";
    }
    q += "] RETURN NONE";
    if (query(q) < 0) std::exit(1);
  }
}

// Best seconds of kRuns, or a negative number when a run failed or gave
// another row count.
double best(const std::string& text, long long want) {
  double out = 1e30;
  for (int r = 0; r < kRuns; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const long long n = query(text);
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
  std::string tmpl = (std::filesystem::temp_directory_path() / "pinebox-parallel-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  auto ds = engine::ds::Datastore::open(tmpl + "/db");
  if (!ds) {
    std::fprintf(stderr, "the store does not open: %s\n", ds.error().message().c_str());
    return 1;
  }
  g_ds = std::move(*ds);
  if (!g_ds->check_storage_version() || !g_ds->join_cluster()) return 1;
  g_session.ns = "test";
  g_session.db = "test";
  fill();

  const std::string where = "SELECT * FROM t WHERE n % 7 = 3 AND string::len(title) > 3 AND lang = 'rust'";
  long long want = 0;
  for (int i = 0; i < kRecords; ++i) want += i % 7 == 3 && i % 3 != 0;
  const double seq = only == "par" ? 1 : best(where, want);
  const double par = only == "seq" ? 1 : best(where + " PARALLEL", want);
  (void)g_ds->stop();
  g_ds.reset();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  if (seq < 0 || par < 0) return 1;

  const std::size_t cpus = usable_processors();
  const double speedup = seq / par;
  std::printf("SELECT ... WHERE over %d records on %zu processors: sequential %.1f ms, PARALLEL %.1f ms, %.2fx\n",
              kRecords, cpus, seq * 1e3, par * 1e3, speedup);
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
