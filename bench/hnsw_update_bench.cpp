// HNSW updates against hnswlib on the same data in the same run
// (bench/hnsw_update_reference.py draws it and times hnswlib): 2 000 points
// in 20 tight clusters at 4 and 32 dimensions, M 8, M0 16, ef_construction
// 150. Ours: one CREATE per transaction into an index defined first (the
// insert rate), one round of single UPDATEs that moves every record, then a
// round back as eight transactions of 250 UPDATEs. hnswlib's round is one
// update per call. Fails when a round of single UPDATEs takes more than 6
// times hnswlib's, or a round in transactions of 250 more than 3 times.
// Last, over 10 000 records at 4 dimensions: one transaction that UPSERTs
// every record (a save point each) beside one of the same UPDATEs; fails
// when the UPSERTs take more than 1.5 times the UPDATEs.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_env.h"
#include "bench/vector_env.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kN = 2000, kTxn = 250;
const std::vector<int> kDims{4, 32};



double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int body() {
  const std::string dir = bench::scratch("hnsw-update-data");
  const auto reference = bench::reference_output("hnsw_update_reference.py", dir, kDims);
  if (!reference) return 1;
  const std::string& ref_out = *reference;
  std::map<int, std::pair<double, double>> ref;  // build, round
  {
    std::istringstream lines(ref_out);
    for (std::string l; std::getline(lines, l);) {
      int d;
      double b, r;
      if (std::sscanf(l.c_str(), "ref %d %lf %lf", &d, &b, &r) == 3) ref[d] = {b, r};
    }
  }
  std::printf("HNSW updates, %d points in 20 tight clusters, M 8, M0 16, ef_construction 150, Euclidean, F32, "
              "one thread; load %.2f\n",
              kN, bench::load_average());
  bool met = true;
  for (int dim : kDims) {
    if (!ref.contains(dim)) {
      std::fprintf(stderr, "no reference figures for %d d\n", dim);
      return 1;
    }
    const auto base = bench::read_values<float>(dir + "/base_" + std::to_string(dim) + ".f32", std::size_t{kN} * dim);
    const auto moved = bench::read_values<float>(dir + "/moved_" + std::to_string(dim) + ".f32", std::size_t{kN} * dim);
    bench::Store store("hnsw-update-" + std::to_string(dim));
    if (!store.run("DEFINE INDEX v ON points FIELDS v HNSW DIMENSION " + std::to_string(dim) +
                   " DIST EUCLIDEAN TYPE F32 EFC 150 M 8 M0 16"))
      return 1;
    auto t0 = Clock::now();
    for (int i = 0; i < kN; ++i)
      if (!store.run("CREATE points:" + std::to_string(i) + " SET v = " + bench::vec_text(&base[std::size_t(i) * dim], dim)))
        return 1;
    const double insert = since(t0);
    t0 = Clock::now();
    for (int i = 0; i < kN; ++i)
      if (!store.run("UPDATE points:" + std::to_string(i) + " SET v = " + bench::vec_text(&moved[std::size_t(i) * dim], dim)))
        return 1;
    const double single = since(t0);
    // Back to the first positions, in transactions of 250.
    std::vector<std::string> texts;
    for (int from = 0; from < kN; from += kTxn) {
      std::string q = "BEGIN;";
      for (int i = from; i < from + kTxn; ++i)
        q += "UPDATE points:" + std::to_string(i) + " SET v = " + bench::vec_text(&base[std::size_t(i) * dim], dim) + ";";
      texts.push_back(q + "COMMIT;");
    }
    t0 = Clock::now();
    for (const auto& q : texts)
      if (!store.run(q)) return 1;
    const double txn = since(t0);
    const auto [ref_build, ref_round] = ref[dim];
    const bool single_met = single <= 6 * ref_round, txn_met = txn <= 3 * ref_round;
    met = met && single_met && txn_met;
    std::printf("  %2d d: insert %.0f/s ours (one CREATE each), %.0f/s hnswlib (one add each)\n", dim, kN / insert,
                kN / ref_build);
    std::printf("  %2d d: round of single UPDATEs %.2f s ours, %.2f s hnswlib: %.1fx (target 6x): %s\n", dim, single,
                ref_round, single / ref_round, single_met ? "met" : "NOT met");
    std::printf("  %2d d: round in transactions of %d %.2f s ours: %.1fx hnswlib's (target 3x): %s\n", dim, kTxn, txn,
                txn / ref_round, txn_met ? "met" : "NOT met");
    std::fflush(stdout);
  }
  {
    constexpr int kMany = 10000;
    bench::Store store("hnsw-upsert");
    if (!store.run("DEFINE INDEX v ON points FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN TYPE F32 EFC 150 M 8 M0 16"))
      return 1;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    const auto text = [&](const char* verb, const char* tail) {
      std::string q = "BEGIN;";
      for (int i = 0; i < kMany; ++i) {
        const float v[4] = {u(rng), u(rng), u(rng), u(rng)};
        q += std::string(verb) + " points:" + std::to_string(i) + " SET v = " + bench::vec_text(v, 4) + tail + ";";
      }
      return q + "COMMIT;";
    };
    if (!store.run(text("CREATE", ""))) return 1;
    // Alternating, twice each; the better of each kept.
    double update = 1e9, upsert = 1e9;
    for (int round = 0; round < 2; ++round) {
      const std::string a = text("UPDATE", " RETURN NONE"), b = text("UPSERT", " RETURN NONE");
      auto t0 = Clock::now();
      if (!store.run(a)) return 1;
      update = std::min(update, since(t0));
      t0 = Clock::now();
      if (!store.run(b)) return 1;
      upsert = std::min(upsert, since(t0));
    }
    const bool upsert_met = upsert <= 1.5 * update;
    met = met && upsert_met;
    std::printf("  %d records, 4 d: one transaction of UPSERTs %.2f s, of the same UPDATEs %.2f s: %.2fx (target "
                "1.5x): %s\n",
                kMany, upsert, update, upsert / update, upsert_met ? "met" : "NOT met");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return met ? 0 : 1;
}

}  // namespace

int main() { return bench::on_query_stack(body); }
