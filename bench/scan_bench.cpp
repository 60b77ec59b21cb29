// Sequential table scans beside SQLite on the same 100 000 numbered rows, in
// the same run: a filtered `SELECT * ... WHERE`, `SELECT *` of every row and
// a count of the table. Each query is timed whole (parse or prepare
// included, every row's columns fetched on SQLite's side), best of several
// runs. Prints both times and the ratio; fails when a ratio is over 5x or a
// query gives another answer than SQLite's.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/bench_env.h"
#include "bench/sqlite_env.h"

namespace {

int kRecords = 100'000;
int kRuns = 7;
constexpr double kLimit = 5.0;

using Clock = std::chrono::steady_clock;

// Best seconds of kRuns of `run`, which gives the number of rows or the
// count; negative when a run gave another answer than `want`.
double best(const std::function<long long()>& run, long long want, const char* what) {
  double out = 1e30;
  for (int r = 0; r < kRuns; ++r) {
    const auto t0 = Clock::now();
    const long long n = run();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (n != want) {
      std::fprintf(stderr, "%s: %lld, not %lld\n", what, n, want);
      return -1;
    }
    out = std::min(out, s);
  }
  return out;
}

bool exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  return false;
}

bool fill_sqlite(sqlite3* db) {
  if (!exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, title TEXT, lang TEXT, tags TEXT, body TEXT)") ||
      !exec(db, "BEGIN"))
    return false;
  sqlite3_stmt* ins = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &ins, nullptr) != SQLITE_OK)
    return false;
  bool ok = true;
  for (int i = 0; i < kRecords && ok; ++i) {
    const bench::NumberedRow r = bench::numbered_row(i);
    sqlite3_bind_int64(ins, 1, i);
    sqlite3_bind_int64(ins, 2, r.n);
    sqlite3_bind_text(ins, 3, r.title.data(), int(r.title.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 4, r.lang.data(), int(r.lang.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 5, r.tags_json.data(), int(r.tags_json.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 6, r.body.data(), int(r.body.size()), SQLITE_STATIC);
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  return ok && exec(db, "COMMIT");
}

// The rows of `sql`, every column of each read as an application would; for
// a single integer column the last row's value instead. -1 on an error.
long long sqlite_query(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
  const int cols = sqlite3_column_count(st);
  long long rows = 0, last = 0;
  std::size_t bytes = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < cols; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
        last = sqlite3_column_int64(st, c);
      } else {
        const unsigned char* t = sqlite3_column_text(st, c);
        bytes += t ? static_cast<std::size_t>(sqlite3_column_bytes(st, c)) : 0;
      }
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return -1;
  std::printf("%s", bytes == 1 ? " " : "");  // keeps the reads
  return cols == 1 ? last : rows;
}

// The count of `SELECT count() ... GROUP ALL`, or -1.
long long engine_count(const bench::Store& s, const std::string& text) {
  auto v = s.first(text);
  if (!v || !v->is_array() || v->as_array().size() != 1 || !v->as_array()[0].is_object()) return -1;
  const auto& o = v->as_array()[0].as_object();
  auto it = o.find("count");
  if (it == o.end() || !it->second.is_number() || !it->second.as_number().is_int()) return -1;
  return it->second.as_number().as_int();
}

}  // namespace

// For a profiler: `where`, `all` or `count` runs only that query, a second
// argument sets the number of records (and one run each) and a third the
// number of runs, for the cost a run leaves to the next.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (argc > 2) {
    kRecords = std::atoi(argv[2]);
    kRuns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  }
  long long filtered = 0;
  for (int i = 0; i < kRecords; ++i) filtered += i % 7 == 3 && i % 3 != 0;

  const std::string dir = bench::scratch("scan-bench");
  sqlite3* db = bench::open_sqlite_wal(dir + "/t.db");
  if (!db || !fill_sqlite(db)) return 1;
  bench::Store store("scan-bench-store");
  if (!bench::fill_numbered(store, kRecords)) return 1;

  struct Case {
    const char* name;
    const char* ours;
    const char* sqlite;
    long long want;
    bool count;
  };
  const Case cases[] = {
      {"where", "SELECT * FROM t WHERE n % 7 = 3 AND string::len(title) > 3 AND lang = 'rust'",
       "SELECT * FROM t WHERE n % 7 = 3 AND length(title) > 3 AND lang = 'rust'", filtered, false},
      {"all", "SELECT * FROM t", "SELECT * FROM t", kRecords, false},
      {"count", "SELECT count() FROM t GROUP ALL", "SELECT count(*) FROM t", kRecords, true},
  };
  bool ok = true;
  for (const Case& c : cases) {
    if (!only.empty() && only != c.name) continue;
    const double sqlite = best([&] { return sqlite_query(db, c.sqlite); }, c.want, c.sqlite);
    const double ours = best(
        [&] { return c.count ? engine_count(store, c.ours) : store.rows(c.ours); }, c.want, c.ours);
    if (sqlite < 0 || ours < 0) {
      ok = false;
      continue;
    }
    const double ratio = ours / sqlite;
    const bool within = ratio <= kLimit;
    std::printf("%-78s pinebox %8.2f ms  SQLite %7.2f ms  ratio %5.2fx  (limit %.0fx, load %.2f) %s\n", c.ours,
                ours * 1e3, sqlite * 1e3, ratio, kLimit, bench::load_average(), within ? "ok" : "OVER");
    std::fflush(stdout);
    ok = within && ok;
  }
  sqlite3_close(db);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok ? 0 : 1;
}
