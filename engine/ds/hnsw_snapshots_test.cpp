// A transaction older than a REBUILD of an HNSW index, or than its removal
// and definition again, keeps its own snapshot's graph and vectors: its
// nearest-neighbour answers are those it would have had before.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "engine/ds/ds_test_env.h"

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

}  // namespace
}  // namespace engine::ds
