// An HNSW index of 10 000 uniform 128-d F32 vectors against hnswlib on the
// same data in the same run (bench/hnsw_reference.py draws it and runs
// hnswlib): build time, then recall@10 and queries per second on one
// thread at each ef, the engine answering through HnswIndex::knn_search in
// one read transaction. The ef values go past 256 because neither side
// reaches recall 0.95 below; beside each hnswlib row stands our rate at our
// smallest ef of at least its recall. Also the rate of one CREATE per
// transaction into an index defined first, up to 10 000 records. Fails
// when, at our smallest ef reaching recall 0.95, our rate is below half of
// hnswlib's at its smallest such ef.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/vector_env.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/value.h"

namespace {

using Clock = std::chrono::steady_clock;
// kBase must stay a multiple of 500, because the loading loop in body writes full batches of 500
// and indexes base for each of them.
constexpr int kBase = 10000, kQueries = 1000, kDim = 128;
// Kept in ascending order and free of zero: the scans in body take the first ef that qualifies as
// the smallest one, and they use 0 to mean that none did.
const std::vector<int> kEfs{10, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768};



// One side's figures at one ef: recall as a fraction from 0 to 1, and rate in queries per second.
struct Row {
  double recall = 0, rate = 0;
};

// Run on both stores in body, after the records in the first and before them in the second, so
// both inserts must fill a field v of table points.
const char* kDefine = "DEFINE INDEX v ON points FIELDS v HNSW DIMENSION 128 DIST EUCLIDEAN TYPE F32 EFC 150 M 12 M0 24";

// Reads the definition of index v inside tx, then asks the datastore's index stores for the HNSW
// index that belongs to it. Returns null when either lookup fails, and body then exits with 1.
std::shared_ptr<engine::idx::hnsw::HnswIndex> index_of(bench::Store& store,
                                                       const std::shared_ptr<engine::kvs::Transaction>& tx) {
  auto def = tx->get_tb_index("bench", "bench", "points", "v");
  if (!def) return nullptr;
  engine::ctx::Context c = engine::ctx::Context::background();
  c.set_transaction(tx);
  engine::ctx::Session s;
  s.ns = "bench";
  s.db = "bench";
  const auto opt = engine::ctx::Options::new_for_session({.fast_paths = engine::ctx::FastPaths::all()}, s);
  // std::get throws if the definition holds another kind of index; kDefine makes it an HNSW one.
  auto r = engine::idx::trees::get_index_hnsw(*store.datastore().parts().index_stores, c, opt, **def,
                                              std::get<engine::sql::Index::Hnsw>((*def)->index.v).v);
  return r ? *r : nullptr;
}

int body() {
  const std::string dir = bench::scratch("hnsw-data");
  const auto reference = bench::reference_output("hnsw_reference.py", dir, kEfs);
  if (!reference) return 1;
  const std::string& ref_out = *reference;
  double ref_build = 0;
  std::map<int, Row> ref;
  {
    std::istringstream lines(ref_out);
    for (std::string l; std::getline(lines, l);) {
      int ef;
      Row r;
      // A build line sets ref_build and nothing else. Other lines count only when all three fields
      // parse: "ef 64 0.71 5200" stores recall 0.71 and rate 5200 under key 64.
      if (std::sscanf(l.c_str(), "build %lf", &ref_build) == 1) continue;
      if (std::sscanf(l.c_str(), "ef %d %lf %lf", &ef, &r.recall, &r.rate) == 3) ref[ef] = r;
    }
  }
  const auto base = bench::read_values<float>(dir + "/base.f32", std::size_t{kBase} * kDim);
  const auto queries = bench::read_values<float>(dir + "/queries.f32", std::size_t{kQueries} * kDim);
  // Ten record numbers per query, laid end to end: those of query 3 are at positions 30 to 39.
  const auto truth = bench::read_values<std::uint32_t>(dir + "/truth.u32", std::size_t{kQueries} * 10);

  // Ours: the records first, then the index built over them.
  bench::Store store("hnsw-bench");
  // Twenty INSERT statements of 500 records each. A record's id is its row in base, which is what
  // lets the ids in truth be compared with record ids later.
  for (int from = 0; from < kBase; from += 500) {
    std::string q = "INSERT INTO points [";
    for (int i = from; i < from + 500; ++i)
      q += (i > from ? "," : "") + std::string("{id:") + std::to_string(i) + ",v:" + bench::vec_text(&base[std::size_t(i) * kDim], kDim) + "}";
    if (!store.run(q + "] RETURN NONE")) return 1;
  }
  // The clock starts after the inserts, so the build figure covers the DEFINE INDEX statement
  // alone.
  auto t0 = Clock::now();
  if (!store.run(kDefine)) return 1;
  const double build = std::chrono::duration<double>(Clock::now() - t0).count();

  auto tx = *store.datastore().transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
  auto index = index_of(store, tx);
  if (!index) return 1;
  // Declared outside the block so that the lock outlives it: one shared lock covers the searches
  // at every ef, and its taking is not timed.
  std::optional<engine::idx::hnsw::HnswIndex::ReadLock> held;
  {
    auto h = index->lock_for_search(*tx, engine::idx::hnsw::HnswIndex::Reads::Shared);
    if (!h) return 1;
    held.emplace(std::move(*h));
  }
  // Document ids to record ids once, outside the timed searches.
  std::vector<std::int64_t> record(kBase, -1);
  // Searches answer with document ids while truth holds record ids. A document without a record
  // keeps -1, which no unsigned value read into truth can equal, so it counts as a miss. The ids
  // were inserted as integers, hence the int64 alternative.
  for (engine::idx::hnsw::DocId d = 0; d < kBase; ++d)
    if (auto t = index->docs().get_thing(*tx, d); t && *t) record[d] = std::get<std::int64_t>((*t)->id.v);
  // The query vectors are converted once, ahead of the clock, so the timed loops only pass them
  // on.
  std::vector<engine::idx::vector::SharedVector> qv;
  for (int i = 0; i < kQueries; ++i) {
    std::vector<float> v(&queries[std::size_t(i) * kDim], &queries[std::size_t(i) * kDim] + kDim);
    qv.push_back(engine::idx::vector::Vector(engine::idx::vector::Vector::Elements(std::move(v))).hash());
  }
  engine::idx::hnsw::PlainChecker plain;
  std::map<int, Row> ours;
  for (int ef : kEfs) {
    std::size_t hits = 0;
    // The results are kept and scored only after took is read, so the set lookups below do not
    // lower our rate.
    t0 = Clock::now();
    std::vector<engine::idx::hnsw::KnnResult> results(kQueries);
    for (int i = 0; i < kQueries; ++i) {
      // The 10 is k; it must agree with the ten true neighbours per query and with the 10.0 in the
      // recall divisor.
      auto r = index->knn_search(*tx, engine::idx::hnsw::HnswSearch{qv[i], 10, std::size_t(ef)}, plain);
      if (!r) {
        std::fprintf(stderr, "search: %s\n", r.error().message().c_str());
        return 1;
      }
      results[i] = std::move(*r);
    }
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int i = 0; i < kQueries; ++i) {
      // Order within the ten does not matter: a hit is any returned record that is among the true
      // ten.
      std::set<std::int64_t> want(&truth[std::size_t(i) * 10], &truth[std::size_t(i) * 10] + 10);
      for (const auto& [doc, d] : results[i]) hits += want.contains(record[doc]) ? 1 : 0;
    }
    // With 1 000 queries the divisor is 10 000, so 9 500 hits give recall 0.95; 1 000 queries in
    // 0.5 s give a rate of 2 000. The 10.0 keeps the division out of integers.
    ours[ef] = Row{hits / (10.0 * kQueries), kQueries / took};
  }

  std::printf("HNSW, 10 000 uniform 128-d F32 vectors, 1 000 queries, k 10, M 12, M0 24, ef_construction 150, "
              "Euclidean, one thread\n");
  std::printf("  build: %.2f s ours (DEFINE INDEX over the records), %.2f s hnswlib\n", build, ref_build);
  std::printf("  %5s  %12s %12s  %12s %12s\n", "ef", "recall ours", "hnswlib", "q/s ours", "hnswlib");
  int ours_ef = 0, ref_ef = 0;
  for (int ef : kEfs) {
    std::printf("  %5d  %12.4f %12.4f  %12.0f %12.0f\n", ef, ours[ef].recall, ref[ef].recall, ours[ef].rate,
                ref[ef].rate);
    // The test for zero keeps the first ef that qualifies; later ones also reach 0.95 but must not
    // replace it.
    if (!ours_ef && ours[ef].recall >= 0.95) ours_ef = ef;
    if (!ref_ef && ref[ef].recall >= 0.95) ref_ef = ef;
  }
  std::printf("  at equal recall: %5s %8s %9s  %5s %8s %9s  %6s\n", "ef", "hnswlib", "q/s", "ef", "ours", "q/s",
              "ratio");
  // Pairs rows by recall instead of by ef. If hnswlib has 0.70 at ef 64 and we have 0.68 at 64 and
  // 0.80 at 96, its rate at 64 is set against ours at 96.
  for (int ef : kEfs) {
    int at = 0;
    for (int e : kEfs)
      if (ours[e].recall >= ref[ef].recall) {
        at = e;
        break;
      }
    if (at)
      std::printf("                   %5d %8.4f %9.0f  %5d %8.4f %9.0f  %5.2fx\n", ef, ref[ef].recall, ref[ef].rate,
                  at, ours[at].recall, ours[at].rate, ours[at].rate / ref[ef].rate);
    else
      std::printf("                   %5d %8.4f %9.0f  ours never reaches this recall\n", ef, ref[ef].recall,
                  ref[ef].rate);
  }
  // Both ef values must be nonzero before the rates are looked up, since operator[] on the map
  // would add an empty row for key 0. Rates of 600 against 1 000 pass, 400 against 1 000 do not.
  bool met = ours_ef && ref_ef && ours[ours_ef].rate >= 0.5 * ref[ref_ef].rate;
  if (ours_ef && ref_ef)
    std::printf("  target (rate at recall 0.95 >= 0.5x hnswlib's): ef %d %.0f q/s vs ef %d %.0f q/s = %.2fx: %s\n",
                ours_ef, ours[ours_ef].rate, ref_ef, ref[ref_ef].rate, ours[ours_ef].rate / ref[ref_ef].rate,
                met ? "met" : "NOT met");
  else
    std::printf("  target: recall 0.95 not reached (ours at ef %d, hnswlib at ef %d): NOT met\n", ours_ef, ref_ef);
  // The lock was taken through this transaction, so it is let go first, and both are gone before
  // the second store is measured.
  held.reset();
  tx.reset();

  // One CREATE per transaction into an index defined first.
  bench::Store single("hnsw-create");
  if (!single.run(kDefine)) return 1;
  t0 = Clock::now();
  auto last = t0;
  for (int i = 0; i < kBase; ++i) {
    // Building the statement text is inside the timed loop, so the rate includes it.
    if (!single.run("CREATE points:" + std::to_string(i) + " SET v = " + bench::vec_text(&base[std::size_t(i) * kDim], kDim)))
      return 1;
    // Ten progress lines, each for its own window: last moves up to now, so 1 000 records in 4 s
    // print as 250/s whatever the earlier windows took.
    if ((i + 1) % 1000 == 0) {
      const auto now = Clock::now();
      std::printf("  one record per CREATE: %5d records, %.1f/s over the last 1 000\n", i + 1,
                  1000 / std::chrono::duration<double>(now - last).count());
      std::fflush(stdout);
      last = now;
    }
  }
  std::printf("  one record per CREATE: %.1f/s over 10 000\n",
              kBase / std::chrono::duration<double>(Clock::now() - t0).count());
  // With an error_code a failed removal does not throw, and the exit status still depends on met
  // alone.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return met ? 0 : 1;
}

}  // namespace

int main() { return bench::on_query_stack(body); }
