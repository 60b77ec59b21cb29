#include <gtest/gtest.h>

#include "engine/ds/ds_test_env.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement_gen_test_env.h"
#include "engine/sql/statement_ops.h"
#include "engine/syn/query.h"
#include "engine/syn/test_texts.h"
#include "sdk/content/content_walks.h"
#include "sdk/content/value.h"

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

}  // namespace
}  // namespace sdk::content
