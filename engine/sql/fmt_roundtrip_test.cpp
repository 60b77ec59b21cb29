// Reading back: parse(text(parse(t))) == parse(t) over the parser's own test
// texts, and text(s) parses back to s for generated statement trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement_gen_test_env.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/statement_ops.h"
#include "engine/syn/grammar.h"
#include "engine/syn/parser.h"
#include "engine/syn/test_texts.h"

namespace engine::sql {
namespace {

// Both query tests read the first text and the rewritten one through this same call, so a
// difference between the two trees can't come from parser settings.
Result<Query> parse(const std::string& text) {
  return syn::parse_entry_with(text, syn::ParserSettings{}, true, [](syn::Parser& p) { return syn::parse_query(p); });
}

// Drawn afresh at each parse, so no part of the text.
Query without_random_parts(Query q) {
  // The query is taken by value, so blanking the ids, the user code and the bearer jwt leaves the
  // caller's tree whole for the failure message. A new field that the parser fills at random must
  // be blanked here too, or equal texts will compare as different.
  for (auto& s : q.statements) {
    if (auto* l = std::get_if<Statement::Live>(&s.v)) l->v->id = l->v->node = {};
    if (auto* d = std::get_if<Statement::Define>(&s.v)) {
      if (auto* u = std::get_if<DefineStatement::User>(&d->v->v)) u->v.code.clear();
      if (auto* a = std::get_if<DefineStatement::Access>(&d->v->v))
        if (auto* b = std::get_if<AccessType::Bearer>(&a->v.kind.v)) b->v.jwt = {};
    }
  }
  return q;
}

TEST(ReadBack, ParserTestTexts) {
  std::size_t parsed = 0;
  for (const auto& [name, t] : syn::test_texts::parser_test_texts()) {
    if (t.empty() || t.find('\0') != std::string::npos) continue;
    auto q = parse(t);
    // A text the parser refuses has no tree to write back, so it is passed over. The count checked
    // after the loop keeps the test from passing when every text was skipped.
    if (!q) continue;
    ++parsed;
    const std::string text = to_string(*q);
    auto again = parse(text);
    ASSERT_TRUE(again) << name << ": " << t << "\nwritten as: " << text << "\n" << again.error().message();
    EXPECT_TRUE(ops::eq(without_random_parts(*again), without_random_parts(*q)))
        << name << ": " << t << "\nwritten as: " << text << "\nread back as: " << to_string(*again);
  }
  EXPECT_GT(parsed, 0u);
}

// ---------------------------------------------------------------- generated trees

TEST(ReadBack, GeneratedStatements) {
  RoundtripGen g(20261215);
  for (int i = 0; i < 2000; ++i) {
    Query q;
    // The added one gives each query at least one statement, and with several the separators
    // between statements are read back as well.
    for (std::size_t n = g.pick(3) + 1; n > 0; --n) q.statements.push_back(g.statement());
    const std::string text = to_string(q);
    auto back = parse(text);
    ASSERT_TRUE(back) << text << "\n" << back.error().message();
    ASSERT_TRUE(ops::eq(*back, q)) << text << "\nread back as: " << to_string(*back);
  }
}

// ACCESS is read only behind a switch that a process reads once, so its
// statements go straight to their own step.
TEST(ReadBack, GeneratedAccessPurges) {
  RoundtripGen g(7);
  for (int i = 0; i < 200; ++i) {
    AccessStatementPurge pg;
    pg.ac = g.name();
    if (g.coin()) pg.base = Base{Base::Db{}};
    pg.expired = g.coin();
    pg.revoked = g.coin();
    if (g.coin()) pg.grace = Duration::from_secs(g.pick(100000));
    Statement s{Statement::Access{AccessStatement{AccessStatement::Purge{pg}}}};
    const std::string text = to_string(s);
    ASSERT_TRUE(text.starts_with("ACCESS ")) << text;
    // The prefix "ACCESS " is seven characters long, so the substring starts at the access name,
    // which is where parse_access is made to begin.
    auto back = syn::parse_entry_with(text.substr(7), syn::ParserSettings{}, true,
                                      [](syn::Parser& p) { return syn::parse_access(p); });
    ASSERT_TRUE(back) << text << "\n" << back.error().message();
    // Both statements are wrapped in a query so that they can be compared with the same ops::eq on
    // queries as in the other tests.
    Query want, again;
    want.statements.push_back(s);
    again.statements.push_back(Statement{Statement::Access{std::move(*back)}});
    ASSERT_TRUE(ops::eq(again, want)) << text << "\nread back as: " << to_string(again);
  }
}

}  // namespace
}  // namespace engine::sql
