// A read through indexes returns what a table scan returns: random
// conditions over indexed fields holding values of every kind whose keys
// do not keep value order, each run as planned, WITH NOINDEX and PARALLEL.
#include <algorithm>
#include <random>

#include "engine/idx/planner/planner_test_env.h"

namespace engine::idx::planner {
namespace {

using testing::PlannerEnv;

// Values whose keys lie apart or out of value order: numbers of the three
// kinds and several scales, date-times with and without fractions and
// with signed years, strings that sort unlike numbers, NONE and NULL.
const std::vector<std::string> kValues = {
    "0",         "1",         "3",        "5",         "9",          "10",       "-2",
    "0f",        "-0.0f",     "1.5f",     "2.5f",      "5f",         "9.75f",    "-3.5f",
    "5dec",      "5.00dec",   "1.5dec",   "10dec",     "9dec",       "-1.5dec",  "0.10dec",
    "'a'",       "'b'",       "'10'",     "'9'",       "''",         "true",     "false",
    "d'2020-01-01T00:00:00Z'", "d'2020-01-01T00:00:00.5Z'", "d'-0001-01-01T00:00:00Z'",
    "d'9999-12-31T23:59:59Z'", "d'2019-12-31T23:59:59.999Z'", "1h", "2d", "NULL", "NONE"};

const std::vector<std::string> kNames = {"'x'", "'y'", "'z'", "5", "1.5f", "NONE"};

class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  const std::string& value() { return kValues[below(kValues.size())]; }
  template <class T>
  void shuffle(std::vector<T>& v) {
    std::shuffle(v.begin(), v.end(), rng_);
  }

  // Without repeats: a record holding one value twice cannot be indexed.
  std::string array() {
    std::vector<std::string> items;
    const std::size_t n = below(4);
    while (items.size() < n) {
      const std::string& v = value();
      if (std::find(items.begin(), items.end(), v) == items.end()) items.push_back(v);
    }
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i];
    return s + "]";
  }

  std::string comparison(const std::string& field) {
    static const char* ops[] = {"=", "==", "<", "<=", ">", ">="};
    switch (below(9)) {
      case 0:
        return field + " > " + value() + " AND " + field + " < " + value();
      case 1:
        return field + " >= " + value() + " AND " + field + " <= " + value();
      case 2:
        return field + " INSIDE " + array();
      case 3:
        return value() + " " + ops[below(6)] + " " + field;
      default:
        return field + " " + ops[below(6)] + " " + value();
    }
  }

  std::string condition(int depth = 0) {
    static const char* fields[] = {"a", "u", "c", "a", "u", "c"};
    const std::size_t pick = below(10);
    if (depth < 2 && pick < 2) return "(" + condition(depth + 1) + ") AND (" + condition(depth + 1) + ")";
    if (depth < 2 && pick < 4) return "(" + condition(depth + 1) + ") OR (" + condition(depth + 1) + ")";
    if (pick == 4) return "tags CONTAINS " + value();
    if (pick == 5) return "tags CONTAINSANY " + array();
    if (pick == 6) return "link.name " + std::string(below(2) ? "= " : "> ") + kNames[below(kNames.size())];
    return comparison(fields[below(6)]);
  }

 private:
  std::mt19937 rng_;
};

std::string sorted_ids(const Result<sql::Value>& r) {
  if (!r) return "error: " + r.error().message();
  if (!r->is_array()) return "not rows: " + r->to_string();
  std::vector<std::string> ids;
  for (const sql::Value& v : r->as_array()) ids.push_back(v.to_string());
  std::sort(ids.begin(), ids.end());
  std::string s;
  for (const std::string& i : ids) s += i + " ";
  return s;
}

TEST(IndexRead, EqualsTableScan) {
  PlannerEnv env(
      "DEFINE INDEX ia ON t FIELDS a; DEFINE INDEX iu ON t FIELDS u UNIQUE; DEFINE INDEX icd ON t FIELDS c, d;"
      "DEFINE FIELD tags ON t TYPE array; DEFINE INDEX itags ON t FIELDS tags;"
      "DEFINE FIELD link ON t TYPE option<record<r>>;"
      "DEFINE INDEX ilink ON t FIELDS link; DEFINE INDEX iname ON r FIELDS name;");
  Gen g(20261216);
  std::string setup;
  for (std::size_t i = 0; i < kNames.size(); ++i)
    setup += "CREATE r:" + std::to_string(i) + " SET name = " + kNames[i] + ";";
  std::vector<std::string> unique = kValues;
  g.shuffle(unique);
  for (int i = 0; i < 60; ++i) {
    std::string rec = "CREATE t:" + std::to_string(i) + " SET a = " + g.value() + ", c = " + g.value() +
                      ", d = " + g.value() + ", tags = " + g.array();
    // Unique values once each; NONE and NULL as often as they come.
    const std::string& u = static_cast<std::size_t>(i) < unique.size() ? unique[i] : "NULL";
    rec += ", u = " + u;
    if (g.below(3) > 0) rec += ", link = r:" + std::to_string(g.below(kNames.size()));
    setup += rec + ";";
  }
  // Arrays in an indexed field are indexed element by element.
  setup += "CREATE t:array SET a = [5, 'a'], c = [], tags = [];";
  env.run(setup);
  int through_index = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string cond = g.condition();
    auto plan = env.query("SELECT VALUE id FROM t WHERE " + cond + " EXPLAIN");
    ASSERT_TRUE(plan) << cond;
    if (plan->to_string().find("Iterate Index") != std::string::npos) ++through_index;
    const std::string planned = sorted_ids(env.query("SELECT VALUE id FROM t WHERE " + cond));
    const std::string scanned = sorted_ids(env.query("SELECT VALUE id FROM t WITH NOINDEX WHERE " + cond));
    const std::string parallel = sorted_ids(env.query("SELECT VALUE id FROM t WHERE " + cond + " PARALLEL"));
    ASSERT_EQ(scanned.rfind("error", 0), std::string::npos) << cond << ": " << scanned;
    ASSERT_EQ(planned, scanned) << cond;
    ASSERT_EQ(parallel, scanned) << cond;
  }
  // The comparison means something only when most reads use indexes.
  EXPECT_GT(through_index, 200);
}

}  // namespace
}  // namespace engine::idx::planner
