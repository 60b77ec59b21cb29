#include <gtest/gtest.h>

#include "base/describe_debug.h"
#include "engine/ds/ds_test_env.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/statement_gen_test_env.h"
#include "engine/sql/statement_ops.h"
#include "engine/syn/query.h"
#include "engine/syn/test_texts.h"
#include "sdk/client.h"
#include "sdk/content/read_back_test_env.h"
#include "sdk/content/value.h"
#include "sdk/sdk_test_env.h"

namespace sdk::content {
namespace {

namespace sql = engine::sql;

void expect_read_back(const sql::Query& q, const std::string& origin) {
  for (const bool human : {false, true}) {
    auto w = write(q, human);
    ASSERT_TRUE(w) << origin;
    auto back = read<sql::Query>(std::move(*w), Settings{human, false});
    ASSERT_TRUE(back) << origin << "\n" << back.error().message();
    EXPECT_TRUE(sql::ops::eq(*back, q)) << origin << "\nread back as: " << sql::to_string(*back);
  }
}

TEST(ContentReadBack, ParserTestTextsAndGeneratedTreesReadBackEqualUnderBothSwitches) {
  std::size_t parsed = 0;
  for (const auto& [file, t] : engine::syn::test_texts::parser_test_texts()) {
    auto q = engine::syn::parse(t);
    if (!q) continue;
    ++parsed;
    expect_read_back(*q, file + ": " + t);
  }
  EXPECT_GT(parsed, 500u) << "the parser's test texts are missing";
  sql::RoundtripGen g(20261217);
  for (int i = 0; i < 2000; ++i) {
    sql::Query q;
    for (std::size_t n = g.pick(3) + 1; n > 0; --n) q.statements.push_back(g.statement());
    expect_read_back(q, "generated tree " + std::to_string(i));
  }
}

// Every data, control and small statement, generated with every clause, data
// clause, operator and distance it can hold, written and read back under both
// switches; FOR bodies reach every kind of block entry.
TEST(ContentReadBack, GeneratedDataControlAndSmallStatementsReadBackEqual) {
  sql::RoundtripGen g(20261218);
  constexpr std::size_t kinds = std::size(sql::RoundtripGen::kAnyStatements);
  for (std::size_t i = 0; i < 40 * kinds; ++i) {
    const std::size_t at = sql::RoundtripGen::kAnyStatements[i % kinds];
    sql::Statement s = g.any_statement(0, int(at));
    ASSERT_EQ(base::describe::variant_desc(s).index, at);
    sql::Query q;
    q.statements.push_back(std::move(s));
    ASSERT_NO_FATAL_FAILURE(expect_query_reads_back(q));
  }
}

// Every kind of value, every declared type and every path part written and
// read back, under both switches and on the engine road; the diagnostic text
// tells what differs when equality does not hold.
TEST(ContentReadBack, GeneratedValuesOfEveryKindKindsAndPathsReadBackEqual) {
  sql::RoundtripGen g(20261216);
  auto check = [](const auto& v, const std::string& origin) {
    using T = std::remove_cvref_t<decltype(v)>;
    for (const bool human : {false, true}) {
      auto w = write(v, human);
      ASSERT_TRUE(w) << origin;
      const std::string node = render(*w);
      auto back = read<T>(std::move(*w), Settings{human, false});
      ASSERT_TRUE(back) << origin << "\nnode: " << node << "\n" << back.error().message();
      EXPECT_EQ(base::debug_text(*back), base::debug_text(v)) << origin;
      EXPECT_TRUE(*back == v) << origin << "\nread back as: " << base::debug_text(*back);
    }
  };
  for (int i = 0; i < 3000; ++i) {
    const int at = i % int(sql::kValueKindCount);
    sql::Value v = g.any_value(0, at);
    ASSERT_EQ(int(v.kind_index()), at);
    check(v, "value " + std::to_string(i) + ": " + base::debug_text(v));
    // The engine road: the marked form bound as application data, which
    // the client writes with the human-readable switch off.
    auto w = serialize_content(v, false);
    ASSERT_TRUE(w);
    auto bound = from_content(std::move(*w));
    ASSERT_TRUE(bound) << base::debug_text(v) << "\n" << bound.error().message();
    EXPECT_TRUE(*bound == v) << base::debug_text(v) << "\nbound as: " << base::debug_text(*bound);
    check(g.kind(), "kind " + std::to_string(i));
    check(g.any_path(), "path " + std::to_string(i));
  }
}

// Application data is data: a statement bound as a value is returned, not run.
TEST(ContentReadBack, ABoundCreateSubqueryComesBackAsDataAndCreatesNothing) {
  engine::ds::fixture::Engine e;
  auto v = engine::syn::value("(CREATE person:one SET name = 'x')");
  ASSERT_TRUE(v);
  auto w = serialize_content(*v, false);
  ASSERT_TRUE(w);
  auto bound = from_content(std::move(*w));
  ASSERT_TRUE(bound) << bound.error().message();
  engine::ctx::Variables vars;
  vars.emplace("x", std::move(*bound));
  const auto out = e.run("RETURN $x", nullptr, &vars);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "(CREATE person:one SET name = 'x')");
  EXPECT_EQ(e.run("SELECT * FROM person"), (engine::ds::fixture::Lines{"[]"}));
}

// A LIVE statement carrying a root owner's identity is data too: binding it
// starts no live query and leaves the session as it was.
TEST(ContentReadBack, ABoundLiveWithARootOwnerRegistersNoLiveQuery) {
  engine::ds::fixture::Engine e;
  auto q = engine::syn::parse("LIVE SELECT * FROM person");
  ASSERT_TRUE(q) << q.error().message();
  auto& live = std::get<sql::Statement::Live>(q->statements.at(0).v).v;
  live->auth = sql::Auth{sql::Actor{sql::Resource{"root", sql::ResourceKind{sql::ResourceKind::Actor{}},
                                                 sql::Level{sql::Level::Root{}}},
                                   {sql::Role::Owner}}};
  auto w = serialize_content(sql::Value(std::move(*q)), false);
  ASSERT_TRUE(w);
  auto bound = from_content(std::move(*w));
  ASSERT_TRUE(bound) << bound.error().message();
  engine::ctx::Variables vars;
  vars.emplace("x", std::move(*bound));
  EXPECT_EQ(e.run("DEFINE TABLE person"), (engine::ds::fixture::Lines{"NONE"}));
  const auto out = e.run("RETURN $x", nullptr, &vars);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("LIVE SELECT"), std::string::npos) << out[0];
  EXPECT_EQ(e.run("INFO FOR TABLE person"),
            (engine::ds::fixture::Lines{"{ events: {  }, fields: {  }, indexes: {  }, lives: {  }, tables: {  } }"}));
  EXPECT_EQ(e.session.auth, nullptr);
  EXPECT_EQ(live_query_uuid_error_text().size(), 44u);
}

// The same through the client's bindings: the subquery comes back as the
// value it is, and the table it names stays empty.
TEST(ContentReadBack, ACreateSubqueryBoundThroughTheClientComesBackAsData) {
  test::Client c;
  auto v = engine::syn::value("(CREATE person:one SET name = 'x')");
  ASSERT_TRUE(v);
  auto r = c.db.query("RETURN $x")
               .bind(std::pair<std::string, sql::Value>{"x", std::move(*v)})
               .await();
  ASSERT_TRUE(r) << test::msg(r);
  auto back = r->take<std::vector<sql::Value>>(0);
  ASSERT_TRUE(back) << test::msg(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].to_string(), "(CREATE person:one SET name = 'x')");
  EXPECT_TRUE((*back)[0].is(sql::ValueKind::Subquery));
  EXPECT_EQ(c.run("SELECT * FROM person"), (std::vector<std::string>{"[]"}));
}

}  // namespace
}  // namespace sdk::content
