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

}  // namespace
}  // namespace engine::ds
