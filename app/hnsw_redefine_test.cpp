// An HNSW index removed and defined again under other settings through the
// page's run_query, while another client asks the old index in a loop:
// afterwards, and after a restart, one search reaches every record and
// each record is found by its own vector. The records and rounds are
// PINEBOX_HNSW_REDEFINE_RECORDS and PINEBOX_HNSW_REDEFINE_ROUNDS (the
// suite's are fewer than a full run's 3,000 and 5).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_env.h"
#include "sdk/json/parse.h"

namespace app::hnsw_redefine_test {
namespace {

using app::test::Store;

int setting(const char* name, int otherwise) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : otherwise;
}

std::string run_query_args(std::string_view text) {
  std::string out = "{\"query\":";
  sdk::json::append_string(out, text);
  return out + "}";
}

// Numbers of four places, which the text gives back exactly.
std::string numbers(std::mt19937_64& rng, int n) {
  std::string out = "[";
  for (int j = 0; j < n; ++j) out += (j ? ", " : "") + std::to_string(rng() % 10000 / 10000.0).substr(0, 6);
  return out + "]";
}

// A run_query reply's results, without their times.
std::string results(const std::string& reply) {
  std::string out;
  std::size_t at = reply.find("results: ");
  if (at == std::string::npos) return reply;
  const std::string stats = "(Stats { ";
  while (at < reply.size()) {
    const std::size_t from = reply.find(stats, at);
    if (from == std::string::npos) {
      out += reply.substr(at);
      break;
    }
    out += reply.substr(at, from - at);
    const std::size_t to = reply.find(" }, ", from);
    if (to == std::string::npos) break;
    at = to + 4;
  }
  return out;
}

struct Case {
  const char* definition;
  const char* field;
};

// The records found by their own vectors through the index of `field`, and
// the records one search of k = ef = all reaches, in queries of many
// statements each.
std::pair<int, int> found_and_reached(Store& s, const std::string& field, const std::vector<std::string>& own) {
  int found = 0;
  const std::size_t per = 250;
  for (std::size_t at = 0; at < own.size(); at += per) {
    std::string text;
    for (std::size_t i = at; i < std::min(own.size(), at + per); ++i)
      text += "SELECT VALUE id FROM t WHERE " + field + " <|1,40|> " + own[i] + ";";
    const std::vector<std::string> got = s.query(text);
    for (std::size_t i = at; i < std::min(own.size(), at + per); ++i)
      found += i - at < got.size() && got[i - at] == "[t:" + std::to_string(i) + "]";
  }
  const std::string n = std::to_string(own.size());
  const std::string all = s.value("SELECT VALUE count() FROM t WHERE " + field + " <|" + n + "," + n + "|> " +
                                  own[0] + " GROUP ALL");
  const std::string prefix = "[{ count: ";
  const int reached = all.starts_with(prefix) ? std::atoi(all.c_str() + prefix.size()) : -1;
  return {found, reached};
}

TEST(HnswRedefine, AClientAskingTheOldIndexInALoopLeavesTheNewOneWhole) {
  const int records = setting("PINEBOX_HNSW_REDEFINE_RECORDS", 600);
  const int rounds = setting("PINEBOX_HNSW_REDEFINE_ROUNDS", 2);
  const Case cases[] = {
      {"DEFINE INDEX i ON t FIELDS w HNSW DIMENSION 8 DIST EUCLIDEAN", "w"},
      {"DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN M 16", "v"},
      {"DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN", "v"},
  };
  const std::string ask = run_query_args("SELECT VALUE id FROM t WHERE v <|1,40|> [0.5, 0.5, 0.5, 0.5]");
  for (const Case& c : cases) {
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::string(c.definition) + ", round " + std::to_string(round));
      Store s;
      std::mt19937_64 rng(round * 31 + 7);
      std::vector<std::string> v(records), w(records);
      for (int at = 0; at < records; at += 500) {
        std::string text = "INSERT INTO t [";
        for (int i = at; i < std::min(records, at + 500); ++i) {
          v[i] = numbers(rng, 4);
          w[i] = numbers(rng, 8);
          text += (i > at ? ", " : "") + std::string("{ id: ") + std::to_string(i) + ", v: " + v[i] + ", w: " + w[i] + " }";
        }
        ASSERT_EQ(s.value(text + "] RETURN NONE"), "[]");
      }
      ASSERT_EQ(s.value("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN"), "NONE");
      const std::string before = results(s.call("run_query", ask));
      ASSERT_NE(before.find("Ok(Array(Array([Thing("), std::string::npos) << before;
      // The reader asks until the redefinition has answered, its first
      // answers before the redefinition is sent.
      std::atomic<bool> done{false};
      std::atomic<int> answers{0};
      std::mutex mu;
      std::set<std::string> seen;
      std::thread reader([&] {
        while (!done.load()) {
          const std::string got = results(s.call("run_query", ask));
          ++answers;
          std::lock_guard l(mu);
          seen.insert(got);
        }
      });
      while (answers.load() < 5) std::this_thread::yield();
      const int sent = answers.load();
      const std::string redefined =
          s.call("run_query", run_query_args("BEGIN; REMOVE INDEX i ON t; " + std::string(c.definition) + "; COMMIT"));
      const int beside = answers.load() - sent;
      done = true;
      reader.join();
      EXPECT_EQ(redefined.find("Err("), std::string::npos) << redefined.substr(0, 400);
      // Each answer is the old index's, or, asked once the redefinition
      // committed, the new definition's.
      const std::string after = results(s.call("run_query", ask));
      for (const std::string& got : seen) EXPECT_TRUE(got == before || got == after) << got.substr(0, 300);
      const std::vector<std::string>& own = std::string(c.field) == "w" ? w : v;
      const auto now = found_and_reached(s, c.field, own);
      s.close();
      s.open();
      const auto restarted = found_and_reached(s, c.field, own);
      EXPECT_EQ(now, std::make_pair(records, records));
      EXPECT_EQ(restarted, std::make_pair(records, records)) << "after a restart";
      std::printf("%s, round %d: %d answers beside the redefinition; found %d, reached %d of %d; after a restart %d, %d\n",
                  c.definition, round, beside, now.first, now.second, records, restarted.first, restarted.second);
    }
  }
}

}  // namespace
}  // namespace app::hnsw_redefine_test
