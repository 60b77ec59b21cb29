// The ranked full-text SELECT (ORDER BY over scores, LIMIT) against the
// full pass over the same rows: a condition the ranking cannot leave out
// sends the second query through every record's pipeline. Both must give
// the same rows, the same scores to the bit and the same order of ties.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/ds/ds_test_env.h"

namespace engine::ds {
namespace {

using fixture::Engine;

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "omega", "sigma", "kappa", "theta"};

std::string words(std::mt19937& rng, int lo, int hi) {
  std::string out;
  const int n = std::uniform_int_distribution<int>(lo, hi)(rng);
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += kWords[std::uniform_int_distribution<int>(0, 7)(rng)];
  }
  return out;
}

// Records with titles and contents of a few words, some with one of the
// two only, one removed and one rewritten after indexing.
void fill(Engine& e) {
  ASSERT_EQ(e.run("DEFINE ANALYZER simple TOKENIZERS blank FILTERS lowercase;"
                  "DEFINE INDEX c ON d FIELDS content SEARCH ANALYZER simple BM25 HIGHLIGHTS;"
                  "DEFINE INDEX t ON d FIELDS title SEARCH ANALYZER simple BM25 HIGHLIGHTS")
                .size(),
            3u);
  std::mt19937 rng(7);
  std::string q = "BEGIN;";
  for (int i = 0; i < 240; ++i) {
    const int shape = i % 17;
    q += "CREATE d:" + std::to_string(i) + " SET ";
    if (shape == 3) q += "content = '" + words(rng, 1, 12) + "'";
    else if (shape == 5) q += "title = '" + words(rng, 1, 4) + "'";
    else q += "title = '" + words(rng, 1, 4) + "', content = '" + words(rng, 1, 12) + "'";
    q += ";";
  }
  q += "COMMIT;DELETE d:10;UPDATE d:20 SET content = 'alpha alpha beta', title = 'omega'";
  for (const std::string& line : e.run(q)) ASSERT_EQ(line.rfind("error", 0), std::string::npos) << line;
}

TEST(RankedSearch, GivesTheFullPassRows) {
  Engine e;
  fill(e);
  // Each SELECT, then the same with a condition that keeps every row but
  // is not one the ranking may leave unchecked.
  const char* const selects[] = {
      "SELECT search::score(0) + search::score(1) AS s, search::highlight('<', '>', 1) AS title, id FROM d "
      "WHERE content @0@ $q OR title @1@ $q {} ORDER BY s DESC LIMIT 20",
      "SELECT search::score(1) * 2 - search::score(0) AS s, id FROM d WHERE title @1@ $q OR content @0@ $q {} "
      "ORDER BY s LIMIT 15 START 3",
      "SELECT -search::score(0) / 3 AS s, id FROM d WHERE content @0@ $q {} ORDER BY s LIMIT 12",
      "SELECT search::score(0) AS a, search::score(1) AS b, id FROM d WHERE content @0@ $q OR title @1@ $q {} "
      "ORDER BY b DESC, a LIMIT 25",
  };
  const char* const texts[] = {"alpha", "beta gamma", "alpha alpha", "omega delta", "kappa", "zzz", "", "theta sigma"};
  int compared = 0;
  for (const char* select : selects) {
    const std::string s(select);
    const std::size_t at = s.find("{}");
    const std::string ranked = s.substr(0, at) + s.substr(at + 2);
    const std::size_t where = s.find("WHERE ") + 6;
    const std::string full = s.substr(0, where) + "(" + s.substr(where, at - where) + ") AND string::len('x') = 1" +
                             s.substr(at + 2);
    for (const char* text : texts) {
      ctx::Variables vars;
      vars.insert_or_assign("q", sql::Value(std::string_view(text)));
      const auto a = e.run(ranked, nullptr, &vars);
      const auto b = e.run(full, nullptr, &vars);
      ASSERT_EQ(a.size(), 1u);
      EXPECT_EQ(a, b) << ranked << " with " << text;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 32);
}

// NONE for an unused reference: the addition fails, as it fails on the
// full pass (which may meet another record first).
TEST(RankedSearch, FailsWhereAScoreIsNone) {
  Engine e;
  fill(e);
  ctx::Variables vars;
  vars.insert_or_assign("q", sql::Value(std::string_view("alpha")));
  const auto a = e.run("SELECT search::score(0) + search::score(2) AS s, id FROM d WHERE content @0@ $q OR title @1@ $q "
                       "ORDER BY s DESC LIMIT 5",
                       nullptr, &vars);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].rfind("error: Cannot perform addition with '", 0), 0u) << a[0];
  EXPECT_NE(a[0].find("' and 'NONE'"), std::string::npos) << a[0];
}

}  // namespace
}  // namespace engine::ds
