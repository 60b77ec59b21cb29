// Views and events write what the session itself may not: their
// definitions needed the right to edit the table, so their writes are
// theirs. Run end to end, as a record user with authentication on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/sql/fmt.h"
#include "engine/sql/statement/auth.h"
#include "engine/syn/query.h"

namespace engine::doc {
namespace {

// The directory is declared before the datastore, so members are destroyed in the order that
// closes the datastore first and removes its files afterwards.
struct Engine {
  kvs::rocksdb::test::TempDir dir;
  std::unique_ptr<ds::Datastore> ds;
  ctx::Session session;

  Engine() {
    auto r = ds::Datastore::open(dir / "db");
    EXPECT_TRUE(r) << r.error().message();
    // Leaves `ds` null when the datastore doesn't open; the expectation above has already failed
    // the test by then.
    if (!r) return;
    ds = std::move(*r);
    EXPECT_TRUE(ds->check_storage_version());
    EXPECT_TRUE(ds->join_cluster());
    session.ns = "test";
    session.db = "test";
  }

  // Gives one line per statement, with a statement's error in its place. A failure of the whole
  // query gives a single line starting with "failed: ".
  std::vector<std::string> run(const std::string& text) {
    auto q = syn::parse(text);
    EXPECT_TRUE(q) << text;
    if (!q) return {};
    auto rs = ds->process(std::move(*q), session, nullptr);
    if (!rs) return {"failed: " + rs.error().message()};
    std::vector<std::string> out;
    for (const auto& r : *rs) out.push_back(r.result ? r.result->to_string() : "error: " + r.result.error().message());
    return out;
  }

  // Needs both halves: the session's identity as a record user, and the datastore's switch that
  // makes permissions count. as_owner() takes both back.
  void as_record_user() {
    auto user = std::make_shared<sql::Auth>();
    user->actor.res.level = sql::Level{sql::Level::Record{"test", "test", "user:1"}};
    user->actor.res.kind = sql::ResourceKind{sql::ResourceKind::Actor{}};
    session.auth = user;
    ds->set_auth_enabled(true);
  }
  void as_owner() {
    session.auth = nullptr;
    ds->set_auth_enabled(false);
  }
};

using Lines = std::vector<std::string>;

TEST(SideEffects, ViewsAndEventsWriteWhatTheSessionMayNot) {
  Engine e;
  ASSERT_EQ(e.run("DEFINE TABLE src PERMISSIONS FULL;"
                  "DEFINE TABLE log PERMISSIONS NONE;"
                  "DEFINE TABLE plain PERMISSIONS NONE AS SELECT x FROM src;"
                  "DEFINE TABLE grouped PERMISSIONS NONE AS SELECT g, count() AS n FROM src GROUP BY g;"
                  "DEFINE EVENT e ON src WHEN $before.x != $after.x THEN (CREATE log SET x = $after.x)"),
            Lines(5, "NONE"));
  e.as_record_user();
  // The session may neither write nor read the targets itself.
  EXPECT_EQ(e.run("CREATE log SET x = 0; SELECT * FROM plain"), (Lines{"[]", "[]"}));
  EXPECT_EQ(e.run("CREATE src:1 SET g = 1, x = 1 RETURN NONE; UPDATE src:1 SET x = 2 RETURN NONE"),
            (Lines{"[]", "[]"}));
  e.as_owner();
  // The create changes x from NONE to 1 and the update from 1 to 2, so the event logs 1 and 2. The
  // plain view follows src:1 to x = 2, and the group g = 1 still counts one record, as the update
  // replaces its share.
  EXPECT_EQ(e.run("SELECT VALUE x FROM log ORDER BY x; SELECT * FROM plain; SELECT * FROM grouped"),
            (Lines{"[1, 2]", "[{ id: plain:1, x: 2 }]", "[{ g: 1, id: grouped:[1], n: 1 }]"}));
}

}  // namespace
}  // namespace engine::doc
