// A transaction older than a REBUILD of an HNSW index, or than its removal
// and definition again, keeps its own snapshot's graph and vectors: its
// nearest-neighbour answers are those it would have had before; and once
// the new build commits, no search reads the graph it replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "engine/ds/ds_test_env.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/hnsw/level.h"
#include "engine/idx/hnsw/registry.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/key/index.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;
using Clock = std::chrono::steady_clock;

TEST(HnswSnapshots, ATransactionOlderThanANewBuildKeepsItsGraph) {
  const std::string define = "DEFINE INDEX hv ON t FIELDS v HNSW DIMENSION 2 DIST EUCLIDEAN M 8;";
  for (const std::string& renew : {std::string("REBUILD INDEX hv ON t;"), "REMOVE INDEX hv ON t; " + define}) {
    SCOPED_TRACE(renew);
    Engine e;
    ASSERT_EQ(e.run(define).size(), 1u);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(0, 100);
    std::string fill = "BEGIN;";
    for (int i = 0; i < 300; ++i)
      fill += " CREATE t:" + std::to_string(i) + " SET v = [" + std::to_string(u(rng)) + ", " +
              std::to_string(u(rng)) + "] RETURN NONE;";
    for (const std::string& l : e.run(fill + " COMMIT;")) ASSERT_EQ(l.rfind("error", 0), std::string::npos) << l;
    const std::string was = e.run("SELECT VALUE v FROM ONLY t:7;")[0];
    // The nearest ten of the middle, and the nearest of t:7's vector.
    const std::string reads =
        "SELECT VALUE id FROM t WHERE v <|10,40|> [50, 50] ORDER BY id;"
        "SELECT VALUE id FROM t WHERE v <|1,40|> " + was + ";";
    // The other client moves t:7 and builds the index anew while the
    // transaction sleeps; the sleep grows until the build ends within it.
    bool raced = false;
    for (int pause_ms = 500; !raced && pause_ms <= 8000; pause_ms *= 2) {
      const Lines before = e.run(reads);
      ASSERT_EQ(before.size(), 2u);
      ASSERT_EQ(before[1], "[t:7]");
      Clock::time_point built;
      std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms / 5));
        const Lines l = e.run("UPDATE t:7 SET v = [1000, 1000] RETURN NONE; " + renew);
        for (const std::string& x : l) EXPECT_EQ(x.rfind("error", 0), std::string::npos) << x;
        built = Clock::now();
      });
      const Lines got = e.run("BEGIN; SLEEP " + std::to_string(pause_ms) + "ms; " + reads + " COMMIT;");
      const Clock::time_point read = Clock::now();
      other.join();
      // The sleep's answer, then the reads'.
      ASSERT_EQ(got.size(), 3u);
      EXPECT_EQ(Lines(got.begin() + 1, got.end()), before);
      raced = built < read;
      // t:7 back where it was, under a build of its own.
      for (const std::string& x : e.run("UPDATE t:7 SET v = " + was + " RETURN NONE; " + renew))
        ASSERT_EQ(x.rfind("error", 0), std::string::npos) << x;
    }
    EXPECT_TRUE(raced) << "the build never ended while the transaction slept";
    // A transaction after the build finds t:7 where it was moved.
    EXPECT_EQ(e.run("UPDATE t:7 SET v = [1000, 1000] RETURN NONE; " + renew +
                    " SELECT VALUE id FROM t WHERE v <|1,40|> [1000, 1000];")
                  .back(),
              "[t:7]");
  }
}

// A kNN asked while another transaction's REBUILD (or REMOVE and DEFINE) of
// the index is open reads the old build; after that transaction commits
// every search answers from the new build, as the scan does, and a CREATE
// goes into it. Every graph draws its levels from one seed, so that both
// builds of the three records store the same state: a graph read in the
// window for the old build looked like the new one's. 50 seeds each way.
TEST(HnswSnapshots, AReaderInARebuildsWindowLeavesTheNewBuildSearched) {
  struct Unseeded {
    ~Unseeded() { idx::hnsw::LevelGenerator::seed_for_tests(std::nullopt); }
  } unseeded;
  constexpr int kSeeds = 50;
  const auto by_index = [](const std::string& q, int k) {
    return "SELECT id, vector::distance::knn() AS d FROM " + q.substr(0, q.find(' ')) + " WHERE v <|" +
           std::to_string(k) + ",10|> " + q.substr(q.find(' ') + 1) + " ORDER BY d, id;";
  };
  const auto by_scan = [](const std::string& q, int k) {
    return "SELECT id, vector::distance::knn() AS d FROM " + q.substr(0, q.find(' ')) + " WITH NOINDEX WHERE v <|" +
           std::to_string(k) + ",EUCLIDEAN|> " + q.substr(q.find(' ') + 1) + " ORDER BY d, id;";
  };
  for (const bool rebuild : {true, false}) {
    Engine e;
    std::vector<std::string> wrong;
    int raced = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
      idx::hnsw::LevelGenerator::seed_for_tests(std::array<std::uint64_t, 4>{std::uint64_t(seed) + 1, 2, 3, 4});
      const std::string t = "t" + std::to_string(seed);
      const std::string define = "DEFINE INDEX i ON " + t + " FIELDS v HNSW DIMENSION 2 DIST EUCLIDEAN;";
      ASSERT_EQ(e.run("CREATE " + t + ":1 SET v = [0, 0]; CREATE " + t + ":2 SET v = [10, 0]; CREATE " + t +
                      ":3 SET v = [20, 0]; " + define)
                    .size(),
                4u);
      const key::Key k = *key::index::vm(key::IndexNames{"test", "test", t, "i"}, std::nullopt);
      auto& registry = idx::trees::index_registries(*e.ds->parts().index_stores).hnsw;
      const auto object = [&] { return registry.find(std::string(k.begin(), k.end())); };
      ASSERT_TRUE(object());
      const std::string renew = rebuild ? "REBUILD INDEX i ON " + t + ";" : "REMOVE INDEX i ON " + t + "; " + define;
      // The reader asks once the old object has left the registry, inside
      // the writer's window; the window grows until the ask ends within it.
      const std::string old_answer = e.run(by_index(t + " [0, 0]", 3))[0];
      for (int pause_ms = 200; pause_ms <= 3200; pause_ms *= 2) {
        const auto before = object();
        Clock::time_point committed, asked;
        std::thread writer([&] {
          const Lines l = e.run("BEGIN; UPDATE " + t + ":1 SET v = [20, 0]; UPDATE " + t + ":2 SET v = [10, 1]; UPDATE " +
                                t + ":3 SET v = [0, 0]; " + renew + " SLEEP " + std::to_string(pause_ms) +
                                "ms; COMMIT;");
          for (const std::string& x : l) EXPECT_EQ(x.rfind("error", 0), std::string::npos) << x;
          committed = Clock::now();
        });
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
        while (object() == before && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const Lines in_window = e.run(by_index(t + " [0, 0]", 3));
        asked = Clock::now();
        writer.join();
        EXPECT_EQ(in_window, Lines{old_answer}) << t;
        if (asked < committed) {
          ++raced;
          break;
        }
        // Lost the race: the records back, the old build again.
        ASSERT_EQ(e.run("UPDATE " + t + ":1 SET v = [0, 0]; UPDATE " + t + ":2 SET v = [10, 0]; UPDATE " + t +
                        ":3 SET v = [20, 0]; " + renew)
                      .size(),
                  rebuild ? 4u : 5u);
      }
      // Every record by its own vector, then after a CREATE.
      std::vector<std::string> queries{t + " [20, 0]", t + " [10, 1]", t + " [0, 0]"};
      const auto check = [&](int k, const char* when) {
        for (const std::string& q : queries) {
          const Lines a = e.run(by_index(q, k)), b = e.run(by_scan(q, k));
          if (a != b)
            wrong.push_back(t + " " + when + ", " + q + ": " + (a.empty() ? "" : a[0]) + " where the scan gives " +
                            (b.empty() ? "" : b[0]));
        }
      };
      check(3, "after the commit");
      ASSERT_EQ(e.run("CREATE " + t + ":4 SET v = [5, 5] RETURN NONE;").size(), 1u);
      queries.push_back(t + " [5, 5]");
      check(4, "after a CREATE");
    }
    EXPECT_EQ(raced, kSeeds) << "the reader did not always ask inside the writer's window";
    std::string text;
    for (std::size_t i = 0; i < wrong.size() && i < 10; ++i) text += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << (rebuild ? "REBUILD" : "REMOVE and DEFINE") << ": " << wrong.size()
                               << " wrong answers of " << kSeeds * 7 << ":\n"
                               << text;
  }
}

// A graph read for an older build is never taken for the current one: a
// transaction from before a REBUILD asks a kNN once a cancelled REMOVE has
// let go of the index's object, and so makes the object anew from its
// snapshot, of the old build; a later transaction then finds the current
// build's records, though both builds drew the same levels and stored the
// same state.
TEST(HnswSnapshots, AGraphReadForAnOlderBuildIsNeverTakenForTheCurrentOne) {
  struct Unseeded {
    ~Unseeded() { idx::hnsw::LevelGenerator::seed_for_tests(std::nullopt); }
  } unseeded;
  constexpr int kSeeds = 20;
  Engine e;
  std::vector<std::string> wrong;
  int raced = 0;
  for (int seed = 0; seed < kSeeds; ++seed) {
    idx::hnsw::LevelGenerator::seed_for_tests(std::array<std::uint64_t, 4>{std::uint64_t(seed) + 1, 5, 6, 7});
    const std::string t = "t" + std::to_string(seed);
    ASSERT_EQ(e.run("CREATE " + t + ":1 SET v = [0, 0]; CREATE " + t + ":2 SET v = [10, 0]; CREATE " + t +
                    ":3 SET v = [20, 0]; DEFINE INDEX i ON " + t + " FIELDS v HNSW DIMENSION 2 DIST EUCLIDEAN;")
                  .size(),
              4u);
    const std::string knn = "SELECT id, vector::distance::knn() AS d FROM " + t + " WHERE v <|3,10|> [0, 0] ORDER BY d, id;";
    const std::string scan =
        "SELECT id, vector::distance::knn() AS d FROM " + t + " WITH NOINDEX WHERE v <|3,EUCLIDEAN|> [0, 0] ORDER BY d, id;";
    const Lines old_answer = e.run(knn);
    for (int pause_ms = 300; pause_ms <= 4800; pause_ms *= 2) {
      Clock::time_point renewed;
      std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms / 6));
        for (const std::string& x : e.run("UPDATE " + t + ":1 SET v = [20, 0]; UPDATE " + t + ":2 SET v = [10, 1]; UPDATE " +
                                          t + ":3 SET v = [0, 0]; REBUILD INDEX i ON " + t + ";"))
          EXPECT_EQ(x.rfind("error", 0), std::string::npos) << x;
        const Lines c = e.run("BEGIN; REMOVE INDEX i ON " + t + "; CANCEL;");
        renewed = Clock::now();
      });
      const Lines older = e.run("BEGIN; SLEEP " + std::to_string(pause_ms) + "ms; " + knn + " COMMIT;");
      const Clock::time_point asked = Clock::now();
      other.join();
      ASSERT_EQ(older.size(), 2u);
      EXPECT_EQ(older[1], old_answer[0]) << t << ": its own snapshot's answer";
      if (renewed < asked) {
        ++raced;
        break;
      }
      // Back as it was, for a longer pause.
      ASSERT_EQ(e.run("UPDATE " + t + ":1 SET v = [0, 0]; UPDATE " + t + ":2 SET v = [10, 0]; UPDATE " + t +
                      ":3 SET v = [20, 0]; REBUILD INDEX i ON " + t + ";")
                    .size(),
                4u);
    }
    const Lines a = e.run(knn), b = e.run(scan);
    if (a != b) wrong.push_back(t + ": " + (a.empty() ? "" : a[0]) + " where the scan gives " + (b.empty() ? "" : b[0]));
  }
  EXPECT_EQ(raced, kSeeds) << "the older transaction did not always ask after the cancelled REMOVE";
  std::string text;
  for (const std::string& w : wrong) text += w + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << kSeeds << " answers wrong:\n" << text;
}

}  // namespace
}  // namespace engine::ds
