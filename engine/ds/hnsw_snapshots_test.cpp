// A transaction older than a REBUILD of an HNSW index, or than its removal
// and definition again, keeps its own snapshot's graph and vectors: its
// nearest-neighbour answers are those it would have had before; and once
// the new build commits, no search reads the graph it replaced.
#include <gtest/gtest.h>

#include <array>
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

// Every graph made while it lives draws its levels from one seed, so that
// two builds of the same records store the same state; then the system's
// entropy again.
struct SameLevels {
  explicit SameLevels(std::uint64_t seed) {
    idx::hnsw::LevelGenerator::seed_for_tests(std::array<std::uint64_t, 4>{seed + 1, 2, 3, 4});
  }
  ~SameLevels() { idx::hnsw::LevelGenerator::seed_for_tests(std::nullopt); }
};

// The k nearest of `q` in table `t` with their distances, through its index
// or through the scan.
std::string nearest(const std::string& t, const std::string& q, int k, bool scan) {
  return "SELECT id, vector::distance::knn() AS d FROM " + t + (scan ? " WITH NOINDEX" : "") + " WHERE v <|" +
         std::to_string(k) + (scan ? ",EUCLIDEAN|> " : ",10|> ") + q + " ORDER BY d, id;";
}

// Table `t`'s three records at these vectors, in one text.
std::string place(const std::string& t, const char* verb, const std::array<const char*, 3>& at) {
  std::string text;
  for (int i = 0; i < 3; ++i) text += std::string(verb) + " " + t + ":" + std::to_string(i + 1) + " SET v = " + at[i] + "; ";
  return text;
}
constexpr std::array<const char*, 3> kFirst{"[0, 0]", "[10, 0]", "[20, 0]"};
constexpr std::array<const char*, 3> kMoved{"[20, 0]", "[10, 1]", "[0, 0]"};

std::string define_on(const std::string& t) { return "DEFINE INDEX i ON " + t + " FIELDS v HNSW DIMENSION 2 DIST EUCLIDEAN;"; }

// What the rounds over many seeds found wrong, and how many of them raced
// as they meant to.
struct Rounds {
  std::vector<std::string> wrong;
  int raced = 0;
};

// round(t, found) for tables t0, t1, … of three records at kFirst and
// their index, one a seed, each under levels of its seed.
template <class Round>
Rounds each_seed(Engine& e, int seeds, Round&& round) {
  Rounds found;
  for (int seed = 0; seed < seeds; ++seed) {
    const SameLevels levels(seed);
    const std::string t = "t" + std::to_string(seed);
    if (e.run(place(t, "CREATE", kFirst) + define_on(t)).size() != 4u) {
      ADD_FAILURE() << t << " was not made";
      continue;
    }
    round(t, found);
  }
  EXPECT_EQ(found.raced, seeds) << "not every round raced as it meant to";
  std::string text;
  for (std::size_t i = 0; i < found.wrong.size() && i < 10; ++i) text += found.wrong[i] + "\n";
  EXPECT_TRUE(found.wrong.empty()) << found.wrong.size() << " wrong answers:\n" << text;
  return found;
}

// A kNN asked while another transaction's REBUILD (or REMOVE and DEFINE) of
// the index is open reads the old build; after that transaction commits
// every search answers from the new build, as the scan does, and a CREATE
// goes into it. Both builds draw the same levels: a graph read in the window
// for the old build looks like the new one's. 50 seeds each way.
TEST(HnswSnapshots, AReaderInARebuildsWindowLeavesTheNewBuildSearched) {
  for (const bool rebuild : {true, false}) {
    SCOPED_TRACE(rebuild ? "REBUILD" : "REMOVE and DEFINE");
    Engine e;
    each_seed(e, 50, [&](const std::string& t, Rounds& found) {
      const key::Key k = *key::index::vm(key::IndexNames{"test", "test", t, "i"}, std::nullopt);
      auto& registry = idx::trees::index_registries(*e.ds->parts().index_stores).hnsw;
      const auto object = [&] { return registry.find(std::string(k.begin(), k.end())); };
      ASSERT_TRUE(object());
      const std::string renew = rebuild ? "REBUILD INDEX i ON " + t + ";" : "REMOVE INDEX i ON " + t + "; " + define_on(t);
      // The reader asks once the old object has left the registry, inside
      // the writer's window; the window grows until the ask ends within it.
      const std::string old_answer = e.run(nearest(t, "[0, 0]", 3, false))[0];
      for (int pause_ms = 200; pause_ms <= 3200; pause_ms *= 2) {
        const auto before = object();
        Clock::time_point committed, asked;
        std::thread writer([&] {
          const Lines l = e.run("BEGIN; " + place(t, "UPDATE", kMoved) + renew + " SLEEP " + std::to_string(pause_ms) +
                                "ms; COMMIT;");
          for (const std::string& x : l) EXPECT_EQ(x.rfind("error", 0), std::string::npos) << x;
          committed = Clock::now();
        });
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
        while (object() == before && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const Lines in_window = e.run(nearest(t, "[0, 0]", 3, false));
        asked = Clock::now();
        writer.join();
        EXPECT_EQ(in_window, Lines{old_answer}) << t;
        if (asked < committed) {
          ++found.raced;
          break;
        }
        // Lost the race: the records back, the old build again.
        ASSERT_EQ(e.run(place(t, "UPDATE", kFirst) + renew).size(), rebuild ? 4u : 5u);
      }
      // Every record by its own vector, then after a CREATE.
      std::vector<std::string> queries{kMoved.begin(), kMoved.end()};
      const auto check = [&](int k, const char* when) {
        for (const std::string& q : queries) {
          const Lines a = e.run(nearest(t, q, k, false)), b = e.run(nearest(t, q, k, true));
          if (a != b)
            found.wrong.push_back(t + " " + when + ", " + q + ": " + (a.empty() ? "" : a[0]) +
                                  " where the scan gives " + (b.empty() ? "" : b[0]));
        }
      };
      check(3, "after the commit");
      ASSERT_EQ(e.run("CREATE " + t + ":4 SET v = [5, 5] RETURN NONE;").size(), 1u);
      queries.push_back("[5, 5]");
      check(4, "after a CREATE");
    });
  }
}

// A graph read for an older build is never taken for the current one: a
// transaction from before a REBUILD writes a record once a cancelled
// REMOVE has let go of the index's object, and so makes the object anew
// from its snapshot, of the old build, and keeps it while it is open; a
// later transaction is given that object, and finds the current build's
// records, though both builds drew the same levels and stored the same
// state.
TEST(HnswSnapshots, AGraphReadForAnOlderBuildIsNeverTakenForTheCurrentOne) {
  Engine e;
  each_seed(e, 20, [&](const std::string& t, Rounds& found) {
    const key::IndexNames names{"test", "test", t, "i"};
    const key::Key k = *key::index::vm(names, std::nullopt);
    auto& registry = idx::trees::index_registries(*e.ds->parts().index_stores).hnsw;
    const std::string knn = nearest(t, "[0, 0]", 3, false);
    const Lines old_answer = e.run(knn);
    fixture::Held older(e);
    for (const std::string& x : e.run(place(t, "UPDATE", kMoved) + "REBUILD INDEX i ON " + t + ";"))
      ASSERT_EQ(x.rfind("error", 0), std::string::npos) << x;
    (void)e.run("BEGIN; REMOVE INDEX i ON " + t + "; CANCEL;");
    ASSERT_EQ(older.run("CREATE " + t + ":9 SET v = [50, 50] RETURN NONE;"), Lines{"[]"});
    EXPECT_EQ(older.run(knn), old_answer) << t << ": its own snapshot's answer";
    const Lines a = e.run(knn), b = e.run(nearest(t, "[0, 0]", 3, true));
    // The round reached its case: the later transaction was given the
    // object the older one made (an object no one holds is let go, and the
    // next reader makes one of its own).
    const auto made = idx::hnsw::HnswIndex::held_by(older.tx(), names);
    if (made && registry.find(std::string(k.begin(), k.end())) == made) ++found.raced;
    if (a != b) found.wrong.push_back(t + ": " + (a.empty() ? "" : a[0]) + " where the scan gives " + (b.empty() ? "" : b[0]));
  });
}

}  // namespace
}  // namespace engine::ds
