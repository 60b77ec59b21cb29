#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/ds/ds_test_env.h"
#include "engine/key/change.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/changefeed.h"
#include "engine/sql/fmt.h"
#include "engine/sql/value.h"
#include "engine/syn/query.h"

namespace engine::ds {
namespace {

using kvs::LockType;
using kvs::TransactionType;
using sql::Value;

struct FeedEngine : fixture::Engine {
  // The last response's value; every response must succeed.
  Value run(const std::string& text) {
    auto q = syn::parse(text);
    EXPECT_TRUE(q) << text;
    if (!q) return Value();
    auto rs = ds->process(std::move(*q), session, nullptr);
    EXPECT_TRUE(rs) << text;
    if (!rs || rs->empty()) return Value();
    for (const auto& r : *rs) EXPECT_TRUE(r.result) << text << ": " << r.result.error().message();
    return rs->back().result ? *rs->back().result : Value();
  }

  // The counters of the change sets SHOW CHANGES reads from `since`.
  std::vector<std::int64_t> counters(const std::string& since = "0", const std::string& limit = "1000") {
    Value v = run("SHOW CHANGES FOR DATABASE SINCE " + since + " LIMIT " + limit);
    std::vector<std::int64_t> out;
    if (v.kind() != sql::ValueKind::Array) return out;
    for (const Value& set : v.as_array()) {
      const auto* o = set.get_if<sql::Object>();
      EXPECT_TRUE(o);
      if (!o) continue;
      out.push_back(o->at("versionstamp").as_number().as_int() / 65536);
    }
    return out;
  }
};

std::string text(const Value& v) {
  std::string s;
  sql::Out o(s);
  sql::fmt(o, v);
  return s;
}

std::uint64_t counter_of(const kvs::Versionstamp& vs) {
  std::uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n = (n << 8) | vs[i];
  return n;
}

// Retention is the longest of the database's and its tables' change feeds in
// whole seconds. Changes A, B, C are committed around the stamps of seconds
// 1000 and 2000; a clean-up at 1000 + retention drops A only, while one a
// second earlier, or at a second below the retention, drops nothing.
TEST(ChangefeedCleanup, RetentionIsTheLongestFeedInWholeSeconds) {
  struct Case {
    const char* setup;
    std::uint64_t retention;
  };
  const Case cases[] = {
      {"DEFINE DATABASE test CHANGEFEED 30m; DEFINE TABLE a CHANGEFEED 5m; DEFINE TABLE b CHANGEFEED 1h;", 3600},
      {"DEFINE TABLE a CHANGEFEED 500ms;", 0},
      {"DEFINE TABLE a CHANGEFEED 1500ms;", 1},
      {"DEFINE DATABASE test CHANGEFEED 2h; DEFINE TABLE a CHANGEFEED 1h;", 7200},
      {"DEFINE DATABASE test CHANGEFEED 90s; DEFINE TABLE plain;", 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    FeedEngine e;
    e.run(c.setup);
    e.run("CREATE a:1");
    auto at1000 = e.ds->save_changefeed_timestamps(1000);
    ASSERT_TRUE(at1000 && *at1000);
    e.run("CREATE a:2");
    ASSERT_TRUE(e.ds->save_changefeed_timestamps(2000));
    e.run("CREATE a:3");
    const auto all = e.counters();
    const std::int64_t b = static_cast<std::int64_t>(counter_of(**at1000));
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 2], b) << "the second change takes the stamp recorded at 1000";

    if (c.retention > 0) {
      ASSERT_TRUE(e.ds->cleanup_changefeeds(c.retention - 1));
      EXPECT_EQ(e.counters(), all) << "a second below the retention is skipped";
    }
    ASSERT_TRUE(e.ds->cleanup_changefeeds(1000 + c.retention - 1));
    EXPECT_EQ(e.counters(), all);
    ASSERT_TRUE(e.ds->cleanup_changefeeds(1000 + c.retention));
    EXPECT_EQ(e.counters(), (std::vector<std::int64_t>{b, b + 1})) << "the entry at the watermark stays";
  }
}

TEST(ChangefeedCleanup, WithoutNamespacesNothingIsStampedOrDeleted) {
  FeedEngine e;
  auto last = e.ds->save_changefeed_timestamps(1000);
  ASSERT_TRUE(last);
  EXPECT_FALSE(*last);
  EXPECT_TRUE(e.ds->cleanup_changefeeds(1000));
  EXPECT_TRUE(e.ds->process_changefeed_gc());
}

// A second already stamped moves the next stamping one past it, and a
// datetime reads from the stamp of the latest second at or before it.
TEST(ChangefeedTimestamps, StampsMoveForwardAndSinceADatetimeReadsFromThem) {
  FeedEngine e;
  e.run("DEFINE TABLE a CHANGEFEED 1h; CREATE a:1");
  ASSERT_TRUE(e.ds->save_changefeed_timestamps(1000));
  e.run("CREATE a:2");
  ASSERT_TRUE(e.ds->save_changefeed_timestamps(1000));
  e.run("CREATE a:3");
  ASSERT_TRUE(e.ds->save_changefeed_timestamps(900));  // the clock went back
  e.run("CREATE a:4");

  auto tx = e.ds->transaction(TransactionType::Read, LockType::Optimistic);
  ASSERT_TRUE(tx);
  auto entries = (*tx)->getr(kvs::Range{*key::database::ts::prefix("test", "test"),
                                        *key::database::ts::suffix("test", "test")});
  ASSERT_TRUE(entries);
  std::vector<std::uint64_t> seconds;
  for (const auto& [k, v] : *entries) seconds.push_back(key::decode_ts(k)->ts);
  EXPECT_EQ(seconds, (std::vector<std::uint64_t>{1000, 1001, 1002}));
  (void)(*tx)->cancel();

  // DEFINE TABLE 1, a:1 2, a:2 3, a:3 4, a:4 5.
  EXPECT_EQ(e.counters("d'1970-01-01T00:16:40Z'"), (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_EQ(e.counters("d'1970-01-01T00:16:41.500Z'"), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(e.counters("d'2030-01-01T00:00:00Z'"), (std::vector<std::int64_t>{5}));
  // Before the first stamped second, the epoch included; a datetime before
  // the epoch does not wrap round to the latest second.
  for (const char* early : {"d'1970-01-01T00:16:39Z'", "d'1970-01-01T00:00:00Z'", "d'1960-01-01T00:00:00Z'"}) {
    auto q = syn::parse(std::string("SHOW CHANGES FOR DATABASE SINCE ") + early);
    ASSERT_TRUE(q);
    auto rs = e.ds->process(std::move(*q), e.session, nullptr);
    ASSERT_TRUE(rs && rs->size() == 1 && !rs->front().result) << early;
    EXPECT_EQ(rs->front().result.error().message(),
              "Internal database error: no versionstamp associated to this timestamp exists yet")
        << early;
  }
}

// A stored counter the stamping cannot read fails the run before the
// clean-up, which then deletes nothing.
TEST(ChangefeedTimestamps, AnUnreadableCounterFailsTheRun) {
  struct Case {
    kvs::Val counter;
    const char* message;
  };
  const Case cases[] = {
      {kvs::Val(9, 0), "There was a problem with a datastore transaction: could not convert slice to array"},
      {kvs::Val{0, 0, 0, 0, 0, 0, 0, 9, 0, 1}, "Versionstamp in key is corrupted: invalid versionstamp"},
  };
  for (const Case& c : cases) {
    FeedEngine e;
    e.run("CREATE a:1");  // no feed: the clean-up would drop nothing anyway
    auto tx = *e.ds->transaction(TransactionType::Write, LockType::Optimistic);
    ASSERT_TRUE(tx->replace(key::database::vs::encode("test", "test"), c.counter));
    ASSERT_TRUE(tx->commit());
    auto r = e.ds->process_changefeed_gc();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// The stamping only reads the counter: a change-feed commit whose
// transaction began before the stamping and commits after it succeeds, and
// takes the very stamp that was recorded.
TEST(ChangefeedTimestamps, AChangeCommittedAcrossTheStampingDoesNotConflict) {
  FeedEngine e;
  e.run("DEFINE TABLE a CHANGEFEED 1h; CREATE a:1");
  auto user = *e.ds->transaction(TransactionType::Write, LockType::Optimistic);
  {
    auto g = user->lock();
    ASSERT_TRUE(g);
    (*g)->record_change("test", "test", "a", sql::Thing{"a", sql::Id(std::int64_t(2))}, Value(),
                        Value(sql::Object{}), false);
  }
  auto recorded = e.ds->save_changefeed_timestamps(1000);
  ASSERT_TRUE(recorded && *recorded);
  {
    auto g = user->lock();
    ASSERT_TRUE(g);
    ASSERT_TRUE((*g)->write_changes());
  }
  auto c = user->commit();
  ASSERT_TRUE(c) << c.error().message();
  const auto all = e.counters();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), static_cast<std::int64_t>(counter_of(**recorded)));
}

// Maintenance runs beside a stream of change-feed commits: none of the
// commits fails, and every change is either still there or cleaned up.
TEST(ChangefeedCleanup, RunsBesideChangeFeedCommitsFailNoneOfThem) {
  FeedEngine e;
  e.run("DEFINE TABLE a CHANGEFEED 1h; DEFINE TABLE b CHANGEFEED 1h INCLUDE ORIGINAL; CREATE a:0");
  std::atomic<bool> done{false};
  std::atomic<int> runs{0};
  std::thread gc([&] {
    std::uint64_t ts = 5000;
    while (!done) {
      if (e.ds->save_changefeed_timestamps(ts)) (void)e.ds->cleanup_changefeeds(ts);
      ++ts;
      ++runs;
    }
  });
  int failed = 0;
  for (int i = 0; i < 150; ++i) {
    auto q = syn::parse("CREATE a:" + std::to_string(i + 1) + "; UPDATE a:0 SET n = " + std::to_string(i) +
                        "; UPSERT b:1 SET n = " + std::to_string(i));
    ASSERT_TRUE(q);
    auto rs = e.ds->process(std::move(*q), e.session, nullptr);
    ASSERT_TRUE(rs);
    for (const auto& r : *rs)
      if (!r.result) {
        ++failed;
        ADD_FAILURE() << r.result.error().message();
      }
  }
  done = true;
  gc.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(runs.load(), 0);
  EXPECT_EQ(text(e.run("SELECT VALUE n FROM ONLY a:0")), "149");
}

// Clients that update one record of a table with a change feed with no
// pause, alone and in a block that may run again, meet each other's writes
// at almost every commit: each run again commits once, so the feed holds
// one change set a answered write, each with its own stamp, in order, and
// each count once.
TEST(ChangefeedWriters, EveryAnsweredWriteIsInTheFeedOnceUnderItsOwnStamp) {
  FeedEngine e;
  e.ds->set_query_timeout(base::time::Duration::from_millis(fixture::kStatementBoundMs));
  e.run("DEFINE TABLE feed CHANGEFEED 1h; CREATE feed:1 SET n = 0");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::atomic<int> answered{0}, failed{0};
  std::vector<std::thread> clients;
  for (const bool block : {false, false, true})
    clients.emplace_back([&, block] {
      const std::string write = "UPDATE feed:1 SET n += 1 RETURN NONE";
      while (std::chrono::steady_clock::now() < until) {
        auto q = syn::parse(block ? "BEGIN; " + write + "; COMMIT;" : write);
        auto rs = e.ds->process(std::move(*q), e.session, nullptr, nullptr, block);
        const bool ok = rs && rs->size() == 1 && rs->front().result;
        ++(ok ? answered : failed);
      }
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(failed.load(), 0);
  std::vector<std::int64_t> stamps, counts;
  for (std::int64_t since = 0;;) {
    const Value v = e.run("SHOW CHANGES FOR TABLE feed SINCE " + std::to_string(since) + " LIMIT 1000");
    if (v.as_array().empty()) break;
    for (const Value& set : v.as_array()) {
      const auto& o = set.as_object();
      const std::int64_t stamp = o.at("versionstamp").as_number().as_int() / 65536;
      since = stamp + 1;
      for (const Value& change : o.at("changes").as_array()) {
        // The table's definition comes first, in a set of its own.
        if (!change.as_object().contains("update")) continue;
        stamps.push_back(stamp);
        counts.push_back(change.as_object().at("update").as_object().at("n").as_number().as_int());
      }
    }
  }
  // The CREATE's set, then one a write.
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(answered.load()) + 1);
  for (std::size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(counts[i], static_cast<std::int64_t>(i)) << i;
  EXPECT_EQ(stamps.size(), counts.size());
  EXPECT_TRUE(std::adjacent_find(stamps.begin(), stamps.end(), std::greater_equal<>()) == stamps.end());
  EXPECT_GT(answered.load(), 100);
}

// LIMIT reads at most 1000 stored entries, 100 without one; a table filter
// does not widen it.
TEST(ShowChanges, TheLimitBoundsTheEntriesRead) {
  FeedEngine e;
  e.run("DEFINE DATABASE test CHANGEFEED 1h; FOR $i IN 0..1005 { CREATE type::thing('t' + <string>$i, 1) }");
  EXPECT_EQ(e.counters("0", "5000").size(), 1000u);
  EXPECT_EQ(e.counters("0", "1000").size(), 1000u);
  EXPECT_EQ(e.counters("0", "7").size(), 7u);
  Value v = e.run("SHOW CHANGES FOR DATABASE SINCE 0");
  EXPECT_EQ(v.as_array().size(), 100u);
  // One commit stamps its tables in name order: t999 comes last, beyond the
  // first 1000 entries.
  EXPECT_EQ(text(e.run("SHOW CHANGES FOR TABLE t999 SINCE 0 LIMIT 5000")), "[]");
  EXPECT_EQ(text(e.run("SHOW CHANGES FOR TABLE t999 SINCE 10 LIMIT 5000")),
            "[{ changes: [{ update: { id: t999:1 } }], versionstamp: 65863680 }]");
}

// A record write reads as "create" only while the switch holds the exact
// word true, blanks around it allowed; it is read at every statement.
TEST(ShowChanges, TheLiveQuerySwitchRenamesRecordWrites) {
  FeedEngine e;
  e.run("DEFINE TABLE a CHANGEFEED 1h; CREATE a:1");
  struct Case {
    const char* value;  // nullptr: unset
    const char* shown;
  };
  const Case cases[] = {{nullptr, "update"}, {" true\n", "create"}, {"true", "create"},
                        {"TRUE", "update"},  {"yes", "update"},     {"", "update"}};
  for (const Case& c : cases) {
    if (c.value) ::setenv("ZODADAZOR_CHANGE_FEED_LIVE_QUERIES", c.value, 1);
    else ::unsetenv("ZODADAZOR_CHANGE_FEED_LIVE_QUERIES");
    EXPECT_EQ(text(e.run("SHOW CHANGES FOR TABLE a SINCE 2")),
              std::string("[{ changes: [{ ") + c.shown + ": { id: a:1 } }], versionstamp: 131072 }]")
        << (c.value ? c.value : "unset");
  }
  ::unsetenv("ZODADAZOR_CHANGE_FEED_LIVE_QUERIES");
}

}  // namespace
}  // namespace engine::ds
