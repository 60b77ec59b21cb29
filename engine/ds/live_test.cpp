// Live queries across sessions: whose notifications are evaluated as whom,
// and who may end a live query.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/ctx/notification.h"
#include "engine/ds/ds_test_env.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value_ops.h"
#include "engine/syn/expr.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;

std::shared_ptr<const sql::Auth> auth_of(sql::Level level, std::vector<sql::Role> roles = {}) {
  return std::make_shared<const sql::Auth>(sql::Auth{sql::Actor{sql::Resource{"", {}, std::move(level)}, roles}});
}

struct Live : Engine {
  ctx::NotificationReceiver rx;
  ctx::Session owner, ann, bob;

  Live() : rx(make_channel()) {
    session.realtime = true;
    owner = session;
    owner.auth = auth_of(sql::Level{sql::Level::Root{}}, {sql::Role::Owner});
    ann = session;
    ann.auth = auth_of(sql::Level{sql::Level::Record{"test", "test", "user:ann"}});
    ann.rd = std::make_shared<const sql::Value>(*syn::value("user:ann"));
    bob = session;
    bob.auth = auth_of(sql::Level{sql::Level::Record{"test", "test", "user:bob"}});
    bob.rd = std::make_shared<const sql::Value>(*syn::value("user:bob"));
  }

  ctx::NotificationReceiver make_channel() {
    auto [tx, rx] = ctx::unbounded_notifications();
    ds->set_notifications(std::move(tx));
    return std::move(rx);
  }

  // The id a LIVE statement returned, as a variable for KILL.
  ctx::Variables live(const std::string& text, const ctx::Session& as) {
    auto q = syn::parse(text);
    EXPECT_TRUE(q);
    auto rs = ds->process(std::move(*q), as, nullptr);
    EXPECT_TRUE(rs && rs->size() == 1 && rs->front().result) << fixture::lines(rs).front();
    if (!rs || rs->empty() || !rs->front().result) return {};
    return ctx::Variables{{"id", *rs->front().result}};
  }

  // What arrived since the last call: "Create t:1 { ... }" each. They are
  // forwarded after the commit by a thread of their own.
  Lines told() {
    Lines out;
    static const char* const kActions[] = {"Create", "Update", "Delete"};
    for (;;) {
      auto n = rx.recv(base::channel::Wait{base::channel::Clock::now() + std::chrono::milliseconds(300)});
      if (!n) return out;
      out.push_back(std::string(kActions[int(n->action)]) + " " + fixture::value_text(n->record) + " " +
                    fixture::value_text(n->result));
    }
  }
};

TEST(Live, NotificationsAreEvaluatedAsTheSessionThatStartedTheLiveQuery) {
  Live e;
  e.run("DEFINE TABLE doc PERMISSIONS FOR select WHERE owner = $auth FOR create, update, delete FULL; "
        "DEFINE FIELD secret ON doc PERMISSIONS FOR select NONE",
        &e.owner);
  e.live("LIVE SELECT * FROM doc", e.ann);
  e.run("CREATE doc:1 SET owner = user:ann, secret = 1, open = 2; CREATE doc:2 SET owner = user:bob, secret = 3; "
        "UPDATE doc:1 SET open = 4; DELETE doc:1; DELETE doc:2",
        &e.owner);
  // The field the session may not select is gone from every notification,
  // the DELETE's included; bob's record never reaches ann.
  EXPECT_EQ(e.told(), (Lines{"Create doc:1 { id: doc:1, open: 2, owner: user:ann }",
                             "Update doc:1 { id: doc:1, open: 4, owner: user:ann }",
                             "Delete doc:1 { id: doc:1, open: 4, owner: user:ann }"}));
}

TEST(Live, OnlyTheStartingSessionOrAnEditorOfTheTableEndsALiveQuery) {
  Live e;
  e.run("DEFINE TABLE doc PERMISSIONS FULL", &e.owner);
  ctx::Variables id = e.live("LIVE SELECT * FROM doc", e.ann);
  const Lines refused{"error: Can not execute KILL statement using id '$id'"};
  EXPECT_EQ(e.run("KILL $id", &e.bob, &id), refused);
  EXPECT_EQ(e.run("CREATE doc:1", &e.owner), (Lines{"[{ id: doc:1 }]"}));
  EXPECT_EQ(e.told().size(), 1u) << "bob's KILL left the live query in place";
  EXPECT_EQ(e.run("KILL $id", &e.ann, &id), (Lines{"NONE"}));
  EXPECT_EQ(e.run("KILL $id", &e.ann, &id), refused);

  id = e.live("LIVE SELECT * FROM doc", e.ann);
  EXPECT_EQ(e.run("KILL $id", &e.owner, &id), (Lines{"NONE"}));
  e.run("CREATE doc:2", &e.owner);
  EXPECT_EQ(e.told(), Lines{});
}

TEST(Live, ALiveQueryOfAnotherNodeIsNeverToldHere) {
  Live e;
  ctx::Variables id = e.live("LIVE SELECT * FROM t", e.session);
  // Hand the registration to another node.
  const sql::Uuid lq = id.at("id").as_uuid();
  auto tx = e.ds->transaction(kvs::TransactionType::Write, kvs::LockType::Optimistic);
  ASSERT_TRUE(tx);
  auto k = key::table::lq::encode("test", "test", "t", lq);
  auto stored = (*tx)->get(k);
  ASSERT_TRUE(stored && *stored);
  auto def = rev::from_stored_value<sql::LiveStatement>(**stored);
  ASSERT_TRUE(def);
  def->node = base::uuid::Uuid::new_v4();
  ASSERT_TRUE((*tx)->set(k, *def));
  ASSERT_TRUE((*tx)->commit());
  e.run("CREATE t:1");
  EXPECT_EQ(e.told(), Lines{});
}

TEST(Live, WhatALiveQueryStores) {
  Live e;
  ctx::Session s = e.session;
  s.tk = std::make_shared<const sql::Value>(*syn::value("'raw.token.text'"));
  ctx::Variables id = e.live("LIVE SELECT * FROM t", s);
  auto tx = e.ds->transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic);
  ASSERT_TRUE(tx);
  auto stored = (*tx)->get(key::table::lq::encode("test", "test", "t", id.at("id").as_uuid()));
  ASSERT_TRUE(stored && *stored);
  auto def = rev::from_stored_value<sql::LiveStatement>(**stored);
  ASSERT_TRUE(def);
  EXPECT_EQ(fixture::value_text(def->what), "t");
  EXPECT_EQ(def->node, e.ds->id());
  // An anonymous session is stored as such, so its live query is told.
  ASSERT_TRUE(def->auth);
  EXPECT_TRUE(std::holds_alternative<sql::Level::No>(def->auth->actor.res.level.v));
  ASSERT_TRUE(def->session);
  EXPECT_EQ(fixture::value_text(sql::value_ops::pick(*def->session, std::vector<sql::Part>{sql::Part{sql::Part::Field{"tk"}}})), "NONE");
  EXPECT_EQ(fixture::value_text(sql::value_ops::pick(*def->session, std::vector<sql::Part>{sql::Part{sql::Part::Field{"ns"}}})), "'test'");
  (void)(*tx)->cancel();
}

TEST(Live, RefusalsComeInTheirOrder) {
  Live e;
  ctx::Session off = e.session;
  off.realtime = false;
  off.ns.reset();
  EXPECT_EQ(e.run("LIVE SELECT * FROM t; KILL u'0192a2b3-0000-7000-8000-000000000000'", &off),
            (Lines{"error: Unable to perform the realtime query", "error: Unable to perform the realtime query"}));
  ctx::Session nodb = e.session;
  nodb.db.reset();
  EXPECT_EQ(e.run("LIVE SELECT * FROM t", &nodb), (Lines{"error: Specify a database to use"}));

  // The id of KILL is named as written: a string built directly, since the
  // parser takes only a UUID or a parameter.
  auto q = syn::parse("KILL $x");
  ASSERT_TRUE(q);
  auto* k = std::get_if<sql::Statement::Kill>(&q->statements.at(0).v);
  ASSERT_NE(k, nullptr);
  auto& kill = [](auto& x) -> sql::KillStatement& {
    if constexpr (requires { x->id; }) return *x;
    else return x;
  }(k->v);
  kill.id = sql::Value(std::string("x"));
  EXPECT_EQ(fixture::lines(e.ds->process(std::move(*q), e.session, nullptr)),
            (Lines{"error: Can not execute KILL statement using id ''x''"}));
}

// A statement, or a block that may run again, whose first try meets
// another client's write of its record is run again: only the try that
// committed tells what it did, the first try's change never.
TEST(Live, ATryRunAgainTellsOnlyWhatItsCommittedTryDid) {
  const struct {
    const char* text;
    bool blocks_run_again;
  } cases[] = {
      {"FOR $x IN [1] { UPDATE cnt:1 SET n += 10; sleep(400ms); }", false},
      {"BEGIN; UPDATE cnt:1 SET n += 10; SLEEP 400ms; COMMIT;", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Live e;
    e.run("CREATE cnt:1 SET n = 0");
    e.live("LIVE SELECT * FROM cnt", e.session);
    auto q = syn::parse(c.text);
    ASSERT_TRUE(q);
    // The other client's write lands while the first try sleeps.
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      e.run("UPDATE cnt:1 SET n += 1");
    });
    const Lines answered = fixture::lines(e.ds->process(std::move(*q), e.session, nullptr, nullptr, c.blocks_run_again));
    other.join();
    EXPECT_EQ(answered.back(), "NONE");
    EXPECT_EQ(e.run("SELECT VALUE n FROM ONLY cnt:1"), Lines{"11"});
    EXPECT_EQ(e.told(), (Lines{"Update cnt:1 { id: cnt:1, n: 1 }", "Update cnt:1 { id: cnt:1, n: 11 }"}));
  }
}

}  // namespace
}  // namespace engine::ds
