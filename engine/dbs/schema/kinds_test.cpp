/*
 * Runs DEFINE and REMOVE statements of the simple catalogue kinds and checks both the text each
 * one gives and what it leaves in the store. Statements that can be written as text go through
 * run; the others are built as structs and go through define and remove. The tests then read the
 * stored definitions and keys directly, so an effect is checked apart from the statement's own
 * answer. Each test, and each row of the case table, starts from a new store, so no definition
 * carries over.
 */
#include "engine/dbs/schema/kinds.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dbs/schema/schema_test_env.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/query.h"

namespace engine::dbs::schema {
namespace {

using namespace fixture;

// The tests vary only the level and the single role; the id is the same for every actor.
std::shared_ptr<const sql::Auth> actor(sql::Level level, sql::Role role) {
  auto a = std::make_shared<sql::Auth>();
  a->actor.res.id = "someone";
  a->actor.res.level = std::move(level);
  a->actor.roles = {role};
  return a;
}

// The flags keep their defaults, so a test that needs one sets it on the result. The hash serves
// as a mark that tells which DEFINE was stored last.
sql::DefineModelStatement model(std::string name, std::string version, std::string hash) {
  sql::DefineModelStatement m;
  m.name = std::move(name);
  m.version = std::move(version);
  m.hash = std::move(hash);
  return m;
}

// Models have no statement text: the statements are built here.
TEST(ModelDefinitions, OneEntryPerNameAndVersion) {
  Store store;
  using D = sql::DefineStatement;
  using R = sql::RemoveStatement;
  // The absence error names the version too, while the error for an existing model further down
  // gives the name alone.
  EXPECT_EQ(store.remove(R{R::Model{{"m", "1.0.0", false}}}), "The model 'ml::m<1.0.0>' does not exist");
  // The last member is the IF EXISTS flag: the same missing model now gives NONE.
  EXPECT_EQ(store.remove(R{R::Model{{"m", "1.0.0", true}}}), kNone);
  EXPECT_EQ(store.define(D{D::Model{model("m", "1.0.0", "h1")}}), kNone);
  EXPECT_EQ(store.define(D{D::Model{model("m", "1.0.0", "h2")}}), "The model 'm' already exists");
  // A keyword as the name: it is accepted as it is, and only the error text puts it in backticks.
  EXPECT_EQ(store.define(D{D::Model{model("select", "1", "h")}}), kNone);
  EXPECT_EQ(store.define(D{D::Model{model("select", "1", "h")}}), "The model '`select`' already exists");
  // The name is taken, but not in this version, so no flag is needed.
  EXPECT_EQ(store.define(D{D::Model{model("m", "2.0.0", "h3")}}), kNone);

  // IF NOT EXISTS on a stored model answers NONE like a real definition, so only the hash shows
  // that nothing was written: it must still be `h1`, not `kept?`.
  auto keep = model("m", "1.0.0", "kept?");
  keep.if_not_exists = true;
  EXPECT_EQ(store.define(D{D::Model{keep}}), kNone);
  auto hash_of = [&](const char* version) {
    return store.read([&](kvs::Transaction& t) { return t.get_db_model("test", "test", "m", version).value()->hash; });
  };
  EXPECT_EQ(hash_of("1.0.0"), "h1");
  auto over = model("m", "1.0.0", "h4");
  over.overwrite = true;
  EXPECT_EQ(store.define(D{D::Model{over}}), kNone);
  EXPECT_EQ(hash_of("1.0.0"), "h4");
  // The statement came with its overwrite flag set; the stored copy must have it cleared.
  auto stored = store.read([](kvs::Transaction& t) { return t.get_db_model("test", "test", "m", "1.0.0").value(); });
  EXPECT_FALSE(stored->overwrite);

  EXPECT_EQ(store.remove(R{R::Model{{"m", "1.0.0", false}}}), kNone);
  // The second removal fails, which proves the first one deleted the entry; version 2.0.0 has its
  // own key and stays.
  EXPECT_EQ(store.remove(R{R::Model{{"m", "1.0.0", false}}}), "The model 'ml::m<1.0.0>' does not exist");
  EXPECT_EQ(hash_of("2.0.0"), "h3");

  // IF EXISTS turns only the model's absence into NONE. A missing database is another error, so it
  // comes through even with the flag set.
  const Selection no_db{"test", std::nullopt};
  EXPECT_EQ(store.define(D{D::Model{model("n", "1", "h")}}, no_db), "Specify a database to use");
  EXPECT_EQ(store.remove(R{R::Model{{"n", "1", true}}}, no_db), "Specify a database to use");
}

// The grants of an access method live in its key space: REMOVE deletes them
// with it, at its own level only; OVERWRITE leaves them.
TEST(AccessDefinitions, RemoveTakesTheGrantsOfItsLevel) {
  Store store;
  const std::string jwt = " TYPE JWT ALGORITHM HS512 KEY 'k'";
  // The same name `a` at all three levels, and `b` beside it in the database: a removal has to
  // match both the level and the name.
  ASSERT_EQ(store.run("DEFINE ACCESS a ON ROOT" + jwt + "; DEFINE ACCESS a ON NAMESPACE" + jwt +
                      "; DEFINE ACCESS a ON DATABASE TYPE RECORD; DEFINE ACCESS b ON DATABASE TYPE RECORD"),
            (std::vector<std::string>{kNone, kNone, kNone, kNone}));
  // The grants are put straight under their keys, since only their presence matters here. g1 to g3
  // belong to `a` at root, namespace and database level, g4 to `b`.
  store.put(key::root::access::gr::encode("a", "g1"));
  store.put(key::namespace_::access::gr::encode("test", "a", "g2"));
  store.put(key::database::access::gr::encode("test", "test", "a", "g3"));
  store.put(key::database::access::gr::encode("test", "test", "b", "g4"));

  ASSERT_EQ(store.run("DEFINE ACCESS OVERWRITE a ON DATABASE TYPE RECORD"), std::vector<std::string>{kNone});
  EXPECT_TRUE(store.has(key::database::access::gr::encode("test", "test", "a", "g3")));

  // Must take the definition and g3 only. g4 differs in the method's name, g2 and g1 differ in the
  // level, and all three have to survive.
  ASSERT_EQ(store.run("REMOVE ACCESS a ON DATABASE"), std::vector<std::string>{kNone});
  EXPECT_FALSE(store.has(key::database::ac::encode("test", "test", "a")));
  EXPECT_FALSE(store.has(key::database::access::gr::encode("test", "test", "a", "g3")));
  EXPECT_TRUE(store.has(key::database::access::gr::encode("test", "test", "b", "g4")));
  EXPECT_TRUE(store.has(key::namespace_::access::gr::encode("test", "a", "g2")));
  EXPECT_TRUE(store.has(key::root::access::gr::encode("a", "g1")));

  // With these two gone as well, g4 is the one grant left.
  ASSERT_EQ(store.run("REMOVE ACCESS a ON NAMESPACE; REMOVE ACCESS a ON ROOT"),
            (std::vector<std::string>{kNone, kNone}));
  EXPECT_FALSE(store.has(key::namespace_::access::gr::encode("test", "a", "g2")));
  EXPECT_FALSE(store.has(key::root::access::gr::encode("a", "g1")));
  EXPECT_TRUE(store.has(key::database::access::gr::encode("test", "test", "b", "g4")));
}

// What each kind needs before it reads anything, and who may run it.
TEST(StoredKinds, SelectionsLevelsAndPermissions) {
  // The third value of a selection turns strict on. The three selections with an actor also set
  // the fourth, and their rows are the ones that expect refusals by role or level.
  const Selection none{std::nullopt, std::nullopt};
  const Selection no_db{"test", std::nullopt};
  const Selection strict{"test", "test", true};
  const Selection root_owner{"test", "test", false, true, actor(sql::Level{sql::Level::Root{}}, sql::Role::Owner)};
  const Selection db_owner{"test", "test", false, true,
                           actor(sql::Level{sql::Level::Database{"test", "test"}}, sql::Role::Owner)};
  const Selection ns_editor{"test", "test", false, true, actor(sql::Level{sql::Level::Namespace{"test"}}, sql::Role::Editor)};
  const std::string refused = "IAM error: Not enough permissions to perform this action";
  const std::string jwt = " TYPE JWT ALGORITHM HS512 KEY 'k'";
  // `expect` holds one text per statement of `text`, in order, so a failed statement must not stop
  // those after it.
  struct Case {
    const char* name;
    std::string text;
    Selection sel;
    std::vector<std::string> expect;
  };
  // The statements at root level succeed without a selection and under strict, as they have no
  // parent to name or ensure. IF EXISTS hides neither a missing selection nor a refusal, since
  // both are found before the definition is looked up. Under strict the namespace `test` is
  // selected but was never created, so ensuring it fails instead of creating it. The database
  // owner is refused at namespace and root level, and the editor may define a parameter but none
  // of the other kinds tried.
  const std::vector<Case> cases = {
      {"namespace level without a namespace",
       "DEFINE ACCESS a ON NAMESPACE" + jwt + "; REMOVE ACCESS IF EXISTS a ON NAMESPACE; "
       "DEFINE USER u ON NAMESPACE PASSWORD 'p'; REMOVE USER IF EXISTS u ON NAMESPACE; "
       "DEFINE USER u ON ROOT PASSWORD 'p'",
       none,
       {"Specify a namespace to use", "Specify a namespace to use", "Specify a namespace to use",
        "Specify a namespace to use", kNone}},
      {"database level without a database",
       "DEFINE ACCESS a ON DATABASE TYPE RECORD; REMOVE USER IF EXISTS u ON DATABASE; REMOVE PARAM IF EXISTS $p; "
       "DEFINE FUNCTION fn::f() { 1 }; REMOVE FUNCTION IF EXISTS fn::f; DEFINE CONFIG GRAPHQL AUTO; "
       "DEFINE PARAM $p VALUE 1",
       no_db,
       {"Specify a database to use", "Specify a database to use", "Specify a database to use",
        "Specify a database to use", "Specify a database to use", "Specify a database to use",
        "Specify a database to use"}},
      {"config without a namespace", "DEFINE CONFIG GRAPHQL AUTO", none, {"Specify a namespace to use"}},
      {"strict: the namespace must exist",
       "DEFINE USER u ON NAMESPACE PASSWORD 'p'; DEFINE ACCESS a ON DATABASE TYPE RECORD; DEFINE PARAM $p VALUE 1; "
       "DEFINE FUNCTION fn::f() { 1 }; DEFINE CONFIG GRAPHQL AUTO; DEFINE USER u ON ROOT PASSWORD 'p'",
       strict,
       {"The namespace 'test' does not exist", "The namespace 'test' does not exist",
        "The namespace 'test' does not exist", "The namespace 'test' does not exist",
        "The namespace 'test' does not exist", kNone}},
      {"a root owner may do everything",
       "DEFINE USER u ON ROOT PASSWORD 'p'; DEFINE ACCESS a ON NAMESPACE" + jwt +
           "; DEFINE PARAM $p VALUE 1; REMOVE USER u ON ROOT; REMOVE ACCESS a ON NAMESPACE",
       root_owner, {kNone, kNone, kNone, kNone, kNone}},
      {"a database owner stays in its database",
       "DEFINE USER u ON DATABASE PASSWORD 'p'; DEFINE USER u ON NAMESPACE PASSWORD 'p'; "
       "DEFINE ACCESS a ON ROOT" + jwt + "; REMOVE USER IF EXISTS x ON ROOT; DEFINE FUNCTION fn::f() { 1 }",
       db_owner, {kNone, refused, refused, refused, kNone}},
      {"an editor manages no users, access methods or configurations",
       "DEFINE USER u ON NAMESPACE PASSWORD 'p'; DEFINE ACCESS a ON DATABASE TYPE RECORD; "
       "REMOVE ACCESS IF EXISTS a ON DATABASE; DEFINE PARAM $p VALUE 1; DEFINE CONFIG GRAPHQL AUTO",
       ns_editor, {refused, refused, refused, kNone, refused}},
  };
  for (const auto& c : cases) {
    // Rows must not share a store: several define the user `u` at root level, which would already
    // exist, and the strict row needs a store without the namespace.
    Store store;
    EXPECT_EQ(store.run(c.text, c.sel), c.expect) << c.name;
  }

  // The parser makes no scope-level users or methods; a statement built so is refused.
  Store store;
  // Goes through define because the base has to be set by hand. The scope base is refused with an
  // authentication error, not with a missing definition.
  sql::DefineUserStatement u;
  u.name = "u";
  u.base = sql::Base{sql::Base::Sc{"s"}};
  EXPECT_EQ(store.define(sql::DefineStatement{sql::DefineStatement::User{u}}),
            "There was a problem with authentication");
  // IF EXISTS is set here, yet the error stays, because it is not the absence of an access method.
  sql::RemoveAccessStatement a{"a", sql::Base{sql::Base::Sc{"s"}}, true};
  EXPECT_EQ(store.remove(sql::RemoveStatement{sql::RemoveStatement::Access{a}}),
            "There was a problem with authentication");
}

// The clause flags never reach the store, except for a configuration.
TEST(StoredKinds, TheStoredFlags) {
  Store store;
  // Each kind gets one of the two flags, and none of the names exists yet, so both flags let the
  // definition through and every statement gives NONE.
  ASSERT_EQ(store.run("DEFINE USER IF NOT EXISTS u ON DATABASE PASSWORD 'p' ROLES OWNER COMMENT 'c'; "
                      "DEFINE ACCESS OVERWRITE a ON DATABASE TYPE RECORD; DEFINE PARAM IF NOT EXISTS $p VALUE 1 + 2; "
                      "DEFINE FUNCTION OVERWRITE fn::f() { 1 }; DEFINE CONFIG IF NOT EXISTS GRAPHQL AUTO"),
            (std::vector<std::string>{kNone, kNone, kNone, kNone, kNone}));
  auto user = store.read([](kvs::Transaction& t) { return t.get_db_user("test", "test", "u").value(); });
  EXPECT_FALSE(user->if_not_exists);
  EXPECT_EQ(user->roles, std::vector<std::string>{"OWNER"});
  EXPECT_EQ(user->comment, "c");
  auto access = store.read([](kvs::Transaction& t) { return t.get_db_access("test", "test", "a").value(); });
  EXPECT_FALSE(access->overwrite);
  // The catalogue name leaves out the `$`, as the function below is stored as `f` without its
  // `fn::`.
  auto param = store.read([](kvs::Transaction& t) { return t.get_db_param("test", "test", "p").value(); });
  EXPECT_FALSE(param->if_not_exists);
  // The stored value is the computed 3, not the expression 1 + 2.
  EXPECT_EQ(param->value, sql::Value(std::int64_t{3}));
  auto function = store.read([](kvs::Transaction& t) { return t.get_db_function("test", "test", "f").value(); });
  EXPECT_FALSE(function->overwrite);
  // The function was defined without a return type, and that absence is stored too.
  EXPECT_FALSE(function->returns);
  auto config = store.read([](kvs::Transaction& t) { return t.get_db_config("test", "test", "graphql").value(); });
  EXPECT_TRUE(config->if_not_exists);
  EXPECT_FALSE(config->overwrite);
  // The second definition replaces the first together with its flags: if_not_exists goes from true
  // to false and overwrite from false to true.
  ASSERT_EQ(store.run("DEFINE CONFIG OVERWRITE GRAPHQL NONE"), std::vector<std::string>{kNone});
  config = store.read([](kvs::Transaction& t) { return t.get_db_config("test", "test", "graphql").value(); });
  EXPECT_FALSE(config->if_not_exists);
  EXPECT_TRUE(config->overwrite);

  // Each definition is stored at its current revision, which leads its bytes.
  const std::pair<Result<key::Key>, int> revisions[] = {
      {key::database::us::encode("test", "test", "u"), 4},
      {key::database::ac::encode("test", "test", "a"), 3},
      {key::database::pa::encode("test", "test", "p"), 3},
      {key::database::fc::encode("test", "test", "f"), 4},
  };
  // The numbers belong to the stored form: changing how one of these definitions is written under
  // a new revision means changing its number here.
  for (const auto& [k, revision] : revisions) {
    auto b = store.bytes(k);
    // Stops the test before front() would read from a missing or empty value.
    ASSERT_TRUE(b && !b->empty());
    EXPECT_EQ(b->front(), revision);
  }

  // An OVERWRITE replaces the user whole, code included.
  ASSERT_EQ(store.run("DEFINE USER OVERWRITE u ON DATABASE PASSWORD 'q'"), std::vector<std::string>{kNone});
  // `user` still holds the definition read before the OVERWRITE, so the two can be compared. The
  // new statement gives no comment, and the old `c` must not be carried over.
  auto again = store.read([](kvs::Transaction& t) { return t.get_db_user("test", "test", "u").value(); });
  EXPECT_NE(again->code, user->code);
  EXPECT_NE(again->hash, user->hash);
  EXPECT_FALSE(again->comment);
}

}  // namespace
}  // namespace engine::dbs::schema
