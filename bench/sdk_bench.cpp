// Reading one record through the client: `Marquee::select` of `t:i` into the
// caller's record type, beside `Datastore::process` of the same
// `SELECT * FROM t:i` parsed beforehand and a raw RocksDB transaction Get of
// the record's key, over one store in one run (the three phases open it in
// turn). Prints the three figures and the ratios; fails when the client is
// more than 1.5x the datastore entry: its cost is the router's two hand-offs
// and the conversion.
#include <benchmark/benchmark.h>
#include <rocksdb/options.h>
#include <rocksdb/utilities/optimistic_transaction_db.h>
#include <rocksdb/utilities/transaction.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/thread.h"
#include "bench/summary.h"
#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/key/thing.h"
#include "engine/kvs/rocksdb/tuning.h"
#include "engine/syn/query.h"
#include "sdk/client.h"
#include "sdk/content/walk.h"

namespace {

namespace sql = engine::sql;

constexpr int kRecords = 20'000;
constexpr int kStep = 7919;

std::string scratch() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pinebox-sdk-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

const std::string& store_dir() {
  static const std::string dir = scratch();
  return dir;
}
std::string store_path() { return store_dir() + "/db"; }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The record type the application reads.
struct Record {
  std::optional<sql::Thing> id;
  std::string title;
  std::string content;
  std::string language;
  std::vector<std::string> tags;
  DESCRIBE(Record, FIELD(id), FIELD(title), FIELD(content), FIELD(language), FIELD(tags))
};

sql::Thing record_id(int i) { return sql::Thing{"t", sql::Id(std::int64_t{i})}; }

// The client over the store, filled through the client the first time.
std::optional<sdk::Marquee>& client_slot() {
  static std::optional<sdk::Marquee> db;
  return db;
}

sdk::Marquee& client() {
  static bool filled = false;
  auto& db = client_slot();
  if (db) return *db;
  auto c = sdk::Marquee::connect(sdk::Endpoint::parse("rocksdb://" + store_path()));
  if (!c || !c->use_ns_db("bench", "bench")) die("cannot connect the client");
  db = std::move(*c);
  if (filled) return *db;
  for (int i = 0; i < kRecords; ++i) {
    const Record r{record_id(i), "Snippet number " + std::to_string(i),
                   std::string(200, static_cast<char>('a' + i % 26)), "rust", {"one", "two"}};
    auto made = db->create_content<Record>(record_id(i), r);
    if (!made || !*made) die("CREATE failed");
  }
  filled = true;
  return *db;
}

// Closes the client's store (the last handle waits for the engine's end).
void close_client() { client_slot().reset(); }

// The two hand-offs alone: a request that does nothing.
void BM_ClientRoundTrip(benchmark::State& state) {
  const sdk::Router& r = *client().router();
  for (auto _ : state) {
    if (!r.execute_value(sdk::Request{sdk::request::Health{}})) {
      state.SkipWithError("health failed");
      break;
    }
  }
}

void BM_ClientSelect(benchmark::State& state) {
  sdk::Marquee& db = client();
  int i = 0;
  for (auto _ : state) {
    auto r = db.select<Record>(record_id(i));
    if (!r || !*r) {
      state.SkipWithError("select failed");
      break;
    }
    benchmark::DoNotOptimize(r);
    i = (i + kStep) % kRecords;
  }
}

void BM_DatastoreProcess(benchmark::State& state) {
  close_client();
  auto opened = engine::ds::Datastore::open(store_path());
  if (!opened || !(*opened)->check_storage_version() || !(*opened)->join_cluster()) die("cannot open the store");
  std::unique_ptr<engine::ds::Datastore> ds = std::move(*opened);
  engine::ctx::Session session;
  session.ns = "bench";
  session.db = "bench";
  session.realtime = true;
  std::vector<sql::Query> parsed;
  parsed.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) parsed.push_back(*engine::syn::parse("SELECT * FROM t:" + std::to_string(i)));
  // As the router does: on a thread that queries run on directly.
  auto t = base::thread::Thread::spawn(base::thread::kQueryCallerStack, [&] {
    int i = 0;
    for (auto _ : state) {
      auto rs = ds->process(parsed[static_cast<std::size_t>(i)], session, nullptr);
      if (!rs || rs->size() != 1 || !(*rs)[0].result) {
        state.SkipWithError("SELECT failed");
        break;
      }
      benchmark::DoNotOptimize(rs);
      i = (i + kStep) % kRecords;
    }
  });
  if (!t) state.SkipWithError("no thread for the queries");
  t->join();
  (void)ds->stop();
}

void BM_RawGet(benchmark::State& state) {
  close_client();
  auto options = engine::kvs::rocksdb::tuned_options();
  if (!options) die("rocksdb options");
  ::rocksdb::OptimisticTransactionDB* p = nullptr;
  if (!::rocksdb::OptimisticTransactionDB::Open(*options, store_path(), &p).ok()) die("rocksdb open");
  std::unique_ptr<::rocksdb::OptimisticTransactionDB> db(p);
  std::vector<std::string> keys;
  for (int i = 0; i < kRecords; ++i) {
    auto k = engine::key::thing::encode("bench", "bench", "t", sql::Id(std::int64_t{i}));
    if (!k) die("key");
    keys.emplace_back(k->begin(), k->end());
  }
  ::rocksdb::OptimisticTransactionOptions to;
  to.set_snapshot = true;
  std::unique_ptr<::rocksdb::Transaction> txn(db->BeginTransaction(::rocksdb::WriteOptions(), to));
  ::rocksdb::ReadOptions ro;
  ro.snapshot = txn->GetSnapshot();
  int i = 0;
  for (auto _ : state) {
    ::rocksdb::PinnableSlice out;
    auto st = txn->Get(ro, db->DefaultColumnFamily(), keys[static_cast<std::size_t>(i)], &out);
    if (!st.ok()) {
      state.SkipWithError("the record's key is missing");
      break;
    }
    std::string v(out.data(), out.size());
    benchmark::DoNotOptimize(v);
    i = (i + kStep) % kRecords;
  }
  txn.reset();
}

// The client and the datastore entry take turns on the store, three rounds
// each; the fastest round of each counts, so a burst of load on the machine
// during one phase does not decide the ratio.
constexpr int kRounds = 3;

void register_all() {
  benchmark::RegisterBenchmark("BM_ClientRoundTrip", BM_ClientRoundTrip)
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(30'000);
  for (int r = 1; r <= kRounds; ++r) {
    const std::string round = "/round:" + std::to_string(r);
    benchmark::RegisterBenchmark(("BM_ClientSelect" + round).c_str(), BM_ClientSelect)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(30'000);
    benchmark::RegisterBenchmark(("BM_DatastoreProcess" + round).c_str(), BM_DatastoreProcess)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(30'000);
  }
  benchmark::RegisterBenchmark("BM_RawGet", BM_RawGet)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  bench::Collector c;
  if (!bench::run(argc, argv, c)) return 1;
  // A filter may have left the client open; it goes before its store does,
  // and before RocksDB's own statics at exit.
  close_client();
  std::error_code ec;
  std::filesystem::remove_all(store_dir(), ec);
  const double client = c.fastest("BM_ClientSelect", kRounds), direct = c.fastest("BM_DatastoreProcess", kRounds),
               raw = c.seconds("BM_RawGet");
  if (client <= 0 || direct <= 0 || raw <= 0) {
    std::printf("a benchmark did not run\n");
    return 1;
  }
  const double ratio = client / direct;
  const bool within = ratio <= 1.5;
  std::printf("\nselect t:i   client %9.3f us  datastore %9.3f us  ratio %.3gx  (limit 1.5x) %s\n", client * 1e6,
              direct * 1e6, ratio, within ? "ok" : "OVER");
  std::printf("             round trip alone %9.3f us\n", c.seconds("BM_ClientRoundTrip") * 1e6);
  std::printf("             raw RocksDB Get %9.3f us  client/raw %.3gx  datastore/raw %.3gx\n", raw * 1e6,
              client / raw, direct / raw);
  return within ? 0 : 1;
}
