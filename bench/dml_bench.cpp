// Record writes and reads through whole queries, parse included: 100 000
// single-statement `CREATE t:i SET ...` of the snippet corpus beside SQLite
// inserting the same rows one transaction each (WAL), and `SELECT * FROM t:i`
// beside a raw RocksDB transaction Get of a value of the same size, in the
// same run. Prints both rates and the ratios; fails when the CREATE rate is
// under SQLite's or the SELECT is more than 25x the raw Get. The engine's
// loops run where an application issuing queries would run them: on a thread
// with a query's stack, so each query runs on the calling thread.
#include <benchmark/benchmark.h>
#include <rocksdb/options.h>
#include <rocksdb/utilities/optimistic_transaction_db.h>
#include <rocksdb/utilities/transaction.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/thread.h"
#include "bench/bench_env.h"
#include "bench/sqlite_env.h"
#include "bench/summary.h"
#include "engine/cnf/settings.h"
#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/kvs/rocksdb/tuning.h"
#include "engine/syn/query.h"

namespace {

constexpr int kRecords = 100'000;

using Row = bench::Snippet;

const std::vector<Row>& rows() {
  static const std::vector<Row> all = bench::snippet_corpus(kRecords);
  return all;
}

std::string scratch() { return bench::scratch("dml-bench"); }

using bench::quoted;

std::string make_create_text(int i) { return bench::create_text(i, rows()[static_cast<std::size_t>(i)]); }

// The statements are written out before the timed loops, as SQLite's rows
// are: what is timed is the engine's work on a statement, not its writing.
const std::string& create_text(int i) {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    out.reserve(kRecords);
    for (int k = 0; k < kRecords; ++k) out.push_back(make_create_text(k));
    return out;
  }();
  return all[static_cast<std::size_t>(i)];
}

// One store for both engine benchmarks: the CREATE run fills it, the SELECT
// run reads it (and fills it itself when run alone).
struct Store {
  bench::Store engine{"dml-bench"};
  int filled = 0;

  // Whether the one-statement query succeeded.
  bool run(const std::string& text) const { return engine.run(text); }
};

Store& store() {
  static Store s;
  return s;
}

// Runs `body` on a thread that queries run on directly and waits for it.
template <class F>
void on_query_caller(benchmark::State& state, F body) {
  auto t = base::thread::Thread::spawn(base::thread::kQueryCallerStack, body);
  if (!t) state.SkipWithError("no thread for the queries");
}

void BM_CreateRecord(benchmark::State& state) {
  Store& s = store();
  (void)create_text(0);
  on_query_caller(state, [&] {
    for (auto _ : state) {
      if (s.filled >= kRecords) {
        state.SkipWithError("every record is already there");
        break;
      }
      if (!s.run(create_text(s.filled))) {
        state.SkipWithError("CREATE failed");
        break;
      }
      ++s.filled;
    }
  });
  state.SetItemsProcessed(state.iterations());
}

void BM_SqliteInsert(benchmark::State& state) {
  const std::string dir = scratch();
  sqlite3* db = bench::open_sqlite_wal(dir + "/t.db");
  sqlite3_stmt* ins = nullptr;
  auto fail = [&](const char* what) {
    state.SkipWithError(what);
    sqlite3_finalize(ins);
    sqlite3_close(db);
  };
  if (db == nullptr ||
      sqlite3_exec(db,
                   "CREATE TABLE t (id INTEGER PRIMARY KEY, title TEXT, content TEXT, language TEXT, tags TEXT);",
                   nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "INSERT INTO t (id, title, content, language, tags) VALUES (?1, ?2, ?3, ?4, ?5)", -1,
                         &ins, nullptr) != SQLITE_OK)
    return fail("sqlite setup");
  const auto& all = rows();
  int i = 0;
  for (auto _ : state) {
    if (i >= kRecords) return fail("every row is already there");
    const Row& r = all[static_cast<std::size_t>(i)];
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_bind_int64(ins, 1, i);
    sqlite3_bind_text(ins, 2, r.title.data(), int(r.title.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, r.content.data(), int(r.content.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 4, r.language.data(), int(r.language.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 5, r.tags_json.data(), int(r.tags_json.size()), SQLITE_STATIC);
    ok = sqlite3_step(ins) == SQLITE_DONE && ok;
    sqlite3_reset(ins);
    ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    if (!ok) return fail(sqlite3_errmsg(db));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  sqlite3_finalize(ins);
  sqlite3_close(db);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_SelectRecord(benchmark::State& state) {
  Store& s = store();
  on_query_caller(state, [&] {
    while (s.filled < kRecords) {
      if (!s.run(create_text(s.filled))) {
        state.SkipWithError("CREATE failed");
        return;
      }
      ++s.filled;
    }
    int i = 0;
    for (auto _ : state) {
      if (!s.run("SELECT * FROM t:" + std::to_string(i))) {
        state.SkipWithError("SELECT failed");
        break;
      }
      i = (i + 7919) % kRecords;
    }
  });
}

// The raw reference holds values as long as the records' JSON, written one
// at a time as the engine's are.
void BM_RawGet(benchmark::State& state) {
  const std::string dir = scratch();
  auto options = engine::kvs::rocksdb::tuned_options();
  ::rocksdb::OptimisticTransactionDB* p = nullptr;
  if (!options || !::rocksdb::OptimisticTransactionDB::Open(*options, dir + "/db", &p).ok()) {
    state.SkipWithError("rocksdb open");
    return;
  }
  std::unique_ptr<::rocksdb::OptimisticTransactionDB> db(p);
  auto key = [](int i) {
    std::string k("/*bench\0*bench\0*t\0*", 19);
    k += std::to_string(i);
    return k;
  };
  for (int i = 0; i < kRecords; ++i) {
    const Row& r = rows()[static_cast<std::size_t>(i)];
    nlohmann::json j{{"title", r.title}, {"content", r.content}, {"language", r.language}, {"tags", r.tags}};
    (void)db->Put(::rocksdb::WriteOptions(), key(i), j.dump());
  }
  ::rocksdb::OptimisticTransactionOptions to;
  to.set_snapshot = true;
  std::unique_ptr<::rocksdb::Transaction> txn(db->BeginTransaction(::rocksdb::WriteOptions(), to));
  ::rocksdb::ReadOptions ro;
  ro.snapshot = txn->GetSnapshot();
  int i = 0;
  for (auto _ : state) {
    ::rocksdb::PinnableSlice out;
    auto st = txn->Get(ro, db->DefaultColumnFamily(), key(i), &out);
    std::string v(out.data(), out.size());
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(v);
    i = (i + 7919) % kRecords;
  }
  txn.reset();
  db.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_CreateRecord)->Iterations(kRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteInsert)->Iterations(kRecords)->Unit(benchmark::kMicrosecond);

// The point read and its reference take turns, three rounds each; the
// fastest round of each counts. The CREATE runs above fill the store once,
// so they run once.
constexpr int kRounds = 3;

void register_rounds() {
  for (int r = 1; r <= kRounds; ++r) {
    const std::string round = "/round:" + std::to_string(r);
    benchmark::RegisterBenchmark(("BM_SelectRecord" + round).c_str(), BM_SelectRecord)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_RawGet" + round).c_str(), BM_RawGet)->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_rounds();
  bench::Collector c;
  if (!bench::run(argc, argv, c)) return 1;
  bool ok = true;
  if (double a = c.seconds("BM_CreateRecord"), b = c.seconds("BM_SqliteInsert"); a > 0 && b > 0) {
    const double ratio = b / a;  // rate over rate
    const bool within = ratio >= 1.0;
    std::printf("\nCREATE t:i   pinebox %9.0f records/s  SQLite %9.0f rows/s  ratio %.3gx  (target >= 1.0x) %s\n",
                1 / a, 1 / b, ratio, within ? "ok" : "UNDER");
    ok = within && ok;
  }
  if (double a = c.fastest("BM_SelectRecord", kRounds), b = c.fastest("BM_RawGet", kRounds); a > 0 && b > 0) {
    const double ratio = a / b;
    const bool within = ratio <= 25.0;
    std::printf("SELECT t:i   pinebox %9.3f us  raw RocksDB Get %9.3f us  ratio %.3gx  (limit 25x) %s\n", a * 1e6,
                b * 1e6, ratio, within ? "ok" : "OVER");
    ok = within && ok;
  }
  return ok ? 0 : 1;
}
