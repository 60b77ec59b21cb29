// From WHERE text to the plan of a table, over a real catalogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/idx/planner/planner_test_env.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::planner {
namespace {

using testing::PlannerEnv;

struct PlanCase {
  std::string query;
  std::string plan;
};

void check_plans(PlannerEnv& env, const std::vector<PlanCase>& cases) {
  for (const PlanCase& c : cases) EXPECT_EQ(env.plan(c.query).plan_text(), c.plan) << c.query;
}

TEST(PlanBuilder, ChoosesByTheRules) {
  PlannerEnv env(
      "DEFINE INDEX ix_a ON t FIELDS a; DEFINE INDEX ix_b ON t FIELDS b; DEFINE INDEX ix_c ON t FIELDS c;"
      "DEFINE ANALYZER simple TOKENIZERS blank; DEFINE INDEX ft ON t FIELDS body SEARCH ANALYZER simple;");
  check_plans(env, {
                       {"SELECT * FROM t WITH NOINDEX WHERE a = 1", "scan 'WITH NOINDEX'"},
                       {"SELECT count() FROM t WITH NOINDEX", "scan keys 'WITH NOINDEX'"},
                       {"SELECT * FROM t WHERE a = 1 AND b = { x: 1 }", "scan 'Unsupported value: { x: 1 }'"},
                       {"SELECT * FROM t WHERE a = 1 AND b = (SELECT * FROM u)",
                        "scan 'Unsupported subquery: (SELECT * FROM u)'"},
                       {"SELECT * FROM t WHERE a = 1 AND !b", "scan 'unary expressions not supported'"},
                       {"SELECT * FROM t", "scan"},
                       {"SELECT count() FROM t", "scan keys"},
                       {"SELECT * FROM t WHERE x = 1", "scan"},
                       // Under AND: a range first, else the option met last.
                       {"SELECT * FROM t WHERE a = 1 AND b = 2", "index ix_b = 2"},
                       {"SELECT * FROM t WHERE a = 1 AND c > 5", "range ix_c (5, ..)"},
                       {"SELECT * FROM t WHERE a > 3 AND a < 10", "range ix_a (3, 10)"},
                       {"SELECT * FROM t WHERE a >= 3 AND a <= 10", "range ix_a [3, 10]"},
                       // A bound only widens.
                       {"SELECT * FROM t WHERE a > 3 AND a > 5", "range ix_a (3, ..)"},
                       {"SELECT * FROM t WHERE a > 5 AND a >= 5", "range ix_a [5, ..)"},
                       {"SELECT * FROM t WHERE a < 5 AND a <= 5", "range ix_a (.., 5]"},
                       {"SELECT * FROM t WHERE a <= 5 AND a < 5", "range ix_a (.., 5]"},
                       {"SELECT * FROM t WHERE 5 < a", "range ix_a (5, ..)"},
                       // The first index met (the smallest reference) of the first group.
                       {"SELECT * FROM t WHERE c > 1 AND b > 2 AND a = 1", "range ix_c (1, ..)"},
                       {"SELECT * FROM t WHERE body @@ 'x' AND x = 1", "index ft @@ 'x'"},
                       // With OR only when every leaf is covered.
                       {"SELECT * FROM t WHERE a = 1 OR b = 2", "multi [ix_a = 1, ix_b = 2] []"},
                       {"SELECT * FROM t WHERE a > 3 OR a < 1", "multi [] [ix_a (3, ..), ix_a (.., 1)]"},
                       {"SELECT * FROM t WHERE (a > 3 AND a < 10) OR b = 1", "multi [ix_b = 1] [ix_a (3, 10)]"},
                       {"SELECT * FROM t WHERE b > 1 OR (c < 2 AND a < 2) OR a > 3",
                        "multi [] [ix_b (1, ..), ix_a (3, ..), ix_c (.., 2), ix_a (.., 2)]"},
                       {"SELECT * FROM t WHERE a = 1 OR x = 2", "scan"},
                       {"SELECT * FROM t WHERE a = 1 OR a = b", "scan"},
                       // An option inside another comparison answers nothing of the condition.
                       {"SELECT * FROM t WHERE (a = 1) = false", "scan"},
                       {"SELECT * FROM t WHERE (a = 1) = (b = 2) OR c = 3", "scan"},
                       {"SELECT * FROM t WHERE (a = 1) = false AND b = 2", "index ix_b = 2"},
                       // ORDER BY an index's first column, ascending, when nothing else serves.
                       {"SELECT * FROM t ORDER BY a", "index ix_a order (no expression)"},
                       {"SELECT * FROM t ORDER BY a DESC", "scan"},
                       {"SELECT * FROM t ORDER BY x, a", "scan"},
                       {"SELECT * FROM t WHERE x = 1 ORDER BY a", "index ix_a order (no expression)"},
                       {"SELECT * FROM t WHERE b = 1 ORDER BY a", "index ix_b = 1"},
                       {"SELECT * FROM t ORDER BY body", "scan"},
                   });
}

TEST(PlanBuilder, RangesHoldTheirComparisons) {
  PlannerEnv env("DEFINE INDEX ix_a ON t FIELDS a");
  auto p = env.plan("SELECT * FROM t WHERE a > 3 AND a < 10 AND a > 3");
  ASSERT_TRUE(p.plan) << p.plan_text();
  const auto& r = std::get<Plan::SingleRange>(p.plan->v).range;
  EXPECT_EQ(r.exprs.size(), 2u);
}

TEST(PlanBuilder, SnippetSearchScansWithItsFourMatches) {
  PlannerEnv env(
      "DEFINE TABLE snippets TYPE NORMAL SCHEMAFULL PERMISSIONS NONE;"
      "DEFINE FIELD content ON snippets TYPE string PERMISSIONS FULL;"
      "DEFINE FIELD created_at ON snippets TYPE datetime PERMISSIONS FULL;"
      "DEFINE FIELD language ON snippets TYPE record<languages> PERMISSIONS FULL;"
      "DEFINE FIELD tags ON snippets TYPE array<record<tags>> PERMISSIONS FULL;"
      "DEFINE FIELD OVERWRITE tags[*] ON snippets TYPE record<tags> PERMISSIONS FULL;"
      "DEFINE FIELD title ON snippets TYPE string PERMISSIONS FULL;"
      "DEFINE FIELD updated_at ON snippets TYPE datetime PERMISSIONS FULL;"
      "DEFINE ANALYZER snippet_analyzer TOKENIZERS blank, punct, camel FILTERS lowercase, edgengram(3, 10);"
      "DEFINE INDEX snippet_content_index ON snippets FIELDS content SEARCH ANALYZER snippet_analyzer BM25 HIGHLIGHTS;"
      "DEFINE INDEX snippet_language_index ON snippets FIELDS language SEARCH ANALYZER snippet_analyzer BM25 HIGHLIGHTS;"
      "DEFINE INDEX snippet_tags_index ON snippets FIELDS tags SEARCH ANALYZER snippet_analyzer BM25 HIGHLIGHTS;"
      "DEFINE INDEX snippet_tags_name_index ON snippets FIELDS tags[*].name SEARCH ANALYZER snippet_analyzer BM25 "
      "HIGHLIGHTS;"
      "DEFINE INDEX snippet_title_index ON snippets FIELDS title SEARCH ANALYZER snippet_analyzer BM25 HIGHLIGHTS;");
  const std::string where =
      "WHERE $q = '' OR (content @0@ $q OR title @1@ $q OR language @2@ $q OR tags.*.name @3@ $q OR "
      "string::similarity::jaro(title, $q) > 0.69 OR string::similarity::jaro(content, $q) > 0.69)";
  for (const char* q : {"'rust'", "''"}) {
    env.bind("q", q);
    auto p = env.plan("SELECT * FROM snippets " + where);
    EXPECT_EQ(p.plan_text(), "scan") << q;
    ASSERT_TRUE(p.tree);
    EXPECT_EQ(testing::options_text(*p.tree),
              (std::vector<std::string>{
                  "content @0@ $q: snippet_content_index @0@ " + std::string(q),
                  "title @1@ $q: snippet_title_index @1@ " + std::string(q),
                  "language @2@ $q: snippet_language_index @2@ " + std::string(q),
                  "tags[*].name @3@ $q: snippet_tags_name_index @3@ " + std::string(q),
              }))
        << q;
    EXPECT_EQ(p.tree->all_and_groups, (std::map<GroupReference, bool>{{0, false}, {1, false}}));
  }
}

TEST(PlanBuilder, KeysOnlyFollowsTheTablePermission) {
  PlannerEnv env(
      "DEFINE TABLE open PERMISSIONS FULL; DEFINE TABLE shut PERMISSIONS NONE;"
      "DEFINE TABLE some PERMISSIONS FOR select WHERE x = 1;");
  check_plans(env, {
                       {"SELECT count() FROM open", "scan keys"},
                       {"SELECT count() FROM missing", "scan keys"},
                       {"SELECT count() AS n FROM some", "scan keys"},
                       {"SELECT count() FROM some GROUP ALL", "scan keys"},
                       {"SELECT count(), x FROM open", "scan"},
                       {"SELECT count() FROM open WHERE x", "scan"},
                       {"SELECT count() AS x FROM open GROUP BY x", "scan"},
                       {"SELECT count() AS x FROM open ORDER BY x", "scan"},
                       {"SELECT count() FROM open ORDER BY RAND()", "scan keys"},
                   });
}

// A unique index defined before it kept entries for NONE and NULL alone has
// none for those records: reading it in order would drop them, so it is
// read so only once rebuilt.
TEST(PlanBuilder, UniqueIndexWithoutNullishEntriesIsNotReadForOrder) {
  PlannerEnv env(
      "DEFINE INDEX pu_email ON pu FIELDS email UNIQUE;"
      "CREATE pu:1 SET email = 'b'; CREATE pu:2; CREATE pu:3 SET email = NULL; CREATE pu:4 SET email = 'a';");
  const std::string ordered = "SELECT id, email FROM pu ORDER BY email";
  const std::string sorted =
      "[{ email: NONE, id: pu:2 }, { email: NULL, id: pu:3 }, { email: 'a', id: pu:4 }, { email: 'b', id: pu:1 }]";
  auto operation = [&] {
    auto e = env.query(ordered + " EXPLAIN");
    EXPECT_TRUE(e) << e.error().message();
    return e ? e->as_array().front().as_object().find("operation")->second.to_string() : std::string();
  };
  auto rows = [&] {
    auto r = env.query(ordered);
    return r ? r->to_string() : "error: " + r.error().message();
  };
  EXPECT_EQ(operation(), "'Iterate Index'");
  EXPECT_EQ(rows(), sorted);

  // As an index defined by an earlier version leaves it.
  auto tx = env.write();
  ASSERT_TRUE(tx->del(*key::index::keeps_nullish("test", "test", "pu", "pu_email")));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(operation(), "'Iterate Table'");
  EXPECT_EQ(rows(), sorted);

  env.run("REBUILD INDEX pu_email ON pu");
  EXPECT_EQ(operation(), "'Iterate Index'");
  EXPECT_EQ(rows(), sorted);
}

// An index defined by an earlier version keeps nothing of what it was
// given, so it may hold anything: a containment takes its equality only
// over a path through every element, whose value is always an array or
// NONE, and a write does not start what the index never kept. REBUILD
// INDEX starts it.
TEST(PlanBuilder, AnIndexThatKeptNothingOfWhatItWasGivenMayHoldAnything) {
  PlannerEnv env(
      "DEFINE INDEX pk_v ON pk FIELDS v; DEFINE INDEX pk_names ON pk FIELDS tags[*].name;"
      "CREATE pk:1 SET v = ['a', 'b'], tags = [{ name: 'x' }]; CREATE pk:2 SET v = ['c'], tags = [];");
  auto operation = [&](const std::string& q) {
    auto e = env.query(q + " EXPLAIN");
    EXPECT_TRUE(e) << e.error().message();
    return e ? e->as_array().front().as_object().find("operation")->second.to_string() : std::string();
  };
  auto rows = [&](const std::string& q) {
    auto r = env.query(q);
    return r ? r->to_string() : "error: " + r.error().message();
  };
  const std::string on_v = "SELECT VALUE id FROM pk WHERE v CONTAINS 'a'";
  const std::string on_names = "SELECT VALUE id FROM pk WHERE tags.*.name CONTAINS 'x'";
  EXPECT_EQ(operation(on_v), "'Iterate Index'");
  EXPECT_EQ(operation(on_names), "'Iterate Index'");

  auto tx = env.write();
  for (const char* ix : {"pk_v", "pk_names"}) ASSERT_TRUE(tx->del(*key::index::given_kinds("test", "test", "pk", ix)));
  ASSERT_TRUE(tx->commit());
  env.run("CREATE pk:3 SET v = ['a'], tags = [{ name: 'x' }]");
  EXPECT_EQ(operation(on_v), "'Iterate Table'");
  EXPECT_EQ(rows(on_v), "[pk:1, pk:3]");
  EXPECT_EQ(operation(on_names), "'Iterate Index'");
  EXPECT_EQ(rows(on_names), "[pk:1, pk:3]");
  EXPECT_EQ(rows("SELECT VALUE id FROM pk WHERE v > 'a' ORDER BY id"), "[pk:1, pk:2, pk:3]");

  env.run("REBUILD INDEX pk_v ON pk");
  EXPECT_EQ(operation(on_v), "'Iterate Index'");
  EXPECT_EQ(rows(on_v), "[pk:1, pk:3]");
}

}  // namespace
}  // namespace engine::idx::planner
