// Data statements run by a record user, whose table permissions decide
// what the statements return.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ds/ds_test_env.h"
#include "engine/sql/statement/auth.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;

// An UPSERT whose WHERE matches updates the match and creates nothing, even
// when the SELECT permission hides its output; matching nothing, it creates
// one record.
TEST(RecordUser, AnUpsertWhoseOutputIsHiddenMakesNoFallbackRecord) {
  Engine e;
  ctx::Session user = e.session;
  user.auth = std::make_shared<const sql::Auth>(
      sql::Auth{sql::Actor{sql::Resource{"", {}, sql::Level{sql::Level::Record{"test", "test", "user:1"}}}, {}}});
  e.run("DEFINE TABLE t PERMISSIONS FOR select NONE FOR create, update FULL; CREATE t:1 SET name = 'n', v = 0");
  int v = 0;
  for (std::string parallel : {"", " PARALLEL"}) {
    ++v;
    EXPECT_EQ(e.run("UPSERT t SET v += 1 WHERE name = 'n'" + parallel, &user), Lines{"[]"}) << parallel;
    EXPECT_EQ(e.run("SELECT * FROM t"), Lines{"[{ id: t:1, name: 'n', v: " + std::to_string(v) + " }]"}) << parallel;
  }
  EXPECT_EQ(e.run("UPSERT t SET v = 9 WHERE name = 'x'", &user), Lines{"[]"});
  EXPECT_EQ(e.run("RETURN array::sort((SELECT VALUE v FROM t))"), Lines{"[2, 9]"});
}

// A record user's counts and conditions see only the records the table lets
// it see, sequential and PARALLEL alike; the owner sees them all.
TEST(RecordUser, CountsAndConditionsSeeOnlyVisibleRecords) {
  Engine e;
  ctx::Session user = e.session;
  user.auth = std::make_shared<const sql::Auth>(
      sql::Auth{sql::Actor{sql::Resource{"", {}, sql::Level{sql::Level::Record{"test", "test", "user:1"}}}, {}}});
  e.run("DEFINE TABLE t PERMISSIONS FOR select WHERE seen = true; DEFINE TABLE u PERMISSIONS FOR select NONE;"
        "CREATE t:1 SET seen = true, n = 1; CREATE t:2 SET seen = false, n = 2; CREATE t:3 SET seen = true, n = 3;"
        "CREATE u:1 SET n = 1");
  for (std::string parallel : {"", " PARALLEL"}) {
    EXPECT_EQ(e.run("SELECT count() FROM t GROUP ALL" + parallel, &user), Lines{"[{ count: 2 }]"}) << parallel;
    EXPECT_EQ(e.run("SELECT count() FROM u GROUP ALL" + parallel, &user), Lines{"[]"}) << parallel;
    EXPECT_EQ(e.run("SELECT VALUE n FROM t WHERE n > 1" + parallel, &user), Lines{"[3]"}) << parallel;
    EXPECT_EQ(e.run("SELECT count() FROM t GROUP ALL" + parallel), Lines{"[{ count: 3 }]"}) << parallel;
  }
}

}  // namespace
}  // namespace engine::ds
