#include "engine/dbs/stmt/live.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/dbs/executor.h"
#include "engine/dbs/statement.h"
#include "engine/syn/query.h"

namespace engine::dbs {
namespace {

// The refusals LIVE and KILL make before they touch the store, so no
// transaction is set. Options made without a datastore carry no node id.
std::string run(std::string_view text, bool realtime, const char* ns = "test", const char* db = "test") {
  auto q = syn::parse(text);
  EXPECT_TRUE(q && q->statements.size() == 1) << text;
  if (!q || q->statements.empty()) return "";
  ctx::Context c = ctx::Context::background();
  c.set_evaluator(evaluator());
  c.add_value("x", std::make_shared<const sql::Value>(std::string("nope")));
  ctx::Session s;
  if (ns) s.ns = ns;
  if (db) s.db = db;
  s.realtime = realtime;
  auto r = compute(q->statements[0], ctx::Context::freeze(std::move(c)), ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, s), nullptr);
  return r ? r->to_string() : r.error().message();
}

TEST(LiveKill, RefusalsBeforeTheStore) {
  const std::string no_node = "The database encountered unreachable logic: dbs/options:373: No Node ID is specified";
  struct Case {
    const char* query;
    bool realtime;
    const char* ns;
    const char* db;
    std::string want;
  } cases[] = {
      {"LIVE SELECT * FROM t", false, nullptr, nullptr, "Unable to perform the realtime query"},
      {"KILL $x", false, nullptr, nullptr, "Unable to perform the realtime query"},
      {"LIVE SELECT * FROM t", true, nullptr, nullptr, "Specify a namespace to use"},
      {"KILL $x", true, "test", nullptr, "Specify a database to use"},
      // Without a node id LIVE stops at once, before its target is looked at...
      {"LIVE SELECT * FROM $nothing", true, "test", "test", no_node},
      // ...and KILL only once its id is known to be one.
      {"KILL $x", true, "test", "test", "Can not execute KILL statement using id '$x'"},
      {"KILL u'0192a2b3-0000-7000-8000-000000000000'", true, "test", "test", no_node},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.query, c.realtime, c.ns, c.db), c.want) << c.query;
}

}  // namespace
}  // namespace engine::dbs
