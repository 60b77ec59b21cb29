// Several clients writing one HNSW index at once, in a child process each
// (the memory ceilings are settings of the process): afterwards every
// record is found by its own vector, one search reaches every record, and
// the index answers as the scan does, in memory, after a restart and after
// a REBUILD.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/ds/ds_test_env.h"
#include "engine/kvs/rocksdb/test_support.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;

constexpr int kRecords = 1000;
constexpr int kDim = 4;

std::string random_vector(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string s = "[";
  for (int i = 0; i < kDim; ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%.6f", i ? ", " : "", u(rng));
    s += b;
  }
  return s + "]";
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

// What one writer sends, one text at a time.
enum class Shape { Single, Batches, Cancelled, Creates };

struct Writers {
  Engine& e;
  Shape shape;
  int writers;
  std::chrono::steady_clock::time_point until;
  std::atomic<int> texts{0};
  std::atomic<int> failed_texts{0};
  std::mutex mu;
  // The ids each CREATE writer had answered as created.
  std::vector<std::string> created;
  std::string other_error;

  // A record's id when writer w takes its turn n: each writer has its own.
  static int record_of(int w, int writers, int n) { return (n * writers + w) % kRecords; }

  void run(int w) {
    std::mt19937_64 rng(1000 + w);
    for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
      std::string text;
      std::vector<std::string> ids;
      switch (shape) {
        case Shape::Single:
          text = "UPDATE t:" + std::to_string(record_of(w, writers, n)) + " SET v = " + random_vector(rng) + ";";
          break;
        case Shape::Batches:
        case Shape::Cancelled: {
          // The last writer of a cancelled run keeps none of its changes.
          const bool cancel = shape == Shape::Cancelled && w == writers - 1;
          const int size = cancel ? 25 : 50;
          text = "BEGIN;";
          for (int i = 0; i < size; ++i)
            text += " UPDATE t:" + std::to_string(record_of(w, writers, n * size + i)) + " SET v = " +
                    random_vector(rng) + ";";
          text += cancel ? " CANCEL;" : " COMMIT;";
          break;
        }
        case Shape::Creates: {
          const std::string id = std::to_string(100000 * (w + 1) + n);
          ids.push_back("t:" + id);
          text = "CREATE t:" + id + " SET v = " + random_vector(rng) + " RETURN NONE;";
          break;
        }
      }
      const Lines got = e.run(text);
      ++texts;
      bool ok = !got.empty();
      for (const std::string& l : got) {
        if (l.rfind("error:", 0) != 0 && l.rfind("failed:", 0) != 0) continue;
        ok = false;
        // Two writers of one index write its state: the later commit of two
        // that overlap is refused; anything else is a fault.
        const bool conflict = l.find("Resource busy") != std::string::npos ||
                              l.find("transaction") != std::string::npos ||
                              l.find("Try again") != std::string::npos ||
                              l.find("cancelled") != std::string::npos;
        if (!conflict) {
          std::lock_guard lock(mu);
          if (other_error.empty()) other_error = l;
        }
      }
      if (!ok) ++failed_texts;
      if (ok && shape == Shape::Creates) {
        std::lock_guard lock(mu);
        created.insert(created.end(), ids.begin(), ids.end());
      }
    }
  }
};

// Every record's id with its vector's text, as the table holds them.
std::map<std::string, std::string> records(Engine& e) {
  std::map<std::string, std::string> out;
  auto q = syn::parse("SELECT VALUE [<string> id, v] FROM t;");
  auto rs = e.ds->process(std::move(*q), e.session, nullptr);
  EXPECT_TRUE(rs && rs->size() == 1 && (*rs)[0].result);
  if (!rs || rs->size() != 1 || !(*rs)[0].result) return out;
  for (const sql::Value& pair : (*rs)[0].result->as_array()) {
    const sql::Array& a = pair.as_array();
    out[fixture::value_text(a[0])] = fixture::value_text(a[1]);
  }
  return out;
}

// What is wrong with the index, as a list of lines (none: it is whole);
// `each` also searches for every record by its own vector.
std::vector<std::string> check(Engine& e, const char* when, bool each) {
  std::vector<std::string> wrong;
  const auto all = records(e);
  const std::string n = std::to_string(all.size());
  int lost = 0;
  for (const auto& [id, v] : all) {
    if (!each) break;
    const Lines got = e.run("SELECT VALUE <string> id FROM t WHERE v <|1,100|> " + v + ";");
    if (got.size() != 1 || got[0] != "[" + id + "]") {
      if (++lost <= 3) wrong.push_back(std::string(when) + ": " + id + " by its own vector: " + (got.empty() ? "" : got[0]));
    }
  }
  if (lost > 0) wrong.push_back(std::string(when) + ": " + std::to_string(lost) + " records not found by their own vector");
  const Lines reach = e.run("RETURN array::len(SELECT VALUE id FROM t WHERE v <|" + n + "," + n + "|> [0.5, 0.5, 0.5, 0.5]);");
  if (reach != Lines{n}) wrong.push_back(std::string(when) + ": one search reaches " + (reach.empty() ? "?" : reach[0]) + " of " + n);
  // The index's nearest ten as the scan's, for points spread over the space.
  std::mt19937_64 rng(7);
  int differ = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string q = random_vector(rng);
    const Lines a = e.run("SELECT VALUE id FROM t WHERE v <|10," + n + "|> " + q + " ORDER BY id;");
    const Lines b = e.run("SELECT VALUE id FROM t WHERE v <|10,EUCLIDEAN|> " + q + " ORDER BY id;");
    if (a != b) ++differ;
  }
  if (differ > 0) wrong.push_back(std::string(when) + ": " + std::to_string(differ) + " of 40 answers differ from the scan's");
  return wrong;
}

// Child body: the shape of PINEBOX_HW_SHAPE with PINEBOX_HW_WRITERS writers
// for PINEBOX_HW_SECONDS, then the checks; prints what it found.
TEST(HnswWritersChild, DISABLED_Run) {
  const auto shape = static_cast<Shape>(env_int("PINEBOX_HW_SHAPE", 0));
  const int writers = env_int("PINEBOX_HW_WRITERS", 2);
  fixture::BoundedEngine e;
  const bool creates = shape == Shape::Creates;
  // A table whose only index is the HNSW one, for the CREATEs.
  std::string setup = "DEFINE TABLE t SCHEMALESS; DEFINE INDEX hv ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN M 8;";
  ASSERT_EQ(e.run(setup).size(), 2u);
  if (!creates) {
    std::mt19937_64 rng(1);
    for (int first = 0; first < kRecords; first += 250) {
      std::string text = "BEGIN;";
      for (int i = first; i < first + 250; ++i)
        text += " CREATE t:" + std::to_string(i) + " SET v = " + random_vector(rng) + " RETURN NONE;";
      text += " COMMIT;";
      for (const std::string& l : e.run(text)) ASSERT_EQ(l.rfind("error", 0), std::string::npos) << l;
    }
  }
  Writers w{e, shape, writers, std::chrono::steady_clock::now() + std::chrono::seconds(env_int("PINEBOX_HW_SECONDS", 20))};
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) threads.emplace_back([&w, i] { w.run(i); });
  for (auto& t : threads) t.join();

  std::vector<std::string> wrong;
  if (!w.other_error.empty()) wrong.push_back("a writer met: " + w.other_error);
  if (creates) {
    const auto all = records(e);
    int missing = 0;
    for (const std::string& id : w.created) missing += all.contains("'" + id + "'") ? 0 : 1;
    if (missing) wrong.push_back(std::to_string(missing) + " records answered as created are not stored");
  }
  for (auto& l : check(e, "in memory", true)) wrong.push_back(l);
  e.ds.reset();
  e.ds = std::move(*Datastore::open(e.dir / "db"));
  ASSERT_TRUE(e.ds->check_storage_version());
  ASSERT_TRUE(e.ds->join_cluster());
  for (auto& l : check(e, "after a restart", true)) wrong.push_back(l);
  ASSERT_EQ(e.run("REBUILD INDEX hv ON t;"), Lines{"NONE"});
  for (auto& l : check(e, "after a rebuild", false)) wrong.push_back(l);
  std::string text;
  for (const auto& l : wrong) text += l + "\n";
  std::printf("<<<texts=%d refused=%d\n%s>>>", w.texts.load(), w.failed_texts.load(), text.c_str());
}

struct Case {
  const char* name;
  Shape shape;
  int writers;
  bool ceiling;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HnswWriters : public ::testing::TestWithParam<Case> {};

TEST_P(HnswWriters, LeaveTheIndexWhole) {
  const Case& c = GetParam();
  std::vector<std::pair<std::string, std::string>> env{
      {"PINEBOX_HW_SHAPE", std::to_string(static_cast<int>(c.shape))},
      {"PINEBOX_HW_WRITERS", std::to_string(c.writers)},
      {"PINEBOX_HW_SECONDS", std::to_string(env_int("PINEBOX_HW_SECONDS", 20))}};
  // Without the ceilings: far more than the machine holds.
  if (!c.ceiling)
    for (const char* s : {"MARQUEE_QUERY_MEMORY_LIMIT", "MARQUEE_ALL_QUERIES_MEMORY_LIMIT"})
      env.emplace_back(s, "1099511627776");
  const auto got = kvs::rocksdb::test::run_body("HnswWritersChild.DISABLED_Run", env);
  ASSERT_TRUE(got) << "the child did not end cleanly";
  const std::size_t nl = got->find('\n');
  std::printf("%s: %s\n", c.name, got->substr(0, nl).c_str());
  EXPECT_EQ(got->substr(nl + 1), "") << got->substr(0, nl);
}

INSTANTIATE_TEST_SUITE_P(Cases, HnswWriters,
                         ::testing::Values(Case{"two_single", Shape::Single, 2, true},
                                           Case{"three_single", Shape::Single, 3, true},
                                           Case{"two_batches", Shape::Batches, 2, true},
                                           Case{"two_batches_no_ceiling", Shape::Batches, 2, false},
                                           Case{"two_one_cancelling", Shape::Cancelled, 2, true},
                                           Case{"four_creating", Shape::Creates, 4, true},
                                           Case{"four_creating_no_ceiling", Shape::Creates, 4, false}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace engine::ds
