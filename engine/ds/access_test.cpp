// Every statement that asks for access asks exactly its action, kind and
// level: run by a Viewer, an Editor and an Owner at each level, it passes
// for exactly the actors that the three permit rules let through.
#include <gtest/gtest.h>

#include "engine/ds/ds_test_env.h"
#include "engine/iam/entities.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"
#include "engine/sql/statement/statement.h"

namespace engine::ds {
namespace {

using namespace fixture;
using sql::Level;
using sql::Role;

const std::string kRefused = "error: IAM error: Not enough permissions to perform this action";
// A refused OPTION outside a block fails the whole query instead.
bool refused(const std::string& line) {
  return line == kRefused || line == "failed: IAM error: Not enough permissions to perform this action";
}

// The order matters: the values run from the widest level to the narrowest, and `allowed` compares
// them as numbers.
enum class At : std::uint8_t { Root, Ns, Db };
enum class Need : std::uint8_t { View, EditOpen, EditIam };  // EditOpen: a kind an Editor may change

// One line of the table: statements to run, the right they need and the level it is needed at.
struct Row {
  std::string text;  // several statements: each must come out alike
  Need need;
  At at;
};

// An actor with a single role at a single level, along with the test's own model of the permit
// rules. The expectations come from `allowed`, not from the engine.
struct Who {
  Role role;
  At at;
  // The levels name the namespace `test` and its database `test`, the ones the rows are meant to
  // act on.
  std::shared_ptr<const sql::Auth> auth() const {
    Level l = at == At::Root ? Level{Level::Root{}}
              : at == At::Ns ? Level{Level::Namespace{"test"}}
                             : Level{Level::Database{"test", "test"}};
    return std::make_shared<const sql::Auth>(
        sql::Auth{sql::Actor{sql::Resource{"someone", sql::ResourceKind{sql::ResourceKind::Actor{}}, l}, {role}}});
  }
  // A database is in its namespace, which is in the root.
  bool allowed(const Row& r) const {
    // An actor reaches its own level and those below. One at Ns (1) is refused at Root (0) but
    // passes this test at Db (2).
    if (static_cast<int>(r.at) < static_cast<int>(at)) return false;
    if (r.need == Need::View) return true;
    // An Owner may edit everything within reach, an Editor just the open kinds. A Viewer gets here
    // for edits alone and is refused.
    return role == Role::Owner || (role == Role::Editor && r.need == Need::EditOpen);
  }
};

// ACCESS parses only with its switch on; the statements are built here.
sql::Statement access_statement(bool grant, sql::Base base) {
  sql::AccessStatement a;
  // The access `x` and the user `u` need not exist: an error about them is not a refusal, so it
  // still counts as being let through.
  if (grant)
    a.v = sql::AccessStatement::Grant{sql::AccessStatementGrant{"x", base, sql::Subject{sql::Subject::User{"u"}}}};
  else
    a.v = sql::AccessStatement::Show{sql::AccessStatementShow{"x", base, std::nullopt, std::nullopt}};
  return sql::Statement{sql::Statement::Access{std::move(a)}};
}

sql::Statement model_statement(bool define) {
  if (define) {
    sql::DefineModelStatement m;
    m.name = "m";
    m.version = "1.0.0";
    m.hash = "h";
    return sql::Statement{sql::Statement::Define{sql::DefineStatement{sql::DefineStatement::Model{std::move(m)}}}};
  }
  return sql::Statement{sql::Statement::Remove{
      sql::RemoveStatement{sql::RemoveStatement::Model{sql::RemoveModelStatement{"m", "1.0.0", true}}}}};
}

// Runs each row as nine actors, three roles at three levels, and compares refusals with
// `Who::allowed`. Errors of another sort are let pass, since the question is whether access was
// granted, not whether the statement worked.
TEST(AccessRequests, EachStatementAsksItsActionKindAndLevel) {
  Engine e;
  e.ds->set_auth_enabled(true);
  // The rows run again for each actor on one engine, so they are written to be repeatable:
  // definitions and removals carry IF NOT EXISTS or IF EXISTS. Removals in the shared table's rows
  // name something else, such as `t2` or the field `g`, so that `t1`, `f` and `i` stay for later
  // rows.
  const std::vector<Row> rows = {
      {"DEFINE NAMESPACE IF NOT EXISTS n1; REMOVE NAMESPACE IF EXISTS n1", Need::EditOpen, At::Root},
      {"DEFINE DATABASE IF NOT EXISTS d1; REMOVE DATABASE IF EXISTS d1", Need::EditOpen, At::Ns},
      {"DEFINE TABLE IF NOT EXISTS t1; ALTER TABLE IF EXISTS t1 COMMENT 'c'; REMOVE TABLE IF EXISTS t2",
       Need::EditOpen, At::Db},
      {"DEFINE FIELD IF NOT EXISTS f ON t1; REMOVE FIELD IF EXISTS g ON t1", Need::EditOpen, At::Db},
      {"DEFINE EVENT IF NOT EXISTS e ON t1 THEN {}; REMOVE EVENT IF EXISTS x ON t1", Need::EditOpen, At::Db},
      {"DEFINE FUNCTION IF NOT EXISTS fn::f() { 1 }; REMOVE FUNCTION IF EXISTS fn::g", Need::EditOpen, At::Db},
      {"DEFINE PARAM IF NOT EXISTS $p VALUE 1; REMOVE PARAM IF EXISTS $q", Need::EditOpen, At::Db},
      {"DEFINE ANALYZER IF NOT EXISTS a TOKENIZERS blank; REMOVE ANALYZER IF EXISTS b", Need::EditOpen, At::Db},
      {"DEFINE INDEX IF NOT EXISTS i ON t1 FIELDS f; REBUILD INDEX IF EXISTS i ON t1; REMOVE INDEX IF EXISTS j ON t1",
       Need::EditOpen, At::Db},
      {"DEFINE CONFIG IF NOT EXISTS GRAPHQL AUTO", Need::EditIam, At::Db},
      {"DEFINE USER IF NOT EXISTS u ON ROOT PASSWORD 'p'; REMOVE USER IF EXISTS x ON ROOT; "
       "DEFINE ACCESS IF NOT EXISTS a ON ROOT TYPE JWT ALGORITHM HS512 KEY 'k'; REMOVE ACCESS IF EXISTS x ON ROOT",
       Need::EditIam, At::Root},
      {"DEFINE USER IF NOT EXISTS u ON NAMESPACE PASSWORD 'p'; REMOVE USER IF EXISTS x ON NAMESPACE; "
       "DEFINE ACCESS IF NOT EXISTS a ON NAMESPACE TYPE JWT ALGORITHM HS512 KEY 'k'; REMOVE ACCESS IF EXISTS x ON NAMESPACE",
       Need::EditIam, At::Ns},
      {"DEFINE USER IF NOT EXISTS u ON DATABASE PASSWORD 'p'; REMOVE USER IF EXISTS x ON DATABASE; "
       "DEFINE ACCESS IF NOT EXISTS a ON DATABASE TYPE RECORD; REMOVE ACCESS IF EXISTS x ON DATABASE",
       Need::EditIam, At::Db},
      {"ANALYZE INDEX i ON t1", Need::View, At::Db},
      {"OPTION IMPORT", Need::EditOpen, At::Db},
      {"SLEEP 1ms", Need::EditOpen, At::Root},
      {"INFO FOR ROOT; INFO FOR USER u ON ROOT", Need::View, At::Root},
      {"INFO FOR NS; INFO FOR USER u ON NAMESPACE", Need::View, At::Ns},
      {"INFO FOR DB STRUCTURE; INFO FOR TABLE t1; INFO FOR USER u ON DATABASE; INFO FOR INDEX i ON t1", Need::View,
       At::Db},
  };
  // Everything the rows touch exists, made by an owner at the root.
  ctx::Session owner = e.session;
  owner.auth = Who{Role::Owner, At::Root}.auth();
  for (const Lines& ls : {e.run("DEFINE TABLE t1; DEFINE FIELD f ON t1; DEFINE INDEX i ON t1 FIELDS f", &owner)})
    for (const auto& l : ls) ASSERT_EQ(l.rfind("error", 0), std::string::npos) << l;

  // Numbers the tables for CREATE. A name used before could belong to a table an earlier actor
  // made, and the step that defines it would then not be asked for.
  int fresh = 0;
  for (Role role : {Role::Viewer, Role::Editor, Role::Owner}) {
    for (At at : {At::Root, At::Ns, At::Db}) {
      const Who who{role, at};
      ctx::Session s = e.session;
      s.auth = who.auth();
      const std::string name = iam::display(s.auth->actor);
      for (const Row& row : rows) {
        // A row may hold several statements, and each result line is checked against the same
        // expectation. So a row can group only statements with the same need and level.
        for (const auto& line : e.run(row.text, &s))
          EXPECT_EQ(refused(line), !who.allowed(row)) << name << ": " << row.text << " -> " << line;
      }
      // A write that creates its table.
      const Row create{"", Need::EditOpen, At::Db};
      for (const auto& line : e.run("CREATE fresh" + std::to_string(fresh++) + ":1", &s))
        EXPECT_EQ(refused(line), !who.allowed(create)) << name << ": CREATE -> " << line;
      // ACCESS: View to show grants, Edit (an IAM kind) to make them.
      const std::pair<sql::Base, At> bases[] = {
          {sql::Base{sql::Base::Root{}}, At::Root}, {sql::Base{sql::Base::Ns{}}, At::Ns}, {sql::Base{sql::Base::Db{}}, At::Db}};
      for (const auto& [base, level] : bases) {
        for (bool grant : {false, true}) {
          // The two statements differ in need: showing grants passes for a Viewer within reach,
          // making one takes an Owner.
          const Row access{"", grant ? Need::EditIam : Need::View, level};
          // Handed over as a ready-made query, so the parser is not involved.
          for (const auto& line : lines(e.ds->process(sql::Query{{access_statement(grant, base)}}, s, nullptr)))
            EXPECT_EQ(refused(line), !who.allowed(access)) << name << ": ACCESS " << grant << " -> " << line;
        }
      }
      // Models are Owner-only.
      const Row model{"", Need::EditIam, At::Db};
      for (bool define : {true, false}) {
        for (const auto& line : lines(e.ds->process(sql::Query{{model_statement(define)}}, s, nullptr)))
          EXPECT_EQ(refused(line), !who.allowed(model)) << name << ": MODEL -> " << line;
      }
    }
  }
}

// The level is compared by name as well as by depth. An Owner of the namespace `other` is refused
// in `test`, even for INFO, and a Viewer there may not show its grants.
TEST(AccessRequests, AnotherNamespacesActorAndAnonymous) {
  Engine e;
  e.ds->set_auth_enabled(true);
  ctx::Session other = e.session;
  other.auth = std::make_shared<const sql::Auth>(sql::Auth{sql::Actor{
      sql::Resource{"o", sql::ResourceKind{sql::ResourceKind::Actor{}}, Level{Level::Namespace{"other"}}}, {Role::Owner}}});
  EXPECT_EQ(e.run("DEFINE TABLE t; DEFINE DATABASE d; INFO FOR DB", &other), (Lines{kRefused, kRefused, kRefused}));
  other.auth = std::make_shared<const sql::Auth>(sql::Auth{sql::Actor{
      sql::Resource{"v", sql::ResourceKind{sql::ResourceKind::Actor{}}, Level{Level::Namespace{"other"}}}, {Role::Viewer}}});
  EXPECT_EQ(lines(e.ds->process(sql::Query{{access_statement(false, sql::Base{sql::Base::Db{}})}}, other, nullptr)),
            Lines{kRefused});
  ctx::Session nobody = e.session;
  // The session keeps the actor it was created with. Here the query as a whole fails, so the line
  // starts with "failed" and not with "error".
  EXPECT_EQ(e.run("DEFINE TABLE t", &nobody), (Lines{"failed: IAM error: Not enough permissions to perform this action"}));
}

}  // namespace
}  // namespace engine::ds
