// From WHERE text to the index options of the condition tree, over a real
// catalogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/idx/planner/planner_test_env.h"

namespace engine::idx::planner {
namespace {

using testing::PlannerEnv;
using Lines = std::vector<std::string>;

// One query with the text of the options its tree must hold. A line reads as expression, colon,
// index, operator and value, with ` right` at the end when the field was the right operand: `18 <
// age` is listed as `ix_age > 18 right`, the operator turned round so that the field comes first.
// An empty list means that planning succeeds without any option.
struct OptionCase {
  std::string query;
  Lines options;  // every option made, in order
};

// The cases share one environment, so they see the same definitions and parameters. A failed
// ASSERT returns from this helper only: the rest of its cases are skipped, while the calling test
// goes on to its next statement.
void check_options(PlannerEnv& env, const std::vector<OptionCase>& cases) {
  for (const OptionCase& c : cases) {
    auto p = env.plan(c.query);
    ASSERT_TRUE(p.tree) << c.query << ": " << p.tree.error().message();
    // The whole list is compared, so a surplus option or a changed order fails as well as a
    // missing one.
    EXPECT_EQ(testing::options_text(*p.tree), c.options) << c.query;
  }
}

// The rows with an empty list matter as much as the others: an option may be made only where the
// index entries find every record the comparison holds for, since the condition can drop records
// afterwards but cannot bring back missed ones.
TEST(IndexMatching, OperatorsOnPlainIndexes) {
  // The indexes exist before the record is created, so both are given its values: `ix_tags` an
  // array, `ix_c` a text. That difference is what lets `tags CONTAINS 'x'` become an equality
  // while `c CONTAINS 'x'` gets no option.
  PlannerEnv env(
      "DEFINE INDEX ab ON t FIELDS a, b; DEFINE INDEX ix_age ON t FIELDS age;"
      "DEFINE FIELD tags ON t TYPE array<string>; DEFINE INDEX ix_tags ON t FIELDS tags; DEFINE INDEX ix_c ON t FIELDS c;"
      "CREATE t:1 SET tags = ['x'], c = 'a text';");
  // The bound text is read as a value: `$p` comes out as the number 7 in `ab = 7`, not as the text
  // '7', and `$o.n` reaches into an object to give 3.
  env.bind("p", "7");
  env.bind("o", "{ n: 3 }");
  check_options(env, {
                         {"SELECT * FROM t WHERE a = 1", {"a = 1: ab = 1"}},
                         // Only a first column answers.
                         {"SELECT * FROM t WHERE b = 2", {}},
                         {"SELECT * FROM t WHERE a == 1", {"a == 1: ab == 1"}},
                         {"SELECT * FROM t WHERE age > 18", {"age > 18: ix_age > 18"}},
                         {"SELECT * FROM t WHERE 18 < age", {"18 < age: ix_age > 18 right"}},
                         {"SELECT * FROM t WHERE 18 >= age", {"18 >= age: ix_age <= 18 right"}},
                         {"SELECT * FROM t WHERE tags CONTAINS 'x'", {"tags CONTAINS 'x': ix_tags = 'x'"}},
                         {"SELECT * FROM t WHERE 'x' INSIDE tags", {"'x' INSIDE tags: ix_tags = 'x' right"}},
                         {"SELECT * FROM t WHERE tags CONTAINSANY ['x', 'y']",
                          {"tags CONTAINSANY ['x', 'y']: ix_tags union ['x', 'y']"}},
                         {"SELECT * FROM t WHERE tags INSIDE ['x', 'y']", {"tags INSIDE ['x', 'y']: ix_tags union ['x', 'y']"}},
                         {"SELECT * FROM t WHERE tags CONTAINSANY 'x'", {}},
                         {"SELECT * FROM t WHERE 'x' CONTAINS tags", {}},
                         // A field whose index was given a text holds its parts,
                         // which no equality finds; a regular expression equals
                         // every text it matches; CONTAINSALL of nothing holds
                         // everywhere.
                         {"SELECT * FROM t WHERE c CONTAINS 'x'", {}},
                         {"SELECT * FROM t WHERE 'x' INSIDE c", {}},
                         {"SELECT * FROM t WHERE tags CONTAINS /x/", {}},
                         {"SELECT * FROM t WHERE tags CONTAINSANY ['x', /y/]", {}},
                         {"SELECT * FROM t WHERE tags CONTAINSALL []", {}},
                         {"SELECT * FROM t WHERE c INSIDE [/y/]", {}},
                         {"SELECT * FROM t WHERE c CONTAINSANY ['x']", {"c CONTAINSANY ['x']: ix_c union ['x']"}},
                         {"SELECT * FROM t WHERE a != 1", {}},
                         {"SELECT * FROM t WHERE a ~ 'x'", {}},
                         {"SELECT * FROM t WHERE a NOTINSIDE [1]", {}},
                         {"SELECT * FROM t WHERE a = c", {}},
                         // Parameters, constants and built-ins over them are computed.
                         {"SELECT * FROM t WHERE a = $p", {"a = $p: ab = 7"}},
                         {"SELECT * FROM t WHERE a = $o.n", {"a = $o.n: ab = 3"}},
                         {"SELECT * FROM t WHERE a = math::max([$p, 9])", {"a = math::max([$p, 9]): ab = 9"}},
                         {"SELECT * FROM t WHERE a = [1, $p]", {"a = [1, $p]: ab = [1, 7]"}},
                         // Anything that reads the record is left to every record.
                         {"SELECT * FROM t WHERE a = type::is::none(c)", {}},
                         {"SELECT * FROM t WHERE a = fn::f()", {}},
                         {"SELECT * FROM t WHERE a = [c]", {}},
                         {"SELECT * FROM t WHERE a = $o[c]", {}},
                     });
}

// The operand that reads the record is no leaf with a reason: the plan is
// the scan any uncovered condition gives.
TEST(IndexMatching, RecordReadsAreNeitherComputedNorUnsupported) {
  // `a` has an index and `fn::f` exists, so neither a missing index nor an unknown function
  // explains the absent option. What rules it out is the right operand, which is not computed
  // while planning, even though this function's body needs no record.
  PlannerEnv env("DEFINE INDEX ix_a ON t FIELDS a; DEFINE FUNCTION fn::f() { RETURN 1; };");
  for (const char* q : {"SELECT * FROM t WHERE a = type::is::none(b)", "SELECT * FROM t WHERE a = fn::f()"}) {
    auto p = env.plan(q);
    // An Unsupported operand would add its reason to the text of the scan, so the bare word is
    // part of the check.
    EXPECT_EQ(p.plan_text(), "scan") << q;
    ASSERT_TRUE(p.tree) << q;
    const auto& e = std::get<ConditionNode::Expression>(p.tree->root->v);
    // Computable, not Computed: no value was worked out for the operand.
    EXPECT_TRUE(std::holds_alternative<ConditionNode::Computable>(e.right->v)) << q;
    EXPECT_FALSE(e.option) << q;
  }
}

// Resolving a path and making an option are separate steps. `b` is known to be a column of `ab`,
// yet the comparison gets nothing from it, because the keys of `ab` are led by `a`.
TEST(IndexMatching, SecondColumnStillResolvesToItsIndex) {
  PlannerEnv env("DEFINE INDEX ab ON t FIELDS a, b");
  auto p = env.plan("SELECT * FROM t WHERE b = 2");
  ASSERT_TRUE(p.tree);
  const auto& e = std::get<ConditionNode::Expression>(p.tree->root->v);
  const auto& f = std::get<ConditionNode::IndexedField>(e.left->v);
  // Each pair is a position in `index_definitions` and a column counted from zero: index 0, column
  // 1.
  EXPECT_EQ(f.refs, (IndexRefs{{0, 1}}));
  // The definition is listed as soon as a path resolves to it, even if no option then points to
  // it.
  ASSERT_EQ(p.tree->index_definitions.size(), 1u);
  EXPECT_EQ(p.tree->index_definitions[0]->name, "ab");
  EXPECT_FALSE(e.option);
}

// Several indexes can list the same path, and the operator decides which of them can answer: `@@`
// goes to `title_ft` and `=` to `title_ix`. Where two could answer, as for `email`, the one the
// catalogue lists first is taken. Paths match by their parts, not their spelling: `tags.*.name` is
// `tags[*].name`, but `tags.name` is another path.
TEST(IndexMatching, CatalogueOrderAndIndexKinds) {
  // Defined unique first; the catalogue lists the plain one first.
  PlannerEnv env(
      "DEFINE INDEX email_uniq ON u FIELDS email UNIQUE; DEFINE INDEX email_plain ON u FIELDS email;"
      "DEFINE ANALYZER simple TOKENIZERS blank; DEFINE INDEX title_ft ON u FIELDS title SEARCH ANALYZER simple;"
      "DEFINE INDEX title_ix ON u FIELDS title; DEFINE INDEX tags_name ON u FIELDS tags[*].name;");
  // The same number serves two rows: the equality keeps it as 7, while the MATCHES operator turns
  // it into the query text '7'.
  env.bind("p", "7");
  check_options(env, {
                         {"SELECT * FROM u WHERE email = $p", {"email = $p: email_plain = 7"}},
                         {"SELECT * FROM u WHERE title @@ 'x'", {"title @@ 'x': title_ft @@ 'x'"}},
                         {"SELECT * FROM u WHERE $p @1@ title", {"$p @1@ title: title_ft @1@ '7' right"}},
                         {"SELECT * FROM u WHERE title = 'x'", {"title = 'x': title_ix = 'x'"}},
                         {"SELECT * FROM u WHERE tags.*.name = 'x'", {"tags[*].name = 'x': tags_name = 'x'"}},
                         {"SELECT * FROM u WHERE tags.name = 'x'", {}},
                     });
}

// Table `v` has an M-tree index, `w` an HNSW index and `x` none, so each form of the operator
// meets an index that answers it and one that does not.
TEST(IndexMatching, NearestNeighbours) {
  PlannerEnv env(
      "DEFINE INDEX mt ON v FIELDS embedding MTREE DIMENSION 2;"
      "DEFINE INDEX hn ON w FIELDS embedding HNSW DIMENSION 2;");
  // In `<|3,40|>` the numbers are k and ef, which only the HNSW index takes; over the M-tree the
  // row has no option but is no error. A named distance asks for brute force, so it gets no option
  // even where an index exists.
  check_options(env, {
                         {"SELECT * FROM v WHERE embedding <|3|> [1, 2]", {"embedding <|3|> [1, 2]: mt knn 3 [1, 2]"}},
                         {"SELECT * FROM v WHERE [1, 2] <|3|> embedding", {"[1, 2] <|3|> embedding: mt knn 3 [1, 2] right"}},
                         {"SELECT * FROM v WHERE embedding <|3,40|> [1, 2]", {}},
                         {"SELECT * FROM w WHERE embedding <|3,40|> [1, 2]", {"embedding <|3,40|> [1, 2]: hn ann 3,40 [1, 2]"}},
                         {"SELECT * FROM v WHERE embedding <|3,EUCLIDEAN|> [1, 2]", {}},
                     });
  // `knn` counts the nearest-neighbour comparisons however they are answered, `brute_force` those
  // among them compared record by record. A brute-force comparison is therefore counted in both.
  struct Case {
    std::string query;
    std::size_t knn;
    std::size_t brute_force;
  };
  // The last row has the vector on the left: the path and the vector must be told apart by kind,
  // not by side.
  for (const Case& c : std::vector<Case>{
           {"SELECT * FROM v WHERE embedding <|3|> [1, 2]", 1, 0},
           {"SELECT * FROM v WHERE embedding <|3,EUCLIDEAN|> [1, 2]", 1, 1},
           {"SELECT * FROM x WHERE [1, 2] <|3,EUCLIDEAN|> embedding", 1, 1},
       }) {
    auto p = env.plan(c.query);
    ASSERT_TRUE(p.tree) << c.query;
    EXPECT_EQ(p.tree->knn_expressions.size(), c.knn) << c.query;
    EXPECT_EQ(p.tree->knn_brute_force_expressions.size(), c.brute_force) << c.query;
    // This loop has no turn for the indexed query; the count checked above shows that it has one
    // for the other two.
    for (const auto& [e, params] : p.tree->knn_brute_force_expressions) {
      EXPECT_EQ(params.k, 3u);
      EXPECT_EQ(sql::Value(params.idiom).to_string(), "embedding");
      EXPECT_EQ(params.vector->size(), 2u);
    }
  }
  // An operand that is no vector ends the build with an error and does not fall back to a scan.
  // `5` and `'a'` fail as a whole, being no arrays, while `[1, true]` fails at its second element,
  // whose conversion error is put inside the outer message.
  for (auto [query, message] : {
           std::pair{"SELECT * FROM v WHERE embedding <|3|> 5", "The value cannot be converted to a vector: 5"},
           std::pair{"SELECT * FROM v WHERE embedding <|3|> [1, true]",
                     "The value cannot be converted to a vector: Cannot convert from 'true' to 'Number'"},
           std::pair{"SELECT * FROM x WHERE embedding <|3,EUCLIDEAN|> 'a'",
                     "The value cannot be converted to a vector: 'a'"},
           // Only an M-tree index answers <|k|>: over HNSW it would match nothing.
           std::pair{"SELECT * FROM w WHERE embedding <|3|> [1, 2]",
                     "Feature not yet implemented: a nearest-neighbour condition 'embedding <|3|> [1, 2]' that no "
                     "M-tree index serves: use <|k,ef|> over an HNSW index, or <|k,DISTANCE|> without an index"},
       }) {
    auto p = env.plan(query);
    // Ends the test before an error is read from a build that succeeded.
    ASSERT_FALSE(p.tree) << query;
    EXPECT_EQ(p.tree.error().message(), message);
  }
}

// `author.name` steps from a record into the table its link names. The index on `name` there finds
// the linked records, and an index on the local `author` then finds the records pointing to them.
// `post` has both, `note` lacks the local index, and `memo` may also link to `team`, which has no
// index on `name`.
TEST(IndexMatching, RecordLinksJoinThroughTheLinkedTable) {
  PlannerEnv env(
      "DEFINE FIELD author ON post TYPE record<user>; DEFINE INDEX post_author ON post FIELDS author;"
      "DEFINE INDEX user_name ON user FIELDS name UNIQUE;"
      "DEFINE FIELD author ON note TYPE record<user>;"
      "DEFINE FIELD author ON memo TYPE record<user | team>; DEFINE INDEX memo_author ON memo FIELDS author;");
  check_options(env, {
                         {"SELECT * FROM post WHERE author.name = 'x'", {"author.name = 'x': user_name = 'x'"}},
                         // The remote option stays listed without a local index.
                         {"SELECT * FROM note WHERE author.name = 'x'", {"author.name = 'x': user_name = 'x'"}},
                         // Each linked table must answer.
                         {"SELECT * FROM memo WHERE author.name = 'x'", {"author.name = 'x': user_name = 'x'"}},
                         {"SELECT * FROM note WHERE author = user:1", {}},
                     });
  // The three queries list the same option above, so only the plan shows whether the join is used.
  // For `memo`, a join through `user` alone would miss records whose author is a team.
  for (auto [query, plan] : {
           std::pair{"SELECT * FROM post WHERE author.name = 'x'", "index post_author join[user_name = 'x']"},
           std::pair{"SELECT * FROM note WHERE author.name = 'x'", "scan"},
           std::pair{"SELECT * FROM memo WHERE author.name = 'x'", "scan"},
       }) {
    EXPECT_EQ(env.plan(query).plan_text(), plan) << query;
  }
  auto p = env.plan("SELECT * FROM note WHERE author = user:1");
  ASSERT_TRUE(p.tree);
  const auto& e = std::get<ConditionNode::Expression>(p.tree->root->v);
  // Without a further step into the linked record, the index on `user` has no part in it: `author`
  // itself is a field of `note` that no index lists.
  EXPECT_TRUE(std::holds_alternative<ConditionNode::NonIndexedField>(e.left->v));
}

TEST(ConditionTree, GroupsLeavesAndMemo) {
  PlannerEnv env("DEFINE INDEX ix_a ON t FIELDS a; DEFINE INDEX ix_b ON t FIELDS b; DEFINE INDEX ix_c ON t FIELDS c;");
  {
    // The whole condition is group 0 and the parentheses open group 1. The OR clears the flag of
    // its own group and that of the whole tree, while group 0, joined by AND, keeps its flag.
    auto p = env.plan("SELECT * FROM t WHERE (a = 1 OR b = 2) AND c = 3");
    ASSERT_TRUE(p.tree);
    EXPECT_FALSE(p.tree->all_and);
    EXPECT_EQ(p.tree->all_and_groups, (std::map<GroupReference, bool>{{0, true}, {1, false}}));
    EXPECT_TRUE(p.tree->all_expressions_with_index);
  }
  {
    // The repeat comes from the memo: the same node, no second option.
    auto p = env.plan("SELECT * FROM t WHERE a = 1 AND a = 1");
    ASSERT_TRUE(p.tree);
    const auto& e = std::get<ConditionNode::Expression>(p.tree->root->v);
    // Compares the pointers, so two equal but separately made nodes would fail here.
    EXPECT_EQ(e.left, e.right);
    EXPECT_EQ(p.tree->index_options.size(), 1u);
    EXPECT_TRUE(p.tree->all_and);
    // Two leaves, both covered: the repeat counted none.
    EXPECT_TRUE(p.tree->all_expressions_with_index);
  }
  {
    // Repeated in another group, it is made again there: its range is that
    // group's, not the first one's.
    auto p = env.plan("SELECT * FROM t WHERE (a > 1 AND a < 0) OR a > 1");
    ASSERT_TRUE(p.tree);
    const auto& root = std::get<ConditionNode::Expression>(p.tree->root->v);
    const auto& right = std::get<ConditionNode::Expression>(root.right->v);
    // Parentheses add no node of their own: the left child of the OR is the AND itself, and only
    // its group number tells that it was enclosed.
    const auto& inner = std::get<ConditionNode::Expression>(root.left->v);
    const auto& first = std::get<ConditionNode::Expression>(inner.left->v);
    EXPECT_EQ(first.group, 1);
    EXPECT_EQ(right.group, 0);
    EXPECT_NE(inner.left, root.right);
    // `a > 1` and `a < 0` in group 1, then `a > 1` again in group 0. Sharing the node across
    // groups would leave two.
    EXPECT_EQ(p.tree->index_options.size(), 3u);
    EXPECT_TRUE(p.tree->all_expressions_with_index);
  }
  struct Case {
    std::string query;
    bool all_and;
    bool all_with_index;
  };
  // The second flag needs at least one leaf, so a statement without a condition does not have it.
  // `WITH INDEX ix_b` leaves `a = 1` uncovered although `ix_a` exists, and in the OR query `x = 2`
  // alone is enough to clear it.
  for (const Case& c : std::vector<Case>{
           {"SELECT * FROM t", true, false},
           {"SELECT * FROM t WHERE true", true, false},
           {"SELECT * FROM t WHERE 1 = 1", true, false},
           {"SELECT * FROM t WHERE a = 1", true, true},
           {"SELECT * FROM t WITH INDEX ix_b WHERE a = 1", true, false},
           {"SELECT * FROM t WHERE a = 1 OR x = 2", false, false},
           {"SELECT * FROM t WHERE -a", true, false},
       }) {
    auto p = env.plan(c.query);
    ASSERT_TRUE(p.tree) << c.query;
    EXPECT_EQ(p.tree->all_and, c.all_and) << c.query;
    EXPECT_EQ(p.tree->all_expressions_with_index, c.all_with_index) << c.query;
  }
  auto p = env.plan("SELECT * FROM t WHERE true");
  ASSERT_TRUE(p.tree);
  EXPECT_TRUE(std::holds_alternative<ConditionNode::Computable>(p.tree->root->v));
  // A failing array element ends the build.
  auto bad = env.plan("SELECT * FROM t WHERE a = [1, string::len()]");
  ASSERT_FALSE(bad.tree);
  // The literal is exactly the first 30 characters, cut inside a word; its length and the number
  // must change together.
  EXPECT_EQ(bad.tree.error().message().substr(0, 30), "Incorrect arguments for functi");
}

// References are given per path, not per index: `ix_a2` is met once for `a` and once for `b`, and
// so has two of them. The clause must allow both, or one of the two paths would lose an index that
// was named.
TEST(ConditionTree, WithIndexKeepsTheReferencesOfNamedIndexes) {
  PlannerEnv env("DEFINE INDEX ix_a ON t FIELDS a; DEFINE INDEX ix_a2 ON t FIELDS a, b; DEFINE INDEX ix_b ON t FIELDS b;");
  auto p = env.plan("SELECT * FROM t WITH INDEX ix_a, ix_a2 WHERE a = 1 AND b = 2");
  ASSERT_TRUE(p.tree);
  // a finds ix_a (0) and ix_a2 (1); b finds ix_a2 (2) and ix_b (3).
  EXPECT_EQ(p.tree->with_index_refs, (std::vector<IndexReference>{0, 1, 2}));
  // b = 2 is answered by ix_b, which the clause leaves out.
  EXPECT_EQ(p.plan_text(), "index ix_a = 1");
  // An option on an index left out is no option: only the ORDER one or a scan.
  EXPECT_EQ(env.plan("SELECT * FROM t WITH INDEX ix_a2 WHERE a = 1").plan_text(), "scan");
  // Of the two indexes listing `b`, only `ix_b` has it as first column, so only its keys run in
  // the order asked for.
  EXPECT_EQ(env.plan("SELECT * FROM t WITH INDEX ix_a2 WHERE a = 1 ORDER BY b").plan_text(),
            "index ix_b order (no expression)");
}

}  // namespace
}  // namespace engine::idx::planner
