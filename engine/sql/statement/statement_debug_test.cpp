#include "engine/sql/statement/statement.h"

#include <gtest/gtest.h>

#include <string>

#include "base/describe_debug.h"

namespace engine::sql {
namespace {

// The diagnostic text of statements and definitions, by their described shapes.
TEST(StatementTypes, DiagnosticShapes) {
  AccessStatementShow show;
  show.ac = "a";
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {base::debug_text(Statement{Statement::Begin{}}), "Begin(BeginStatement)"},
      {base::debug_text(BlockEntry{BlockEntry::Break{}}), "Break(BreakStatement)"},
      {base::debug_text(Statement{Statement::Info{InfoStatement{InfoStatement::Db{}}}}), "Info(Db(false, None))"},
      {base::debug_text(Statement{Statement::Analyze{AnalyzeStatement{AnalyzeStatement::Idx{"t", "i"}}}}),
       "Analyze(Idx(Ident(\"t\"), Ident(\"i\")))"},
      {base::debug_text(DefineStatement{DefineStatement::Config{
           DefineConfigStatement{ConfigInner{ConfigInner::GraphQL{GraphQLConfig{TablesConfig{TablesConfig::Auto{}},
                                                                                {}}}}}}}),
       "Config(DefineConfigStatement { inner: GraphQL(GraphQLConfig { tables: Auto, functions: None }), "
       "if_not_exists: false, overwrite: false })"},
      {base::debug_text(AccessStatement{AccessStatement::Show{show}}),
       "Show(AccessStatementShow { ac: Ident(\"a\"), base: None, gr: None, cond: None })"},
      {base::debug_text(ResourceKind{ResourceKind::Config{}}), "Config(GraphQL)"},
      {base::debug_text(Level{Level::Database{"a", "b"}}), "Database(\"a\", \"b\")"},
      {base::debug_text(RemoveStatement{RemoveStatement::Model{RemoveModelStatement{"m", "1", true}}}),
       "Model(RemoveModelStatement { name: Ident(\"m\"), version: \"1\", if_exists: true })"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace engine::sql
