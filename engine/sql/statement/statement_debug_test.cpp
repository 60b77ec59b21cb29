/*
 * Pins the exact diagnostic text of statements, access records and identity types, which is
 * produced from their descriptions. One test compares a table of values with their expected text,
 * in the compact and the indented form. The other makes sure that the key of a bearer grant is
 * replaced by a marker in both forms.
 */
#include "engine/sql/statement/statement.h"

#include <gtest/gtest.h>

#include <string>

#include "base/describe_debug.h"

namespace engine::sql {
namespace {

// The diagnostic text of statements, definitions, access and identity, by
// their described shapes; the parsed statements are in the query files.
TEST(StatementTypes, DiagnosticShapes) {
  AccessStatementShow show;
  show.ac = "a";
  Actor actor{Resource{"x", ResourceKind{ResourceKind::Actor{}}, Level{Level::Root{}}}, {Role::Viewer, Role::Editor}};
  // Only the first 50 characters of this record's text are compared, which end right after
  // Ident("m"); version and the fields behind it are not pinned here.
  DefineModelStatement model;
  model.hash = "h";
  model.name = "m";
  model.version = "1.0.0";
  // The braces matter: with Query() in their place this line would declare a function instead of a
  // variable.
  Value query(Query{});
  struct Case {
    std::string got, want;
  };
  // Passing true as the second argument selects the indented form: one item per line, four spaces
  // per level and a comma after the last item. Types described as tuples print their fields
  // without names, as in Resource("x", Actor, Root), whereas other records print name and value.
  // An empty record such as BeginStatement prints its bare name.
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
      {base::debug_text(TablesConfig{TablesConfig::Include{}}), "Include([])"},
      {base::debug_text(model).substr(0, 50), "DefineModelStatement { hash: \"h\", name: Ident(\"m\")"},
      {base::debug_text(AccessStatement{AccessStatement::Show{show}}),
       "Show(AccessStatementShow { ac: Ident(\"a\"), base: None, gr: None, cond: None })"},
      {base::debug_text(AccessDuration{}), "AccessDuration { grant: None, token: None, session: None }"},
      {base::debug_text(JwtAccessIssue{Algorithm::Hs512, "secret"}), "JwtAccessIssue { alg: Hs512, key: [REDACTED] }"},
      {base::debug_text(actor.res), "Resource(\"x\", Actor, Root)"},
      {base::debug_text(actor), "Actor { res: Resource(\"x\", Actor, Root), roles: [Viewer, Editor] }"},
      {base::debug_text(ResourceKind{ResourceKind::Config{}}), "Config(GraphQL)"},
      {base::debug_text(ResourceKind{ResourceKind::Config{}}, true), "Config(\n    GraphQL,\n)"},
      {base::debug_text(Level{Level::Database{"a", "b"}}), "Database(\"a\", \"b\")"},
      {base::debug_text(Level{Level::Record{"a", "b", "c"}}, true), "Record(\n    \"a\",\n    \"b\",\n    \"c\",\n)"},
      {base::debug_text(Base{Base::Sc{"s"}}), "Sc(Ident(\"s\"))"},
      {base::debug_text(RemoveStatement{RemoveStatement::Model{RemoveModelStatement{"m", "1", true}}}),
       "Model(RemoveModelStatement { name: Ident(\"m\"), version: \"1\", if_exists: true })"},
      // A query value names the value kind, the query and its statement list.
      {base::debug_text(query), "Query(Query(Statements([])))"},
      {base::debug_text(Query{}, true), "Query(\n    Statements(\n        [],\n    ),\n)"},
      {base::debug_text(Statement{Statement::Begin{}}, true), "Begin(\n    BeginStatement,\n)"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each shape that differs.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A bearer grant's key never reaches the text, in either form.
TEST(StatementTypes, BearerGrantKeysAreRedacted) {
  AccessGrant grant;
  // The key sits two wrappers below the printed record, so the redaction has to hold when the text
  // is reached through the enclosing types.
  grant.grant = Grant{Grant::Bearer{GrantBearer{"id", "s3cr3t-Key-Material"}}};
  for (bool pretty : {false, true}) {
    const std::string text = base::debug_text(grant, pretty);
    // Searching for the key's first six characters also catches a text that shows only the
    // beginning of it.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    // Without this check, a description that dropped the key field altogether would pass too.
    EXPECT_NE(text.find("[REDACTED]"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace engine::sql
