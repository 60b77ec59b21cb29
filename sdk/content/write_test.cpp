/*
 * Checks the content trees that the writer makes from SQL queries and values. Parsed texts and
 * generated trees are each written twice and compared by rendered text, which shows that writing
 * is repeatable but not that the tree is right. The other tests cover that: they write small
 * inputs, walk down to one node by position or field name, and check its kind, name and data.
 */
#include <gtest/gtest.h>

#include "engine/sql/statement_gen_test_env.h"
#include "engine/syn/query.h"
#include "engine/syn/test_texts.h"
#include "engine/sql/statement/statement.h"
#include "sdk/content/value.h"

namespace sdk::content {
namespace {

namespace sql = engine::sql;

// Writes twice and compares the two trees by their full text.
void expect_stable(const sql::Query& q, const std::string& origin) {
  // Both settings are needed because they can give different trees: a uuid stamp is text under
  // true and bytes under false. A failed ASSERT leaves only this helper, so the caller goes on to
  // its next query.
  for (const bool human : {false, true}) {
    auto a = write(q, human);
    ASSERT_TRUE(a) << origin << "\n" << a.error().message();
    auto b = write(q, human);
    ASSERT_TRUE(b) << origin;
    ASSERT_EQ(render(*a, true), render(*b, true)) << origin;
  }
}

TEST(ContentWriteStatements, ParserTestTextsAndGeneratedTreesWriteTwiceToEqualTrees) {
  std::size_t parsed = 0;
  for (const auto& [file, t] : engine::syn::test_texts::parser_test_texts()) {
    auto q = engine::syn::parse(t);
    // A text that does not parse has no tree to write, so it is passed over and left out of the
    // count. The count keeps the loop from passing with nothing checked.
    if (!q) continue;
    ++parsed;
    expect_stable(*q, file + ": " + t);
  }
  EXPECT_GT(parsed, 500u) << "the parser's test texts are missing";
  // The fixed seed gives the same sequence of trees on each run, so the index in a failure text is
  // enough to find the tree again.
  sql::RoundtripGen g(20261216);
  for (int i = 0; i < 2000; ++i) {
    sql::Query q;
    for (std::size_t n = g.pick(3) + 1; n > 0; --n) q.statements.push_back(g.statement());
    expect_stable(q, "generated tree " + std::to_string(i));
  }
}

// The stamps leave their marker behind: bytes, or the text with the switch.
TEST(ContentWriteStatements, CacheStampsAreBareUuidsAndLiveIdsMarkedBytes) {
  // Bytes 0 to 15 are all different, so a swapped or lost byte shows in the expected text as well
  // as in the byte list.
  base::uuid::Bytes16 b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  sql::DefineTableStatement t;
  t.name = "t";
  t.cache_lives_ts = base::uuid::Uuid(b);
  // Returns a pointer into the tree it is given, or null when no field has the name; the tree must
  // outlive the pointer.
  auto find = [](const Content& c, std::string_view name) -> const Content* {
    for (const auto& [k, v] : c.fields)
      if (k == name) return &v;
    return nullptr;
  };
  for (const bool human : {false, true}) {
    auto w = write(t, human);
    ASSERT_TRUE(w);
    const Content* stamp = find(*w, "cache_lives_ts");
    ASSERT_NE(stamp, nullptr);
    if (human) {
      ASSERT_EQ(stamp->kind, Kind::String);
      EXPECT_EQ(stamp->text, "00010203-0405-0607-0809-0a0b0c0d0e0f");
    } else {
      ASSERT_EQ(stamp->kind, Kind::Bytes);
      EXPECT_EQ(stamp->byte_data, std::vector<std::uint8_t>(b.begin(), b.end()));
    }
  }

  auto q = engine::syn::parse("LIVE SELECT * FROM a");
  ASSERT_TRUE(q);
  auto w = write(*q, false);
  ASSERT_TRUE(w);
  // The path goes by position through the nodes that wrap the statement. The name check after it
  // stops the test if the nesting has changed, before fields are looked up in the wrong node.
  const Content& live = w->items[0].items[0].items[0].items[0];
  ASSERT_EQ(live.name, "LiveStatement");
  for (const char* f : {"id", "node"}) {
    const Content* id = find(live, f);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->name, kStructMarkers[kUuidM]);
    ASSERT_EQ(id->items.size(), 1u);
    EXPECT_EQ(id->items[0].byte_data.size(), 16u) << f;
  }
}

// The expected text has nothing between the variant and the byte list, so an extra newtype node
// around the bytes would fail here.
TEST(ContentWriteStatements, BytesAreTheBareNodeUnderTheirVariant) {
  auto w = serialize_content(sql::Value(sql::Bytes{{1, 2}}), false);
  ASSERT_TRUE(w);
  EXPECT_EQ(render(*w, true), std::string(kEnumMarkers[kValueM]) + "::Bytes#11(&[1, 2])");
}

// Assignments and VALUES pairs are plain tuple nodes, not structs: a struct
// node renders the same but is not what the readers take as a tuple.
TEST(ContentWriteStatements, AssignmentsAndValuesPairsAreTupleNodes) {
  auto q = engine::syn::parse("UPDATE a SET x = 1; INSERT INTO a (x) VALUES (1)");
  ASSERT_TRUE(q);
  for (const bool human : {false, true}) {
    auto w = write(*q, human);
    ASSERT_TRUE(w);
    // Steps from the statement's variant node to its payload and finds "data", taking the inner
    // node if the field is an Option. A missing field is recorded as a failure, and the payload is
    // returned so that the reference stays valid.
    auto data_of = [](const Content& stmt) -> const Content& {
      const Content& s = stmt.items[0];
      for (const auto& [k, v] : s.fields)
        if (k == "data") return v.kind == Kind::Option ? v.items[0] : v;
      ADD_FAILURE() << "no data field";
      return s;
    };
    const Content& statements = w->items[0].items[0];
    const Content& set = data_of(statements.items[0]).items[0];
    ASSERT_EQ(set.items.size(), 1u);
    EXPECT_EQ(set.items[0].kind, Kind::Tuple);
    EXPECT_EQ(set.items[0].items.size(), 3u);
    const Content& rows = data_of(statements.items[1]).items[0];
    ASSERT_EQ(rows.items.size(), 1u);
    // One level deeper than the assignments: the outer list holds rows and each row holds its
    // pairs, so VALUES (1) gives one row whose first item is the pair for x.
    EXPECT_EQ(rows.items[0].items[0].kind, Kind::Tuple);
  }
}

}  // namespace
}  // namespace sdk::content
