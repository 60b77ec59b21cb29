#include "engine/dbs/schema/schema.h"

#include "engine/dbs/schema/schema_test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/key/catalogue.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/fmt.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/query.h"

namespace engine::dbs::schema {
namespace {

using namespace fixture;

std::shared_ptr<const sql::Auth> user(sql::Level level, std::vector<sql::Role> roles) {
  auto a = std::make_shared<sql::Auth>();
  a->actor.res.level = std::move(level);
  a->actor.roles = std::move(roles);
  return a;
}

struct Script {
  const char* name;
  std::string setup;  // run first, each statement must succeed
  std::string text;
  Selection sel;
  std::vector<std::string> expect;
};

TEST(SchemaStatements, OutcomesOfNamespaceAndDatabaseStatements) {
  const Selection no_ns{std::nullopt, std::nullopt};
  const Selection strict{"test", "test", true};
  const Selection auth_anonymous{"test", "test", false, true};
  const Selection root_owner{"test", "test", false, true, user(sql::Level{sql::Level::Root{}}, {sql::Role::Owner})};
  const Selection ns_editor{"test", "test", false, true,
                            user(sql::Level{sql::Level::Namespace{"test"}}, {sql::Role::Editor})};
  const Selection record_user{"test", "test", false, true,
                              user(sql::Level{sql::Level::Record{"test", "test", "user:1"}}, {sql::Role::Owner})};
  const std::string refused = "IAM error: Not enough permissions to perform this action";
  const std::vector<Script> cases = {
      {"namespace twice", "", "DEFINE NAMESPACE test; DEFINE NAMESPACE test", {},
       {kNone, "The namespace 'test' already exists"}},
      {"if not exists", "DEFINE NAMESPACE test", "DEFINE NAMESPACE IF NOT EXISTS test", {}, {kNone}},
      {"overwrite", "DEFINE NAMESPACE test", "DEFINE NAMESPACE OVERWRITE test", {}, {kNone}},
      {"names as identifiers", "DEFINE NAMESPACE `select`; DEFINE NAMESPACE `a-b`",
       "DEFINE NAMESPACE `select`; DEFINE NAMESPACE `a-b`", {},
       {"The namespace '`select`' already exists", "The namespace '`a-b`' already exists"}},
      {"database twice", "", "DEFINE DATABASE app; DEFINE DATABASE app", {},
       {kNone, "The database 'app' already exists"}},
      {"same database name in two namespaces", "DEFINE DATABASE app", "DEFINE DATABASE app",
       Selection{"other", "test"}, {kNone}},
      {"database if not exists", "DEFINE DATABASE app", "DEFINE DATABASE IF NOT EXISTS app", {}, {kNone}},
      {"database without namespace", "", "DEFINE DATABASE app; REMOVE DATABASE IF EXISTS app", no_ns,
       {"Specify a namespace to use", "Specify a namespace to use"}},
      {"namespace needs no selection", "", "DEFINE NAMESPACE a; REMOVE NAMESPACE a", no_ns, {kNone, kNone}},
      {"strict: missing namespace", "", "DEFINE DATABASE app", strict, {"The namespace 'test' does not exist"}},
      {"strict: defined namespace", "DEFINE NAMESPACE test", "DEFINE DATABASE app", strict, {kNone}},
      {"remove missing", "",
       "REMOVE NAMESPACE nope; REMOVE NAMESPACE IF EXISTS nope; REMOVE DATABASE nope; "
       "REMOVE DATABASE IF EXISTS nope",
       {}, {"The namespace 'nope' does not exist", kNone, "The database 'nope' does not exist", kNone}},
      {"remove then gone", "DEFINE NAMESPACE a; DEFINE DATABASE app",
       "REMOVE NAMESPACE a; REMOVE NAMESPACE a; REMOVE DATABASE app; REMOVE DATABASE app", {},
       {kNone, "The namespace 'a' does not exist", kNone, "The database 'app' does not exist"}},
      {"remove expunge", "DEFINE NAMESPACE a; DEFINE DATABASE a",
       "REMOVE DATABASE AND EXPUNGE a; REMOVE NAMESPACE AND EXPUNGE a; REMOVE NAMESPACE AND EXPUNGE IF EXISTS a", {},
       {kNone, kNone, kNone}},
      {"authentication, nobody signed in", "",
       "DEFINE NAMESPACE a; DEFINE DATABASE a; REMOVE NAMESPACE IF EXISTS nope; REMOVE DATABASE IF EXISTS nope",
       auth_anonymous, {refused, refused, refused, refused}},
      {"root owner", "", "DEFINE NAMESPACE a; DEFINE DATABASE a; REMOVE DATABASE a; REMOVE NAMESPACE a", root_owner,
       {kNone, kNone, kNone, kNone}},
      {"namespace editor", "", "DEFINE NAMESPACE a; DEFINE DATABASE a; REMOVE NAMESPACE IF EXISTS test", ns_editor,
       {refused, kNone, refused}},
      {"record user", "", "DEFINE DATABASE a; REMOVE DATABASE IF EXISTS a", record_user, {refused, refused}},
      {"param defined and removed", "", "DEFINE PARAM $p VALUE 1; REMOVE PARAM $p", {}, {kNone, kNone}},
  };
  for (const auto& c : cases) {
    Store store;
    for (const auto& r : store.run(c.setup)) ASSERT_EQ(r, kNone) << c.name << " (setup)";
    EXPECT_EQ(store.run(c.text, c.sel), c.expect) << c.name;
  }
}

// Two namespaces in an empty store are numbered 0 and 1, and the generator
// is stored as no free ids, then the next id as four little-endian bytes.
TEST(SchemaStatements, NamespaceIdsComeFromTheStoredGenerator) {
  Store store;
  EXPECT_EQ(store.run_together("DEFINE NAMESPACE a; DEFINE NAMESPACE b"), (std::vector<std::string>{kNone, kNone}));
  EXPECT_EQ(store.ns("a")->id, 0u);
  EXPECT_EQ(store.ns("b")->id, 1u);
  EXPECT_EQ(hex(store.bytes(key::Key{'/', '!', 'n', 'i'}).value()), "0002000000");
  // A later transaction continues from the stored state.
  EXPECT_EQ(store.run("DEFINE NAMESPACE c"), std::vector<std::string>{kNone});
  EXPECT_EQ(store.ns("c")->id, 2u);
}

// RocksDB's own tool reads the generator state and the definition keys.
TEST(SchemaStatements, LdbSeesTheGeneratorBytes) {
  ASSERT_EQ(std::system("command -v ldb >/dev/null"), 0) << "RocksDB's ldb is missing (Debian package rocksdb-tools)";
  Store store;
  store.run("DEFINE NAMESPACE test; DEFINE NAMESPACE other");
  store.ds.reset();
  std::string out;
  FILE* p = ::popen(("ldb --db='" + store.path + "' --hex get 0x2F216E69").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ASSERT_EQ(::pclose(p), 0) << out;
  EXPECT_EQ(out, "0x0002000000\n");
}

TEST(SchemaStatements, DatabaseIdsFollowTheirNamespace) {
  {
    // A namespace numbered 5 keys the generator of its databases by that id.
    Store store;
    store.raw(key::Key{'/', '!', 'n', 'i'}, {0x00, 0x05, 0x00, 0x00, 0x00});
    store.run("DEFINE NAMESPACE test; DEFINE DATABASE x; DEFINE DATABASE y");
    EXPECT_EQ(store.ns("test")->id, 5u);
    EXPECT_EQ(store.db("test", "x")->id, 0u);
    EXPECT_EQ(store.db("test", "y")->id, 1u);
    EXPECT_EQ(hex(store.bytes(key::Key{'/', '+', 0, 0, 0, 5, '!', 'd', 'i'}).value()), "0002000000");
  }
  {
    // A namespace stored by ensuring has no id, so neither has its database.
    Store store;
    EXPECT_EQ(store.run("DEFINE DATABASE x"), std::vector<std::string>{kNone});
    EXPECT_EQ(store.ns("test")->id, std::nullopt);
    EXPECT_EQ(store.db("test", "x")->id, std::nullopt);
    EXPECT_EQ(store.bytes(key::Key{'/', '!', 'n', 'i'}), std::nullopt);
  }
}

// OVERWRITE replaces the definition whole but keeps its id; IF NOT EXISTS
// leaves it untouched, also when OVERWRITE is given too.
TEST(SchemaStatements, RedefinitionKeepsTheId) {
  Store store;
  store.run("DEFINE NAMESPACE a COMMENT 'first'; DEFINE NAMESPACE b COMMENT 'first'");
  store.run("DEFINE NAMESPACE OVERWRITE b COMMENT 'second'");
  EXPECT_EQ(store.ns("b")->id, 1u);
  EXPECT_EQ(store.ns("b")->comment, "second");
  sql::DefineNamespaceStatement both;
  both.name = "b";
  both.comment = "third";
  both.if_not_exists = true;
  both.overwrite = true;
  auto t = store.tx();
  EXPECT_EQ(run_statement(sql::Statement{sql::Statement::Define{sql::DefineStatement{sql::DefineStatement::Namespace{both}}}},
                          context_with(t), options({})),
            kNone);
  ASSERT_TRUE(t->commit());
  EXPECT_EQ(store.ns("b")->comment, "second");
  EXPECT_EQ(hex(store.bytes(key::Key{'/', '!', 'n', 'i'}).value()), "0002000000");

  store.run("DEFINE DATABASE x COMMENT 'first'", Selection{"a", std::nullopt});
  store.run("DEFINE DATABASE OVERWRITE x COMMENT 'second'", Selection{"a", std::nullopt});
  EXPECT_EQ(store.db("a", "x")->id, 0u);
  EXPECT_EQ(store.db("a", "x")->comment, "second");
}

// The stored definition carries neither clause flag, the comment and change
// feed as given, and no id when the statement arrived with one.
TEST(SchemaStatements, StoredDefinitionFields) {
  Store store;
  store.run("DEFINE NAMESPACE IF NOT EXISTS test COMMENT 'c'; DEFINE DATABASE OVERWRITE app CHANGEFEED 1h INCLUDE ORIGINAL");
  auto ns = store.ns("test");
  EXPECT_FALSE(ns->if_not_exists);
  EXPECT_FALSE(ns->overwrite);
  EXPECT_EQ(ns->comment, "c");
  auto db = store.db("test", "app");
  EXPECT_FALSE(db->overwrite);
  ASSERT_TRUE(db->changefeed);
  EXPECT_EQ(db->changefeed->expiry, sql::Duration::from_secs(3600));
  EXPECT_TRUE(db->changefeed->store_diff);

  sql::DefineNamespaceStatement with_id;
  with_id.id = 7;
  with_id.name = "given";
  sql::DefineStatement given{sql::DefineStatement::Namespace{with_id}};
  auto t = store.tx();
  ASSERT_EQ(run_statement(sql::Statement{sql::Statement::Define{given}}, context_with(t), options({})), kNone);
  ASSERT_TRUE(t->commit());
  EXPECT_EQ(store.ns("given")->id, std::nullopt);
  EXPECT_EQ(hex(store.bytes(key::Key{'/', '!', 'n', 'i'}).value()), "0001000000");
}

// Later reads of the same transaction see the change: the catalogue cache
// is cleared after a write, and left alone by an early end or a failure.
TEST(SchemaStatements, TheTransactionCacheIsClearedAfterAChange) {
  Store store;
  store.run("DEFINE NAMESPACE a");
  auto t = store.tx();
  auto c = context_with(t);
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& d : *t->all_ns().value()) out.push_back(d.name);
    return out;
  };
  auto one = [&](const std::string& text) { return run_statement(parse(text).at(0), c, options({})); };
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
  ASSERT_TRUE(t->get_ns("a"));
  const std::size_t cached = t->cache().size();
  ASSERT_GT(cached, 0u);
  EXPECT_EQ(one("DEFINE NAMESPACE IF NOT EXISTS a"), kNone);
  EXPECT_EQ(one("DEFINE NAMESPACE a"), "The namespace 'a' already exists");
  EXPECT_EQ(one("REMOVE NAMESPACE IF EXISTS nope"), kNone);
  EXPECT_EQ(t->cache().size(), cached);
  EXPECT_EQ(one("DEFINE NAMESPACE b"), kNone);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(one("REMOVE NAMESPACE a"), kNone);
  EXPECT_EQ(names(), std::vector<std::string>{"b"});
  EXPECT_EQ(t->get_ns("a").error().message(), "The namespace 'a' does not exist");
  ASSERT_TRUE(t->commit());
}

// A definition that cannot be read is not replaced: only the kind's own
// absence lets a DEFINE write.
TEST(SchemaStatements, ADamagedDefinitionFailsTheStatement) {
  Store store;
  store.raw(key::root::ns::encode("test"), {0xFF, 0xFF});
  store.raw(key::namespace_::db::encode("test", "app"), {0xFF, 0xFF});
  auto out = store.run(
      "DEFINE NAMESPACE test; DEFINE NAMESPACE OVERWRITE test; REMOVE NAMESPACE test; DEFINE DATABASE app; "
      "REMOVE DATABASE IF EXISTS app");
  ASSERT_EQ(out.size(), 5u);
  for (const auto& o : out) EXPECT_NE(o, kNone);
  EXPECT_EQ(hex(store.bytes(key::root::ns::encode("test")).value()), "ffff");

  // A damaged generator fails the allocation.
  Store other;
  other.raw(key::Key{'/', '!', 'n', 'i'}, {0x07});
  auto r = other.run("DEFINE NAMESPACE a");
  EXPECT_EQ(r.at(0).rfind("Bincode error: ", 0), 0u) << r.at(0);
}

// REMOVE deletes the definition and every key under the level's prefix,
// nothing of a level whose name only begins the same; EXPUNGE leaves the
// same store on RocksDB.
TEST(SchemaStatements, RemoveDeletesEverythingBeneath) {
  auto fill = [](Store& s) {
    s.run("DEFINE NAMESPACE test; DEFINE DATABASE app; DEFINE DATABASE keep; DEFINE NAMESPACE test2");
    s.run("DEFINE DATABASE app", Selection{"test2", std::nullopt});
    s.raw(key::Key{'/', '*', 't', 'e', 's', 't', 0, '*', 'a', 'p', 'p', 0, '*', 't', 0, '*', 'r', 0}, {1});
    s.raw(key::Key{'/', '*', 't', 'e', 's', 't', '2', 0, '*', 'a', 'p', 'p', 0, '*', 't', 0, '*', 'r', 0}, {1});
  };
  struct Case {
    std::string remove, expunge;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"REMOVE DATABASE app", "REMOVE DATABASE AND EXPUNGE app",
       {"/!ni", "/!nstest\\x00", "/!nstest2\\x00", "/*test\\x00!dbkeep\\x00", "/*test2\\x00!dbapp\\x00",
        "/*test2\\x00*app\\x00*t\\x00*r\\x00", "/+\\x00\\x00\\x00\\x00!di", "/+\\x00\\x00\\x00\\x01!di"}},
      {"REMOVE NAMESPACE test", "REMOVE NAMESPACE AND EXPUNGE test",
       {"/!ni", "/!nstest2\\x00", "/*test2\\x00!dbapp\\x00", "/*test2\\x00*app\\x00*t\\x00*r\\x00",
        "/+\\x00\\x00\\x00\\x00!di", "/+\\x00\\x00\\x00\\x01!di"}},
  };
  for (const auto& c : cases) {
    Store plain, expunged;
    fill(plain);
    fill(expunged);
    EXPECT_EQ(plain.run(c.remove), std::vector<std::string>{kNone});
    EXPECT_EQ(expunged.run(c.expunge), std::vector<std::string>{kNone});
    EXPECT_EQ(plain.all_keys(), c.keys) << c.remove;
    EXPECT_EQ(expunged.all_keys(), c.keys) << c.expunge;
  }
  // A namespace defined again after its removal gets a new id.
  Store store;
  fill(store);
  store.run("REMOVE NAMESPACE test; DEFINE NAMESPACE test");
  EXPECT_EQ(store.ns("test")->id, 2u);
}

}  // namespace
}  // namespace engine::dbs::schema

namespace engine::dbs::schema {
namespace {

// The stored form, to compare whole definitions.
std::vector<std::uint8_t> stored(const sql::DefineTableStatement& d) { return rev::to_stored_value(d).value(); }

std::string kind_text(const sql::DefineFieldStatement& f) { return f.kind ? sql::to_string(*f.kind) : "(none)"; }

struct TableReads {
  Store& store;
  // The field definitions of a table, as "path kind".
  std::vector<std::string> fields(const std::string& tb) {
    auto t = store.tx(false);
    auto list = t->all_tb_fields("test", "test", tb).value();
    (void)t->cancel();
    std::vector<std::string> out;
    for (const auto& f : *list) out.push_back(sql::to_string(f.name) + " " + kind_text(f));
    return out;
  }
  sql::DefineTableStatement table(const std::string& tb) {
    auto t = store.tx(false);
    auto d = t->get_tb("test", "test", tb).value();
    (void)t->cancel();
    return *d;
  }
  bool registered(const std::string& source, const std::string& view) {
    return store.bytes(key::table::ft::encode("test", "test", source, view)).has_value();
  }
};

// The element definitions a type implies, level by level.
TEST(FieldDefinitions, ElementDefinitionsOfEachType) {
  struct Case {
    const char* type;
    std::vector<std::string> expect;
  };
  const std::vector<Case> cases = {
      {"array<array<int>>", {"x array<array<int>>", "x[*] array<int>", "x[*][*] int"}},
      {"array<array>", {"x array<array>", "x[*] array"}},
      {"option<array<string>>", {"x option<array<string>>", "x[*] string"}},
      {"set<string>", {"x set<string>", "x[*] string"}},
      {"array<string> | set<int>", {"x array<string> | set<int>", "x[*] string | int"}},
      {"array<option<int>>", {"x array<option<int>>", "x[*] option<int>"}},
      {"array<any>", {"x array"}},
      {"option<array>", {"x option<array>"}},
      {"record<user>", {"x record<user>"}},
      {"", {"x (none)"}},
  };
  for (const auto& c : cases) {
    Store store;
    const std::string text = std::string("DEFINE FIELD x ON t") + (*c.type ? " TYPE " : "") + c.type;
    ASSERT_EQ(store.run(text), std::vector<std::string>{kNone}) << text;
    EXPECT_EQ(TableReads{store}.fields("t"), c.expect) << c.type;
  }
  // An element of an either of one collection member stays an either.
  Store store;
  ASSERT_EQ(store.run("DEFINE FIELD x ON t TYPE array<string> | int").at(0), kNone);
  auto t = store.tx(false);
  auto el = t->get_tb_field("test", "test", "t", "x[*]").value();
  EXPECT_TRUE(std::holds_alternative<sql::Kind::Either>(el->kind->v));
}

// A relation's ends follow `in` and `out`; a failed end leaves nothing.
TEST(FieldDefinitions, RelationEnds) {
  Store store;
  TableReads reads{store};
  ASSERT_EQ(store.run("DEFINE TABLE r TYPE RELATION FROM person TO post").at(0), kNone);
  EXPECT_EQ(reads.fields("r"), (std::vector<std::string>{"in record<person>", "out record<post>"}));
  const auto before = reads.table("r");
  EXPECT_EQ(store.run("DEFINE FIELD OVERWRITE in ON r TYPE record<person>").at(0), kNone);
  const auto same = reads.table("r");
  EXPECT_NE(same.cache_fields_ts, before.cache_fields_ts);
  // Already that end: only the field's own marker renewal.
  auto unmarked = same;
  unmarked.cache_fields_ts = before.cache_fields_ts;
  EXPECT_EQ(stored(unmarked), stored(before));

  EXPECT_EQ(store.run("DEFINE FIELD OVERWRITE out ON r TYPE record<user>").at(0), kNone);
  const auto r = reads.table("r");
  const auto& rel = std::get<sql::TableType::Relation>(r.kind.v).v;
  EXPECT_EQ(sql::to_string(*rel.from), "record<person>");
  EXPECT_EQ(sql::to_string(*rel.to), "record<user>");

  EXPECT_EQ(store.run("DEFINE FIELD OVERWRITE in ON r TYPE array<string>").at(0),
            "An error occurred: in field on a relation must be a record");
  EXPECT_EQ(reads.fields("r"), (std::vector<std::string>{"in record<person>", "out record<user>"}));

  // Not a relation: no check, no end.
  EXPECT_EQ(store.run("DEFINE FIELD in ON n TYPE string; DEFINE FIELD out ON n TYPE int"),
            (std::vector<std::string>{kNone, kNone}));
}

// A field listing that cannot be read fails the definition rather than
// rewriting element definitions from nothing.
TEST(FieldDefinitions, ADamagedFieldListingFailsTheDefinition) {
  Store store;
  ASSERT_EQ(store.run("DEFINE TABLE t").at(0), kNone);
  store.raw(key::table::fd::encode("test", "test", "t", "broken"), {0xFF, 0xFF});
  EXPECT_EQ(store.run("DEFINE FIELD plain ON t TYPE int").at(0), kNone);
  const auto r = store.run("DEFINE FIELD x ON t TYPE array<int>").at(0);
  EXPECT_NE(r, kNone);
  EXPECT_FALSE(store.bytes(key::table::fd::encode("test", "test", "t", "x")).has_value()) << r;
  // Nor is a definition that cannot be read replaced.
  const auto damaged = store.run("DEFINE FIELD OVERWRITE broken ON t").at(0);
  EXPECT_EQ(damaged.rfind("Versioned error: ", 0), 0u) << damaged;
}

struct Views {
  Store& store;
  // v reads from t and u: its definition and its registrations, written as
  // a view definition leaves them.
  void define(const std::string& v, const std::vector<std::string>& sources) {
    std::string from;
    for (const auto& s : sources) from += (from.empty() ? "" : ", ") + s;
    auto stmts = parse("DEFINE TABLE " + v + " AS SELECT * FROM " + from);
    const auto& def = std::get<sql::DefineStatement::Table>(std::get<sql::Statement::Define>(stmts.at(0).v).v->v).v;
    auto t = store.tx();
    ASSERT_TRUE(t->set(key::database::tb::encode("test", "test", v), def));
    for (const auto& s : sources) ASSERT_TRUE(t->set(key::table::ft::encode("test", "test", s, v), def));
    ASSERT_TRUE(t->commit());
  }
};

TEST(TableRemoval, ViewsAndTheirSources) {
  // Removing a view: each source forgets it and gets a new view marker,
  // nothing else of the source changes.
  {
    Store store;
    TableReads reads{store};
    ASSERT_EQ(store.run("DEFINE TABLE t COMMENT 'c'; DEFINE TABLE u"), (std::vector<std::string>{kNone, kNone}));
    Views{store}.define("v", {"t", "u"});
    const auto t0 = reads.table("t"), u0 = reads.table("u");
    EXPECT_EQ(store.run("REMOVE TABLE v").at(0), kNone);
    EXPECT_FALSE(reads.registered("t", "v"));
    EXPECT_FALSE(reads.registered("u", "v"));
    for (auto [before, name] : {std::pair{t0, "t"}, std::pair{u0, "u"}}) {
      auto after = reads.table(name);
      EXPECT_NE(after.cache_tables_ts, before.cache_tables_ts) << name;
      after.cache_tables_ts = before.cache_tables_ts;
      EXPECT_EQ(stored(after), stored(before)) << name;
    }
  }
  // Removing a source: the view becomes an ordinary table with its markers,
  // and leaves its other sources too, which then list their views afresh.
  {
    Store store;
    TableReads reads{store};
    ASSERT_EQ(store.run("DEFINE TABLE t; DEFINE TABLE u"), (std::vector<std::string>{kNone, kNone}));
    Views{store}.define("v", {"t", "u"});
    const auto v0 = reads.table("v"), u0 = reads.table("u");
    EXPECT_EQ(store.run("REMOVE TABLE t").at(0), kNone);
    const auto v1 = reads.table("v");
    EXPECT_FALSE(v1.view.has_value());
    EXPECT_EQ(v1.cache_tables_ts, v0.cache_tables_ts);
    EXPECT_EQ(v1.cache_fields_ts, v0.cache_fields_ts);
    EXPECT_FALSE(reads.registered("u", "v"));
    EXPECT_NE(reads.table("u").cache_tables_ts, u0.cache_tables_ts);
  }
  // IF EXISTS forgives only the table's own absence: a view that lost its
  // definition is a fault, and the removal is not committed.
  {
    Store store;
    ASSERT_EQ(store.run("DEFINE TABLE t").at(0), kNone);
    Views{store}.define("v", {"t"});
    {
      auto t = store.tx();
      ASSERT_TRUE(t->del(key::database::tb::encode("test", "test", "v")));
      ASSERT_TRUE(t->commit());
    }
    EXPECT_EQ(store.run("REMOVE TABLE IF EXISTS t").at(0), "The table 'v' does not exist");
    EXPECT_TRUE(TableReads{store}.registered("t", "v"));
    EXPECT_EQ(store.run("REMOVE TABLE IF EXISTS nope").at(0), kNone);
  }
}

// A table's id comes from its database's generator when both parents are
// numbered; OVERWRITE numbers it afresh.
TEST(TableDefinitions, IdsAndRelationFields) {
  Store store;
  TableReads reads{store};
  ASSERT_EQ(store.run("DEFINE NAMESPACE test; DEFINE DATABASE test; DEFINE TABLE a; DEFINE TABLE b"),
            (std::vector<std::string>(4, kNone)));
  EXPECT_EQ(reads.table("a").id, std::optional<std::uint32_t>(0));
  EXPECT_EQ(reads.table("b").id, std::optional<std::uint32_t>(1));
  ASSERT_EQ(store.run("DEFINE TABLE OVERWRITE a").at(0), kNone);
  EXPECT_EQ(reads.table("a").id, std::optional<std::uint32_t>(2));

  Store implicit;
  ASSERT_EQ(implicit.run("DEFINE TABLE a TYPE RELATION; ALTER TABLE a TYPE NORMAL"),
            (std::vector<std::string>{kNone, kNone}));
  EXPECT_FALSE(TableReads{implicit}.table("a").id.has_value());
  EXPECT_EQ(TableReads{implicit}.fields("a"), (std::vector<std::string>{"in record", "out record"}));
}

// Strict sessions define nothing under a missing level, and nothing of the
// failed statement stays.
TEST(TableDefinitions, StrictSessionsNeedTheLevelsAbove) {
  struct Case {
    const char* text;
    const char* expect;
  };
  const std::vector<Case> cases = {
      {"DEFINE TABLE t", "The namespace 'test' does not exist"},
      {"DEFINE FIELD f ON nope", "The table 'nope' does not exist"},
      {"DEFINE EVENT e ON nope THEN 1", "The table 'nope' does not exist"},
  };
  for (const auto& c : cases) {
    Store store;
    Selection strict;
    strict.strict = true;
    if (std::string(c.expect).find("table") != std::string::npos) {
      ASSERT_EQ(store.run("DEFINE NAMESPACE test; DEFINE DATABASE test"), (std::vector<std::string>{kNone, kNone}));
    }
    const auto before = store.all_keys();
    EXPECT_EQ(store.run(c.text, strict), std::vector<std::string>{c.expect}) << c.text;
    EXPECT_EQ(store.all_keys(), before) << c.text;
  }
}

// A table with a change feed records its own definition in it, from DEFINE
// and from an ALTER that sets one.
TEST(TableDefinitions, ChangeFeedRecordsTheDefinition) {
  auto feed_keys = [](const std::string& text) {
    Store store;
    for (const auto& s : parse(text)) {
      auto t = store.tx();
      EXPECT_EQ(run_statement(s, context_with(t), options({})), kNone);
      EXPECT_TRUE(t->lock().value()->write_changes());
      EXPECT_TRUE(t->commit());
    }
    std::size_t n = 0;
    for (const auto& k : store.all_keys()) n += k.find("\\x00#") != std::string::npos;
    return n;
  };
  EXPECT_EQ(feed_keys("DEFINE TABLE t"), 0u);
  EXPECT_EQ(feed_keys("DEFINE TABLE t CHANGEFEED 1h"), 1u);
  EXPECT_EQ(feed_keys("DEFINE TABLE t; ALTER TABLE t COMMENT 'c'"), 0u);
  EXPECT_EQ(feed_keys("DEFINE TABLE t; ALTER TABLE t CHANGEFEED 1h"), 1u);
}

// Each change to a table's lists renews that list's marker alone; the
// table defined again renews them all; early ends renew nothing.
TEST(TableDefinitions, ChangeMarkers) {
  struct Case {
    const char* text;
    const char* renewed;  // f(ields), e(vents), t(ables), i(ndexes), l(ive queries): the markers that change
  };
  const std::vector<Case> cases = {
      {"DEFINE FIELD g ON t", "f"},
      {"DEFINE FIELD IF NOT EXISTS f ON t", ""},
      {"REMOVE FIELD f ON t", "f"},
      {"REMOVE FIELD IF EXISTS nope ON t", ""},
      {"DEFINE EVENT e2 ON t THEN 1", "e"},
      {"DEFINE EVENT OVERWRITE e ON t THEN 2", "e"},
      {"DEFINE EVENT IF NOT EXISTS e ON t THEN 1", ""},
      {"REMOVE EVENT e ON t", "e"},
      {"ALTER TABLE t COMMENT 'x'", ""},
      {"ALTER TABLE t TYPE RELATION", "f"},
      {"DEFINE TABLE OVERWRITE t", "fetil"},
      {"DEFINE TABLE OVERWRITE t TYPE RELATION", "fetil"},
      {"DEFINE TABLE IF NOT EXISTS t", ""},
  };
  for (const auto& c : cases) {
    Store store;
    TableReads reads{store};
    ASSERT_EQ(store.run("DEFINE TABLE t; DEFINE FIELD f ON t; DEFINE EVENT e ON t THEN 1"),
              (std::vector<std::string>(3, kNone)));
    const auto a = reads.table("t");
    ASSERT_EQ(store.run(c.text), std::vector<std::string>{kNone}) << c.text;
    const auto b = reads.table("t");
    std::string renewed;
    if (a.cache_fields_ts != b.cache_fields_ts) renewed += "f";
    if (a.cache_events_ts != b.cache_events_ts) renewed += "e";
    if (a.cache_tables_ts != b.cache_tables_ts) renewed += "t";
    if (a.cache_indexes_ts != b.cache_indexes_ts) renewed += "i";
    if (a.cache_lives_ts != b.cache_lives_ts) renewed += "l";
    EXPECT_EQ(renewed, c.renewed) << c.text;
  }
}

}  // namespace
}  // namespace engine::dbs::schema
