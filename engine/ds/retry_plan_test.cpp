// The retries and skips of a text, noted and replayed: a replay sends each
// record noted straight to the record its first attempt went on with, or
// skips it, and leaves what the text leaves when its records are tried
// again or skipped.
#include <gtest/gtest.h>

#include "engine/ds/ds_test_env.h"
#include "tests/retry_plan.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;
using retry_plan::RetryPlan;

TEST(RetryPlan, AReplayLeavesWhatTheRetriesLeft) {
  // Taken ids and unique values, a nested record of its own inside each
  // first attempt, and records of other tables that only the kept
  // attempts write.
  const std::string text =
      "DEFINE INDEX uk ON t FIELDS k UNIQUE;"
      "DEFINE EVENT e ON t THEN { INSERT INTO log { id: 1, n: 1 } ON DUPLICATE KEY UPDATE n += 1 };"
      "DEFINE FIELD f ON t VALUE $value OR (UPSERT type::thing('side', k) SET n = 1);"
      "FOR $i IN 0..4 { CREATE type::thing('t', $i) SET k = $i };"
      "FOR $i IN 2..6 { INSERT INTO t { id: $i, k: $i + 10 } ON DUPLICATE KEY UPDATE by = 'id' };"
      "FOR $i IN [0, 1, 20] { INSERT INTO t { k: $i } ON DUPLICATE KEY UPDATE by = 'value' };";
  const std::string read = "SELECT * FROM t WHERE by != NONE ORDER BY id; SELECT * FROM log; SELECT VALUE id FROM side;";
  const auto plan = std::make_shared<RetryPlan>();
  Lines retried;
  {
    Engine e;
    e.ds->set_retry_observer(plan);
    plan->record();
    e.run(text);
    plan->stop();
    retried = e.run(read);
  }
  // t:2 and t:3 by their ids, t:0 and t:1 by their values, and the log
  // record by its id each time an event ran after the first.
  std::size_t on_t = 0;
  for (const RetryPlan::Retry& r : plan->retries()) {
    ASSERT_TRUE(r.with);
    EXPECT_EQ(r.own.tb, r.with->tb);
    on_t += r.with->tb == "t";
  }
  EXPECT_EQ(on_t, 4u);
  EXPECT_EQ(retried[1], "[{ id: log:1, n: 11 }]");
  EXPECT_EQ(retried[2], "[side:0, side:1, side:2, side:3, side:14, side:15, side:20]");

  EXPECT_GE(plan->rollbacks(), plan->retries().size());
  Engine e;
  e.ds->set_retry_observer(plan);
  plan->replay();
  e.run(text);
  plan->stop();
  EXPECT_FALSE(plan->diverged());
  EXPECT_EQ(plan->rollbacks(), 0u);
  EXPECT_EQ(e.run(read), retried);
}

TEST(RetryPlan, AReplaySkipsTheRowsIgnoreSkipped) {
  // Each row writes records of other tables before its id is found taken:
  // a skipped row leaves none of them.
  const std::string text =
      "CREATE t:1; CREATE t:3;"
      "DEFINE FIELD f ON t VALUE $value OR (UPSERT type::thing('side', k) SET n = 1);"
      "FOR $i IN 0..5 { INSERT IGNORE INTO t { id: $i, k: $i + 10 } };"
      "INSERT IGNORE INTO t [{ id: 1, k: 30 }, { id: 7, k: 7 }];";
  const std::string read = "SELECT VALUE id FROM t; SELECT VALUE id FROM side;";
  const Lines expected = {"[t:0, t:1, t:2, t:3, t:4, t:7]", "[side:7, side:10, side:12, side:14]"};
  const auto plan = std::make_shared<RetryPlan>();
  {
    Engine e;
    e.ds->set_retry_observer(plan);
    plan->record();
    e.run(text);
    plan->stop();
    EXPECT_EQ(e.run(read), expected);
  }
  std::vector<std::string> skipped;
  for (const RetryPlan::Retry& r : plan->retries()) {
    EXPECT_FALSE(r.with);
    skipped.push_back(r.own.to_string());
  }
  EXPECT_EQ(skipped, (std::vector<std::string>{"t:1", "t:3", "t:1"}));

  Engine e;
  e.ds->set_retry_observer(plan);
  plan->replay();
  e.run(text);
  plan->stop();
  EXPECT_EQ(plan->rollbacks(), 0u);
  EXPECT_EQ(e.run(read), expected);
}

// A datastore with no observer watches nothing: another's plan is not
// told of its records.
TEST(RetryPlan, OnlyTheDatastoreThatCarriesItIsWatched) {
  const auto plan = std::make_shared<RetryPlan>();
  Engine watched, other;
  watched.ds->set_retry_observer(plan);
  plan->record();
  other.run("CREATE t:1; INSERT INTO t { id: 1 } ON DUPLICATE KEY UPDATE n = 1; UPSERT t:2;");
  EXPECT_TRUE(plan->retries().empty());
  EXPECT_EQ(plan->rollbacks(), 0u);
  watched.run("CREATE t:1; INSERT INTO t { id: 1 } ON DUPLICATE KEY UPDATE n = 1;");
  EXPECT_EQ(plan->retries().size(), 1u);
}

}  // namespace
}  // namespace engine::ds
