// An M-tree index kept up to date record by record: 20 000 records of one
// random 16-element vector each, every CREATE and then every DELETE in its
// own transaction through the datastore, beside the same table without the
// index in the same run. Prints both rates for each; fails when a run does
// not leave the index holding exactly what it should.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/thread.h"
#include "bench/bench_env.h"
#include "engine/sql/fmt.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 20000;

struct Rates {
  double insert = 0;
  double remove = 0;
};

Rates run(const std::vector<std::string>& creates, bool indexed) {
  const bench::Store store("mtree-bench");
  Rates out;
  if (indexed && !store.run("DEFINE INDEX v_index ON TABLE points FIELDS v MTREE DIMENSION 16")) return out;
  auto t = base::thread::Thread::spawn(base::thread::kQueryCallerStack, [&] {
    auto t0 = Clock::now();
    for (const std::string& q : creates)
      if (!store.run(q)) return;
    const double inserting = std::chrono::duration<double>(Clock::now() - t0).count();
    if (indexed) {
      const auto a = store.first("ANALYZE INDEX v_index ON points");
      const std::string text = a ? engine::sql::to_pretty_string(*a) : "?";
      if (text.find("keys_count: " + std::to_string(kRecords)) == std::string::npos) {
        std::fprintf(stderr, "the index does not hold every record: %s\n", text.c_str());
        return;
      }
    }
    t0 = Clock::now();
    for (int i = 0; i < kRecords; ++i)
      if (!store.run("DELETE points:" + std::to_string(i))) return;
    const double removing = std::chrono::duration<double>(Clock::now() - t0).count();
    if (store.rows("SELECT id FROM points") != 0) return;
    out = {kRecords / inserting, kRecords / removing};
  });
  if (!t) return out;
  t->join();
  return out;
}

}  // namespace

int main() {
  std::mt19937_64 rng(16);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<std::string> creates;
  for (int i = 0; i < kRecords; ++i) {
    std::string q = "CREATE points:" + std::to_string(i) + " SET v = [";
    for (int j = 0; j < 16; ++j) {
      if (j > 0) q += ", ";
      q += std::to_string(u(rng));
    }
    creates.push_back(q + "]");
  }
  const Rates plain = run(creates, false);
  const Rates mtree = run(creates, true);
  std::printf("m-tree, 20 000 16-d vectors, one record per transaction\n");
  std::printf("  insert: %8.0f/s indexed, %8.0f/s without the index\n", mtree.insert, plain.insert);
  std::printf("  delete: %8.0f/s indexed, %8.0f/s without the index\n", mtree.remove, plain.remove);
  return mtree.insert > 0 && mtree.remove > 0 && plain.insert > 0 ? 0 : 1;
}
