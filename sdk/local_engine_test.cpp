// The engine in process: its start and end as the store shows them, the
// request kinds, and the router loop's order and live-query forwarding.
#include "sdk/local_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "engine/key/change.h"
#include "engine/kvs/node/node.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"
#include "sdk/client.h"
#include "sdk/sdk_test_env.h"

namespace sdk {
namespace {

namespace sql = engine::sql;
using test::Client;
using test::msg;
using test::TempDir;
using namespace std::chrono_literals;

// The config is set only on an endpoint that parsed; a parse error is handed on to `connect`,
// which returns it.
Result<Marquee> connect_at(const std::string& path, EndpointConfig config = {}) {
  auto ep = Endpoint::parse("rocksdb://" + path);
  if (ep) ep->config = std::move(config);
  return Marquee::connect(std::move(ep));
}

// Two upper-case digits for each byte after one "0x", the form ldb prints: the bytes 0x21 and 0x76
// give "0x2176".
std::string hex(const std::vector<std::uint8_t>& k) {
  static const char* d = "0123456789ABCDEF";
  std::string out = "0x";
  for (auto b : k) out += {d[b >> 4], d[b & 15]};
  return out;
}

// Every key of a closed store as RocksDB's own tool lists it, in hex.
std::vector<std::string> ldb_keys(const std::string& path) {
  std::istringstream in(test::run_tool("ldb --db=" + path + " --hex scan"));
  std::vector<std::string> out;
  // ldb prints "key ==> value"; a line without the arrow is kept whole, since `substr` up to
  // `npos` takes everything.
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find(" ==> ")));
  return out;
}

std::vector<std::string> node_keys(const std::string& path) {
  auto prefix = hex(engine::key::root::nd::encode(base::uuid::Uuid()));
  // The key was encoded for a placeholder id. Its last 32 hex digits are the 16 bytes of that id,
  // and cutting them leaves the prefix that node keys share.
  prefix.resize(prefix.size() - 32);
  std::vector<std::string> out;
  for (auto& k : ldb_keys(path))
    if (k.starts_with(prefix)) out.push_back(k);
  return out;
}

// Opens the store itself, so no handle may still hold `path`. It does not join the cluster, so
// looking adds no node record of its own.
std::vector<engine::kvs::Node> nodes(const std::string& path) {
  auto ds = engine::ds::Datastore::open(path);
  EXPECT_TRUE(ds);
  if (!ds) return {};
  auto tx = (*ds)->transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
  auto l = (*tx)->all_nodes();
  (void)(*tx)->cancel();
  // Copies the list out, because the transaction and the datastore end with this function.
  return l ? **l : std::vector<engine::kvs::Node>{};
}

TEST(EngineStart, StampsTheStoreRegistersOneNodeAndArchivesItWhenTheLastHandleGoes) {
  TempDir dir;
  const std::string path = dir / "db";
  {
    auto db = connect_at(path);
    ASSERT_TRUE(db) << msg(db);
    EXPECT_EQ(db->readiness(), WaitFor::Connection);
    // Both handles share one connection: the selection made through `copy` shows in the readiness
    // of `db`, and the engine runs until both are gone.
    Marquee copy = *db;
    ASSERT_EQ(msg(copy.use_ns_db("test", "test")), "ok");
    EXPECT_EQ(db->readiness(), WaitFor::Database);
  }
  // The drop of the last copy returned with the store closed.
  EXPECT_EQ(test::run_tool("ldb --db=" + path + " --hex get 0x2176"), "0x0002\n");
  auto first = node_keys(path);
  ASSERT_EQ(first.size(), 1u);
  auto n = nodes(path);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_TRUE(n[0].archived);

  { ASSERT_TRUE(connect_at(path)); }
  auto second = node_keys(path);
  // Still one key: the second start registered a node of its own, and the record archived by the
  // first run is gone.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]) << "the next start purges the archived record";
}

TEST(EngineStart, AnOutdatedStoreIsRefused) {
  TempDir dir;
  const std::string path = dir / "db";
  {
    // The store is written directly, without a start that would stamp it. The inner scope closes
    // it before `connect_at` opens the same directory.
    auto store = engine::kvs::rocksdb::RocksdbDatastore::open(path);
    ASSERT_TRUE(store);
    engine::kvs::Transaction tx(engine::kvs::Transactor(store->transaction(true, false)));
    // Version 1, where a fresh start stamps 0x0002, as the test above reads it.
    ASSERT_TRUE(tx.replace(engine::key::version::encode(), engine::kvs::Val{0x00, 0x01}));
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(msg(connect_at(path)),
            "The data stored on disk is out-of-date with this version. Please follow the upgrade guides in the "
            "documentation");
  // `connect` takes the result of the parse, so a URL that does not parse comes back as its error
  // too.
  EXPECT_EQ(msg(Marquee::connect(Endpoint::parse("memory"))), "Invalid URL: memory");
  EXPECT_EQ(msg(Marquee::connect(Endpoint::parse("fdb:x"))),
            "There was a problem with the underlying datastore: Cannot connect to the `foundationdb` storage engine "
            "as it is not enabled in this build of ZodadazOR");
}

TEST(EngineStart, AFailedStartRepliesItsErrorAndClosesTheRequestChannel) {
  // The step is one static shared by the whole process, so it has to be in place before `spawn`
  // starts the thread that reads it.
  LocalEngine::set_root_user_step([](const engine::ds::Datastore&, std::string_view, std::string_view) {
    return engine::Result<void>(engine::fail(engine::err::Ds("no root user today")));
  });
  TempDir dir;
  auto ep = Endpoint::parse("rocksdb://" + dir / "db");
  ep->config.auth_level = AuthLevel::Root;
  ep->config.username = "root";
  ep->config.password = "secret";
  // `spawn` rather than `connect`, which would drop the router on failure; the router is needed
  // below to send into the closed channel. Capacity 0 makes that channel unbounded.
  auto spawned = LocalEngine::spawn(*ep, 0);
  ASSERT_TRUE(spawned);
  auto reply = spawned->started.recv();
  // Cleared only once the reply is in, when the engine's thread is past the step, and ahead of the
  // checks on the reply, so that their failure does not leave it set. An empty function brings
  // back `create_initial_root_user`.
  LocalEngine::set_root_user_step(nullptr);
  ASSERT_TRUE(reply);
  EXPECT_EQ(msg(*reply), "There was a problem with the underlying datastore: no root user today");
  // No race here: the failed start drops its request receiver before it sends the error, so the
  // channel is already closed when the reply arrives.
  EXPECT_EQ(msg(spawned->router->execute_value(Request{request::Health{}})),
            "Internal error: sending into a closed channel");
  // With the real step the same store starts, and the root user exists.
  auto db = Marquee::connect(*ep);
  // The directory can be opened again although `spawned` is still alive, because the failed start
  // let go of its store before replying.
  ASSERT_TRUE(db) << msg(db);
}

using test::reply_text;

TEST(RequestKinds, UseSetUnsetVersionAndTheRefusedKinds) {
  Client c({}, false);
  const Router& r = c.router();
  auto where = [&] { return c.run("RETURN [$session.ns, $session.db]"); };
  // A Use with neither name changes nothing and still succeeds.
  EXPECT_EQ(reply_text(r.execute_value(Request{request::Use{}})), "NONE");
  EXPECT_EQ(where(), (std::vector<std::string>{"[NONE, NONE]"}));
  ASSERT_EQ(msg(c.db.use_ns_db("n", "d")), "ok");
  // Only the database is given, so the namespace "n" from the call before stays.
  ASSERT_EQ(msg(r.execute_unit(Request{request::Use{std::nullopt, "e"}})), "ok");
  EXPECT_EQ(where(), (std::vector<std::string>{"['n', 'e']"}));

  // The value is computed before it is stored, so `$a` holds 2 and not the expression.
  EXPECT_EQ(reply_text(r.execute_value(Request{request::Set{"a", test::value("1 + 1")}})), "NONE");
  // The error comes from computing with the new variable in a copy of the variables; the
  // connection's own set is left as it was.
  EXPECT_EQ(reply_text(r.execute_value(Request{request::Set{"session", test::value("1")}})),
            "error: 'session' is a protected variable and cannot be set");
  EXPECT_EQ(c.run("RETURN $a"), (std::vector<std::string>{"2"}));
  // A value that computes to NONE erases the variable instead of storing it; reading an absent
  // variable gives NONE as well.
  ASSERT_EQ(msg(r.execute_unit(Request{request::Set{"a", sql::Value()}})), "ok");
  EXPECT_EQ(c.run("RETURN $a"), (std::vector<std::string>{"NONE"}));
  // Unsetting a name that was never set is no error.
  EXPECT_EQ(reply_text(r.execute_value(Request{request::Unset{"never"}})), "NONE");
  ASSERT_EQ(msg(r.execute_unit(Request{request::Set{"b", test::value("'x'")}})), "ok");
  ASSERT_EQ(msg(r.execute_unit(Request{request::Unset{"b"}})), "ok");
  EXPECT_EQ(c.run("RETURN $b"), (std::vector<std::string>{"NONE"}));

  EXPECT_EQ(reply_text(r.execute_value(Request{request::Version{}})), "'2.1.4'");
  EXPECT_EQ(reply_text(r.execute_value(Request{request::Health{}})), "NONE");
  for (auto tag : {RequestTag::ExportModel, RequestTag::ExportModelBytes, RequestTag::ImportModel})
    EXPECT_EQ(reply_text(r.execute_value(Request{request::Model{tag}})),
              "error: The protocol or storage engine does not support backups on this architecture");
  auto v = c.db.version();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->to_string(), "2.1.4");
}

TEST(RequestKinds, KillOfAnUnregisteredIdRepliesTheKillStatementsError) {
  Client c;
  // A fresh random id, so no live query and no stream has it.
  const auto id = base::uuid::Uuid::new_v4();
  auto direct = c.run("KILL " + sql::Value(id).to_string());
  ASSERT_EQ(direct.size(), 1u);
  ASSERT_TRUE(direct[0].starts_with("error: ")) << direct[0];
  // The request first drops any stream under the id, then runs a KILL statement, which is why its
  // error has the same text as the direct one.
  EXPECT_EQ(reply_text(c.router().execute_value(Request{request::Kill{id}})), direct[0]);
}

TEST(RequestKinds, AnUnconnectedHandleSendsNothing) {
  Marquee none;
  EXPECT_EQ(msg(none.use_ns_db("main", "main")), "Connection uninitialised");
  EXPECT_EQ(msg(none.version()), "Connection uninitialised");
  EXPECT_FALSE(none.readiness());
}

TEST(RouterLoop, RequestsFromManyThreadsAreServedOneAtATimeInChannelOrder) {
  Client c;
  constexpr int kThreads = 8, kEach = 12;
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each update returns the counter after its own increment, so the value tells at which
        // place the update ran.
        auto q = engine::syn::parse("UPSERT c:1 SET n += 1 RETURN VALUE n");
        auto r = c.router().execute_query(Request{request::Query{{}, std::move(*q)}});
        ASSERT_TRUE(r) << msg(r);
        auto e = r->results.remove(0);
        ASSERT_TRUE(e && e->result) << (e ? e->result.error().message() : "no result");
        seen[t].push_back(e->result->as_array().at(0).as_number().as_int());
      }
    });
  }
  for (auto& t : ts) t.join();
  std::vector<std::int64_t> all;
  for (auto& s : seen) {
    // A thread sends its next update only after the last reply, so its own values must ascend.
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    all.insert(all.end(), s.begin(), s.end());
  }
  std::sort(all.begin(), all.end());
  // 8 threads with 12 updates each must give 1 to 96, each once; updates that overlapped and lost
  // an increment would repeat a number.
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(all[i], i + 1) << "one request at a time";
}

TEST(RouterLoop, AnAbandonedRequestStillRuns) {
  Client c;
  {
    auto q = engine::syn::parse("CREATE t:1");
    // `rx` goes at the end of this scope, possibly before the request is served; the router then
    // runs the statement and ignores that its reply cannot be delivered.
    auto rx = c.router().send(Request{request::Query{{}, std::move(*q)}});
    ASSERT_TRUE(rx);
  }
  // This request is behind the CREATE in the same channel, so the record is there without any
  // wait.
  EXPECT_EQ(c.run("SELECT * FROM t"), (std::vector<std::string>{"[{ id: t:1 }]"}));
}

// Each statement's result as text, or "error: " and its message.
std::vector<std::string> texts(const Result<Response>& r) {
  if (!r) return {"failed: " + r.error().message()};
  std::vector<std::string> out;
  for (const auto& [i, e] : r->results) out.push_back(e.result ? test::text(*e.result) : "error: " + e.result.error().message());
  return out;
}

// A detached query holds up no request sent after it; an interrupt ends it,
// a query in the connection's turn and every later statement.
TEST(RouterLoop, ADetachedQueryHoldsUpNothingAndAnInterruptEndsEveryStatement) {
  Client c;
  const std::string cancelled = "error: The query was not executed due to a cancelled transaction";
  std::vector<std::string> detached, in_turn;
  // The sleep far outlasts the test, so only the interrupt can end it.
  std::thread a([&] { detached = texts(c.db.query("SLEEP 100y; CREATE d:1").detach().await()); });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(c.run("CREATE t:1 RETURN NONE; SELECT VALUE id FROM t"), (std::vector<std::string>{"[]", "[t:1]"}));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "the detached sleep held up the connection";
  // Not detached, so this one occupies the router loop: until the interrupt, a further request
  // would wait behind it.
  std::thread b([&] { in_turn = texts(c.db.query("SLEEP 100y; 1").await()); });
  // Gives both queries time to be running, so that the interrupt meets them in the middle of their
  // sleep.
  std::this_thread::sleep_for(300ms);
  const auto t1 = std::chrono::steady_clock::now();
  // The interrupt reaches the running queries directly and not through the request channel, which
  // the sleeping query is holding up.
  c.db.interrupt();
  a.join();
  b.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t1, 2s);
  // One result for each statement: the sleep that was cut short and the statement after it, which
  // did not run.
  EXPECT_EQ(detached, (std::vector<std::string>{cancelled, cancelled}));
  EXPECT_EQ(in_turn, (std::vector<std::string>{cancelled, cancelled}));
  // The interrupt lasts for the engine's lifetime, so even this plain read is cancelled.
  EXPECT_EQ(c.run("SELECT VALUE id FROM d"), (std::vector<std::string>{cancelled}));
}

// A live query's id as the client sees it, and a stream fed by it.
sql::Value live(Client& c, const std::string& table) {
  auto q = engine::syn::parse("LIVE SELECT * FROM " + table);
  auto r = c.router().execute_query(Request{request::Query{{}, std::move(*q)}});
  EXPECT_TRUE(r) << msg(r);
  auto e = r->results.remove(0);
  EXPECT_TRUE(e && e->result && e->result->is(sql::ValueKind::Uuid));
  return e && e->result ? *e->result : sql::Value();
}

engine::ctx::NotificationReceiver subscribe(Client& c, const sql::Value& id) {
  // Unbounded, so the router's send never waits for a test that is slow to read.
  auto [tx, rx] = base::channel::unbounded<engine::ctx::Notification>();
  // Waits for the reply, so the stream is registered when this function returns.
  EXPECT_EQ(msg(c.router().execute_unit(Request{request::SubscribeLive{id.as_uuid(), std::move(tx)}})), "ok");
  // A structured binding is not moved by a plain return, hence the explicit move.
  return std::move(rx);
}

// Waits up to 10 seconds; a timeout and a closed stream both read as "nothing".
std::string next_record(const engine::ctx::NotificationReceiver& rx) {
  auto n = rx.recv(base::channel::Wait{base::channel::Clock::now() + 10s});
  return n ? n->result.to_string() : "nothing";
}

TEST(RouterLoop, NotificationsReachTheirStreamOnlyAndAGoneStreamsLiveQueryIsKilled) {
  TempDir dir;
  const std::string path = dir / "db";
  sql::Value gone_id;
  {
    auto db = connect_at(path);
    ASSERT_TRUE(db);
    Client c({}, false);
    // Puts the handle on the store at `path` into the client, so that the helpers work on the
    // store examined at the end.
    c.db = *db;
    ASSERT_EQ(msg(c.db.use_ns_db("test", "test")), "ok");
    // Three live queries on one table, so each CREATE notifies all three: one without a stream,
    // one whose stream is gone, and one that is read.
    const sql::Value unregistered = live(c, "t");
    gone_id = live(c, "t");
    const sql::Value kept = live(c, "t");
    { auto dropped = subscribe(c, gone_id); }
    auto rx = subscribe(c, kept);
    // The second subscription of an id ends the first one's stream.
    auto replaced = subscribe(c, kept);
    // Registering the id again replaces the stored sender, and dropping the old one closes this
    // stream.
    EXPECT_EQ(rx.recv().error(), base::channel::Fault::Closed);
    c.run("CREATE t:1");
    c.run("CREATE t:2");
    EXPECT_EQ(next_record(replaced), "{ id: t:1 }");
    // Once the second record is here, the first CREATE's notifications have been forwarded, among
    // them the one whose failed send kills `gone_id`.
    EXPECT_EQ(next_record(replaced), "{ id: t:2 }");
    // Nothing beyond the two records: what was meant for the other two ids did not end up in this
    // stream.
    EXPECT_EQ(replaced.try_recv().error(), base::channel::Fault::Empty);
    // The unregistered live query still exists: only KILL removes it.
    engine::ctx::Variables vars{{"id", unregistered}};
    EXPECT_EQ(c.run("KILL $id", vars), (std::vector<std::string>{"NONE"}));
    // Drops the client's handle; `db` holds the last one, and its end at the close of this scope
    // closes the store for the key scan below.
    c.db = Marquee();
  }
  // No key of the store holds the killed live query's id any more.
  EXPECT_EQ(test::keys_holding(path, gone_id.as_uuid()), 0);
}

// The loop picks at random which source it looks at first, so a steady flow of requests cannot
// keep notifications waiting for good.
TEST(RouterLoop, NotificationsFlowWhileRequestsKeepComing) {
  Client c;
  auto rx = subscribe(c, live(c, "t"));
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) (void)c.router().execute_value(Request{request::Health{}});
  });
  for (int i = 0; i < 20; ++i) c.run("CREATE t:" + std::to_string(i + 1));
  // One commit after another, so their notifications arrive in commit order.
  int got = 0;
  while (got < 20) {
    const std::string record = next_record(rx);
    if (record == "nothing") break;
    // `got` is raised before the comparison, so the first record is checked against t:1 and the
    // last against t:20.
    EXPECT_EQ(record, "{ id: t:" + std::to_string(++got) + " }");
  }
  stop = true;
  busy.join();
  EXPECT_EQ(got, 20);
}

}  // namespace
}  // namespace sdk
