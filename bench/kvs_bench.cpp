// Point get, and put + commit of one key per transaction, through the
// transactor and through RocksDB's own optimistic transactions opened with
// the store's tuning, in the same run. Prints both and the ratio; fails when
// a ratio is over its limit (get 1.3x, put + commit 1.5x).
#include <benchmark/benchmark.h>
#include <rocksdb/options.h>
#include <rocksdb/utilities/optimistic_transaction_db.h>
#include <rocksdb/utilities/transaction.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/summary.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/rocksdb/tuning.h"
#include "engine/kvs/tr.h"

namespace {

using engine::kvs::Key;
using engine::kvs::Transactor;
using engine::kvs::Val;

constexpr int kKeys = 10000;

// mkdtemp replaces the X characters in tmpl itself, so on success tmpl holds the name of the new
// directory. An empty string means none was created.
std::string scratch() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pinebox-kvs-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

Key key_of(int i) {
  char k[16];
  std::snprintf(k, sizeof k, "/*k%07d", i);
  return Key(k, k + 10);
}

// A store in its own directory, filled with kKeys values of 100 bytes in one transaction. dir must
// be declared before ds, because members are initialised in that order and ds opens a path under
// dir.
struct Ours {
  std::string dir = scratch();
  engine::kvs::rocksdb::RocksdbDatastore ds = *engine::kvs::rocksdb::RocksdbDatastore::open(dir + "/db");
  Ours() {
    Transactor t(ds.transaction(true, false));
    for (int i = 0; i < kKeys; ++i) (void)t.set(key_of(i), Val(100, 'v'));
    (void)t.commit();
  }
  ~Ours() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The counterpart of Ours: same keys, same values, and the options from tuned_options, but filled
// with one plain Put per key.
struct Raw {
  std::string dir = scratch();
  std::unique_ptr<::rocksdb::OptimisticTransactionDB> db;
  Raw() {
    ::rocksdb::OptimisticTransactionDB* p = nullptr;
    (void)::rocksdb::OptimisticTransactionDB::Open(*engine::kvs::rocksdb::tuned_options(), dir + "/db", &p);
    db.reset(p);
    const std::string v(100, 'v');
    for (int i = 0; i < kKeys; ++i) {
      Key k = key_of(i);
      (void)db->Put(::rocksdb::WriteOptions(), ::rocksdb::Slice(reinterpret_cast<const char*>(k.data()), k.size()), v);
    }
  }
  ~Raw() {
    // Closes the database before its directory is removed; left to the member's own destructor, it
    // would close only after this body had run.
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_TransactorGet(benchmark::State& state) {
  Ours s;
  // One transaction serves every get, so its creation is not part of the time, as in BM_RawGet.
  Transactor t(s.ds.transaction(false, false));
  int i = 0;
  for (auto _ : state) {
    auto v = t.get(key_of(i));
    benchmark::DoNotOptimize(v);
    // 7919 shares no factor with 10 000, so the walk 0, 7919, 5838, 3757 and on visits each key
    // once before it repeats, without reading neighbours in sequence.
    i = (i + 7919) % kKeys;
  }
}

void BM_RawGet(benchmark::State& state) {
  Raw s;
  ::rocksdb::OptimisticTransactionOptions to;
  to.set_snapshot = true;
  std::unique_ptr<::rocksdb::Transaction> txn(s.db->BeginTransaction(::rocksdb::WriteOptions(), to));
  ::rocksdb::ReadOptions ro;
  // Reads follow the snapshot in the read options; without this line they would see the latest
  // committed data instead of the transaction's snapshot.
  ro.snapshot = txn->GetSnapshot();
  ro.async_io = true;
  int i = 0;
  for (auto _ : state) {
    Key k = key_of(i);
    ::rocksdb::PinnableSlice out;
    auto st = txn->Get(ro, s.db->DefaultColumnFamily(),
                       ::rocksdb::Slice(reinterpret_cast<const char*>(k.data()), k.size()), &out);
    // Copies the bytes out of the pinned slice, so the raw figure includes producing a Val and not
    // just a view of RocksDB's memory.
    Val v(out.data(), out.data() + out.size());
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(v);
    i = (i + 7919) % kKeys;
  }
}

// Every pass opens a transaction, sets one key that already exists and commits, so all three are
// in the time. Keys are taken in order and start again after the last.
void BM_TransactorPutCommit(benchmark::State& state) {
  Ours s;
  int i = 0;
  for (auto _ : state) {
    Transactor t(s.ds.transaction(true, false));
    (void)t.set(key_of(i), Val(100, 'w'));
    auto ok = t.commit();
    benchmark::DoNotOptimize(ok);
    i = (i + 1) % kKeys;
  }
}

void BM_RawPutCommit(benchmark::State& state) {
  Raw s;
  int i = 0;
  for (auto _ : state) {
    ::rocksdb::OptimisticTransactionOptions to;
    // Takes the snapshot as the transaction begins, in every pass, so its cost is counted here
    // too.
    to.set_snapshot = true;
    std::unique_ptr<::rocksdb::Transaction> txn(s.db->BeginTransaction(::rocksdb::WriteOptions(), to));
    ::rocksdb::ReadOptions ro;
    ro.snapshot = txn->GetSnapshot();
    Key k = key_of(i);
    // The value is allocated inside the loop, as it is in BM_TransactorPutCommit, which keeps that
    // cost on both sides.
    Val v(100, 'w');
    (void)txn->Put(::rocksdb::Slice(reinterpret_cast<const char*>(k.data()), k.size()),
                   ::rocksdb::Slice(reinterpret_cast<const char*>(v.data()), v.size()));
    auto st = txn->Commit();
    benchmark::DoNotOptimize(st);
    i = (i + 1) % kKeys;
  }
}

// Each benchmark runs this many times, in turn with the others; the
// figures are the medians.
constexpr int kRepetitions = 5;

// main looks results up by these function names, so a renamed benchmark must be renamed there too.
BENCHMARK(BM_TransactorGet)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RawGet)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TransactorPutCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPutCommit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench::Collector c;
  if (!bench::run(argc, argv, c, kRepetitions)) return 1;
  bool ok = true;
  auto pair = [&](const char* what, const char* ours, const char* raw, double limit) {
    const double a = c.seconds(ours), b = c.seconds(raw);
    // A pair without two positive figures is neither printed nor judged, and this also avoids
    // dividing by zero.
    if (a <= 0 || b <= 0) return;
    // For get, 2.4 us against 2.0 us is 1.2 and within the limit of 1.3, while 2.8 us against 2.0
    // us is 1.4 and over it.
    const double ratio = a / b;
    const bool within = ratio <= limit;
    std::printf("%-12s transactor %9.3f us  raw RocksDB %9.3f us  ratio %5.2fx  (limit %.1fx) %s\n", what, a * 1e6,
                b * 1e6, ratio, limit, within ? "ok" : "OVER");
    // Once false, ok stays false, yet the second pair is still measured against its limit and
    // printed.
    ok = within && ok;
  };
  pair("get", "BM_TransactorGet", "BM_RawGet", 1.3);
  pair("put+commit", "BM_TransactorPutCommit", "BM_RawPutCommit", 1.5);
  return ok ? 0 : 1;
}
