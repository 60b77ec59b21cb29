// INFO on what has no statement text (models, nodes) and on selections the
// query files cannot unset.
#include <gtest/gtest.h>

#include "engine/ds/ds_test_env.h"
#include "engine/key/change.h"
#include "engine/kvs/node/node.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"

namespace engine::ds {
namespace {

using namespace fixture;

// Builds the statement as a value instead of parsing text. Two calls differ only in version, and
// full permissions are what INFO later prints as "permissions: true".
sql::Statement define_model(std::string version) {
  sql::DefineModelStatement m;
  m.name = "m";
  m.version = std::move(version);
  m.hash = "h";
  m.permissions = sql::Permission{sql::Permission::Full{}};
  return sql::Statement{sql::Statement::Define{sql::DefineStatement{sql::DefineStatement::Model{std::move(m)}}}};
}

TEST(InfoModelsAndNodes, OneTextPerModelNameAndEveryNode) {
  Engine e;
  ASSERT_EQ(lines(e.ds->process(sql::Query{{define_model("1.0.0"), define_model("2.0.0")}}, e.session, nullptr)),
            (Lines{"NONE", "NONE"}));
  const Lines models = e.run("INFO FOR DB; INFO FOR DB STRUCTURE");
  ASSERT_EQ(models.size(), 2u);
  // The plain form is keyed by model name, so both versions share the one key m and only the 2.0.0
  // text remains. The STRUCTURE form is an array and keeps an entry for each version.
  EXPECT_NE(models[0].find("models: { m: 'DEFINE MODEL ml::m<2.0.0>"), std::string::npos) << models[0];
  EXPECT_EQ(models[0].find("1.0.0"), std::string::npos) << models[0];
  EXPECT_NE(models[1].find("models: [{ name: 'm', permissions: true, version: '1.0.0' }, "
                           "{ name: 'm', permissions: true, version: '2.0.0' }]"),
            std::string::npos)
      << models[1];

  // The node record is written straight to the store and must be committed first, since e.run is
  // not handed this transaction. Its last field, true, marks it archived: "ARCHIVED" in the text,
  // "active: false" in the structure.
  auto tx = *e.ds->transaction(kvs::TransactionType::Write, kvs::LockType::Optimistic);
  const auto gone = *base::uuid::Uuid::parse("00000000-0000-0000-0000-000000000001");
  ASSERT_TRUE(tx->set(key::root::nd::encode(gone), kvs::Node{gone, kvs::Timestamp{1234}, true}));
  ASSERT_TRUE(tx->commit());
  const Lines nodes = e.run("INFO FOR ROOT; INFO FOR ROOT STRUCTURE");
  ASSERT_EQ(nodes.size(), 2u);
  const std::string id = gone.to_string();
  EXPECT_NE(nodes[0].find("\"" + id + "\": 'NODE " + id + " SEEN 1234 ARCHIVED'"), std::string::npos) << nodes[0];
  EXPECT_NE(nodes[0].find(" ACTIVE'"), std::string::npos) << nodes[0];
  EXPECT_NE(nodes[1].find("{ active: false, id: u'" + id + "', seen: 1234 }"), std::string::npos) << nodes[1];
  // The engine's own node is the active one. The match stops after its id because its seen time is
  // not fixed, unlike the 1234 above.
  EXPECT_NE(nodes[1].find("{ active: true, id: u'" + e.ds->id().to_string() + "'"), std::string::npos) << nodes[1];
}

TEST(InfoSelections, LevelsNeedTheirSelection) {
  Engine e;
  // The same name at two levels lets the lookups without ON below show which level answered.
  ASSERT_EQ(e.run("DEFINE USER u ON ROOT PASSWORD 'p'; DEFINE USER u ON NAMESPACE PASSWORD 'p'"), (Lines{"NONE", "NONE"}));
  ctx::Session none;
  ctx::Session ns_only;
  ns_only.ns = "test";
  const std::string no_ns = "error: Specify a namespace to use", no_db = "error: Specify a database to use";
  // A missing namespace is reported before a missing database, even for DB, TABLE and INDEX.
  // Neither t nor i is defined, so the selection is checked before the lookup.
  EXPECT_EQ(e.run("INFO FOR NS; INFO FOR DB; INFO FOR TABLE t; INFO FOR INDEX i ON t; INFO FOR USER u ON NAMESPACE", &none),
            (Lines{no_ns, no_ns, no_ns, no_ns, no_ns}));
  EXPECT_EQ(e.run("INFO FOR DB; INFO FOR TABLE t; INFO FOR USER u ON DATABASE", &ns_only), (Lines{no_db, no_db, no_db}));
  // Without ON the level follows the session: nothing selected finds the ROOT user, a namespace
  // alone finds the NAMESPACE one.
  EXPECT_EQ(e.run("INFO FOR USER u", &none),
            Lines{"\"DEFINE USER u ON ROOT PASSHASH '[REDACTED]' ROLES Viewer DURATION FOR TOKEN 1h, FOR SESSION NONE\""});
  // 34 is the length of the expected prefix, so the two change together.
  EXPECT_EQ(e.run("INFO FOR USER u STRUCTURE", &ns_only).at(0).substr(0, 34), "{ base: 'NAMESPACE', duration: { s");
}

}  // namespace
}  // namespace engine::ds
