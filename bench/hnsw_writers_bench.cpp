// Writers of one HNSW index side by side, over 2 000 records at 4
// dimensions (M 8): one client's single UPDATEs for PINEBOX_BENCH_SECONDS
// (default 20) alone, then beside a client whose transactions of 25
// UPDATEs all CANCEL; and one transaction of 3 000 UPDATEs alone, then
// beside a client of single UPDATEs. Fails when the single UPDATEs beside
// the cancelling client commit at less than half their rate alone, or the
// transaction beside the writer takes more than twice its time alone.
// Every answer is also checked: each record found by its own vector after
// each phase, and the transaction's own vectors found inside it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_env.h"
#include "bench/vector_env.h"
#include "engine/sql/fmt.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 2000, kDim = 4, kBig = 3000, kCancelled = 25;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string text_of(const engine::sql::Value& v) {
  std::string s;
  engine::sql::Out o(s);
  engine::sql::fmt(o, v);
  return s;
}

std::string random_vector(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  float v[kDim];
  for (float& x : v) x = u(rng);
  return bench::vec_text(v, kDim);
}

// A client of single UPDATEs of its own records until `stop`: how many
// committed.
long single_updates(const bench::Store& store, const std::atomic<bool>& stop, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  long done = 0;
  for (int n = 0; !stop.load(std::memory_order_relaxed); ++n)
    if (store.run("UPDATE t:" + std::to_string(n % (kRecords / 2)) + " SET v = " + random_vector(rng) + " RETURN NONE;"))
      ++done;
  return done;
}

// The number of records not found by their own vector.
int lost(const bench::Store& store) {
  auto all = store.first("SELECT VALUE [id, v] FROM t;");
  if (!all) return -1;
  int n = 0;
  for (const auto& pair : all->as_array()) {
    const auto& a = pair.as_array();
    auto got = store.first("SELECT VALUE id FROM t WHERE v <|1,100|> " + text_of(a[1]) + ";");
    if (!got || text_of(*got) != "[" + text_of(a[0]) + "]") ++n;
  }
  return n;
}

int body() {
  const int seconds = std::getenv("PINEBOX_BENCH_SECONDS") ? std::atoi(std::getenv("PINEBOX_BENCH_SECONDS")) : 20;
  bench::Store store("hnsw-writers");
  if (!store.run("DEFINE TABLE t SCHEMALESS; DEFINE INDEX hv ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN M 8;"))
    return 1;
  std::mt19937_64 rng(1);
  for (int first = 0; first < kRecords; first += 250) {
    std::string q = "BEGIN;";
    for (int i = first; i < first + 250; ++i)
      q += " CREATE t:" + std::to_string(i) + " SET v = " + random_vector(rng) + " RETURN NONE;";
    if (!store.run(q + " COMMIT;")) return 1;
  }
  std::printf("HNSW writers side by side, %d records, %d d, M 8; %d s a phase; load %.2f\n", kRecords, kDim, seconds,
              bench::load_average());
  bool met = true;

  // Single UPDATEs alone, then beside transactions that all cancel.
  const auto singles = [&](bool beside) {
    std::atomic<bool> stop{false};
    std::atomic<long> cancelled{0};
    std::thread other;
    if (beside)
      other = std::thread([&] {
        std::mt19937_64 r(2);
        while (!stop.load(std::memory_order_relaxed)) {
          std::string q = "BEGIN;";
          for (int i = 0; i < kCancelled; ++i)
            q += " UPDATE t:" + std::to_string(kRecords / 2 + int(r() % (kRecords / 2))) + " SET v = " +
                 random_vector(r) + " RETURN NONE;";
          (void)store.run(q + " CANCEL;");
          ++cancelled;
        }
      });
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      stop = true;
    });
    const auto t0 = Clock::now();
    const long done = single_updates(store, stop, beside ? 4 : 3);
    const double took = since(t0);
    stopper.join();
    if (other.joinable()) other.join();
    return std::pair{done / took, cancelled.load()};
  };
  const auto [alone, none] = singles(false);
  const auto [beside, cancelled] = singles(true);
  const bool singles_met = beside >= 0.5 * alone;
  met = met && singles_met;
  std::printf("  single UPDATEs: %.0f/s alone, %.0f/s beside %ld cancelled transactions of %d: %.2fx (target at "
              "least 0.5x): %s\n",
              alone, beside, cancelled, kCancelled, beside / alone, singles_met ? "met" : "NOT met");
  const int lost_singles = lost(store);
  std::printf("  records not found by their own vector: %d\n", lost_singles);
  met = met && lost_singles == 0;

  // A transaction of 3 000 UPDATEs alone, then beside a committing writer;
  // inside, its last record is found by its new vector.
  const auto big = [&](bool beside, std::uint64_t seed) {
    std::mt19937_64 r(seed);
    std::string q = "BEGIN;";
    std::string last;
    for (int i = 0; i < kBig; ++i) {
      last = random_vector(r);
      q += " UPDATE t:" + std::to_string(kRecords / 2 + i % (kRecords / 2)) + " SET v = " + last + " RETURN NONE;";
    }
    const std::string want = "[t:" + std::to_string(kRecords / 2 + (kBig - 1) % (kRecords / 2)) + "]";
    // Checked inside, so that a refused commit does not hide the answer.
    q += " IF (SELECT VALUE id FROM t WHERE v <|1,100|> " + last + ") != " + want + " { THROW 'its own vector lost' };";
    q += " COMMIT;";
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::thread other;
    if (beside) other = std::thread([&] { done = single_updates(store, stop, seed + 1); });
    if (beside) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto t0 = Clock::now();
    const auto answers = store.answers(q);
    const double took = since(t0);
    stop = true;
    if (other.joinable()) other.join();
    bool found = answers.has_value();
    std::string outcome = answers ? "committed" : "failed: " + answers.error().message();
    if (answers)
      for (const auto& a : *answers) {
        if (a.result) continue;
        outcome = "refused: " + a.result.error().message().substr(0, 120);
        if (outcome.find("its own vector lost") != std::string::npos) found = false;
      }
    return std::tuple{took, found, outcome, done.load()};
  };
  const auto [big_alone, found_alone, outcome_alone, unused] = big(false, 5);
  const auto [big_beside, found_beside, outcome_beside, writer_done] = big(true, 7);
  const bool big_met = big_beside <= 2 * big_alone;
  met = met && big_met && found_alone && found_beside;
  std::printf("  one transaction of %d UPDATEs: %.2f s alone (%s), %.2f s beside a writer that committed %ld single "
              "UPDATEs meanwhile (%s): %.2fx (target at most 2x): %s\n",
              kBig, big_alone, outcome_alone.c_str(), big_beside, writer_done, outcome_beside.c_str(),
              big_beside / big_alone, big_met ? "met" : "NOT met");
  std::printf("  its last record found by its new vector inside it: %s alone, %s beside\n",
              found_alone ? "yes" : "NO", found_beside ? "yes" : "NO");
  const int lost_big = lost(store);
  std::printf("  records not found by their own vector: %d\n", lost_big);
  met = met && lost_big == 0;
  (void)none;
  (void)unused;
  return met ? 0 : 1;
}

}  // namespace

int main() { return bench::on_query_stack(body); }
