// Record operations, queries, results and live streams through the client
// handle, against a real store in a scratch directory.
#include "sdk/client.h"

#include <gtest/gtest.h>

#include <thread>

// The records here are this file's own types: their content walk is
// instantiated here.
#include "sdk/content/walk.h"
#include "sdk/sdk_test_env.h"

namespace sdk {
namespace {

namespace sql = engine::sql;
using test::Client;
using test::msg;
using test::value;
using namespace std::chrono_literals;

using test::reply_text;

// The text has to read as a record id, such as p:1.
sql::Thing thing(std::string_view text) { return value(text).get<sql::Thing>(); }

// Picks the kind of target by how the text parses: a:1 and r:1..=5 go through record_resource,
// [c:2, c:3] becomes an array of targets, and a bare a is a table name.
RequestResource resource(std::string_view text) {
  sql::Value v = value(text);
  if (v.is_thing()) return detail::record_resource(v.get<sql::Thing>());
  if (v.is_array()) return RequestResource{RequestResource::Array{v.as_array()}};
  return detail::table_resource(std::string(text));
}

// The rows share one store and run from top to bottom, so each reply depends on the writes above
// it. The update sets n to 0 on both `a` records, which is why the later merge, patch and delete
// replies show n: 0. Moving or adding a row can change the replies expected below it.
TEST(RecordKinds, EachBuildsItsOneStatementAndShapesItsReply) {
  Client c;
  c.run("CREATE a:1 SET n = 1; CREATE a:2 SET n = 2; CREATE r:1 SET n = 1");
  struct Case {
    const char* what;
    // A function rather than a Request, so that each request is built when its row runs and can be
    // handed over whole.
    std::function<Request()> make;
    std::string reply;
  };
  // The closure copies the string_view, not the text behind it. The targets have to outlive the
  // table of cases, as string literals do.
  auto read = [](RequestTag t, std::string_view target) {
    return [=] { return Request{request::Read{t, resource(target)}}; };
  };
  // The data is an owned string, parsed when the request is made; nullopt sends the write with no
  // data at all, unlike an empty object.
  auto write = [](RequestTag t, std::string_view target, std::optional<std::string> data) {
    return [=] {
      return Request{request::Write{t, resource(target), data ? std::optional(value(*data)) : std::nullopt}};
    };
  };
  auto insert = [](std::string data) { return [=] { return Request{request::Insert{false, "i", value(data)}}; }; };
  // The target decides the shape of a reply: a record id gives one record or NONE, while a table
  // or a range gives a list, even when it matches one record or nothing. A create or insert of one
  // record answers with the bare record, and a create on two targets answers NONE, so the row
  // after it selects the table to show that both exist.
  const Case cases[] = {
      {"select of a record id", read(RequestTag::Select, "a:1"), "{ id: a:1, n: 1 }"},
      {"select of a missing id", read(RequestTag::Select, "a:9"), "NONE"},
      {"select of a table", read(RequestTag::Select, "a"), "[{ id: a:1, n: 1 }, { id: a:2, n: 2 }]"},
      {"select of an empty table", read(RequestTag::Select, "nothing"), "[]"},
      {"select of a range matching one", read(RequestTag::Select, "r:1..=5"), "[{ id: r:1, n: 1 }]"},
      {"create on a table", write(RequestTag::Create, "c", "{ id: c:1, v: 1 }"), "{ id: c:1, v: 1 }"},
      {"create on two targets", write(RequestTag::Create, "[c:2, c:3]", std::nullopt), "NONE"},
      {"both created", read(RequestTag::Select, "c"), "[{ id: c:1, v: 1 }, { id: c:2 }, { id: c:3 }]"},
      {"update of a table", write(RequestTag::Update, "a", "{ n: 0 }"), "[{ id: a:1, n: 0 }, { id: a:2, n: 0 }]"},
      {"merge of a record", write(RequestTag::Merge, "a:1", "{ m: 1 }"), "{ id: a:1, m: 1, n: 0 }"},
      {"merge without data", write(RequestTag::Merge, "a:1", std::nullopt), "{ id: a:1, m: 1, n: 0 }"},
      {"patch of a record", write(RequestTag::Patch, "a:1", "[{ op: 'remove', path: '/m' }]"), "{ id: a:1, n: 0 }"},
      {"upsert of a missing record", write(RequestTag::Upsert, "u:1", "{ k: 1 }"), "{ id: u:1, k: 1 }"},
      {"delete of a record id", read(RequestTag::Delete, "a:2"), "{ id: a:2, n: 0 }"},
      {"delete of a missing id", read(RequestTag::Delete, "a:2"), "NONE"},
      {"insert of two objects", insert("[{ id: 1 }, { id: 2 }]"), "[{ id: i:1 }, { id: i:2 }]"},
      {"insert of one object", insert("{ id: 3 }"), "{ id: i:3 }"},
  };
  for (const auto& k : cases) EXPECT_EQ(reply_text(c.router().execute_value(k.make())), k.reply) << k.what;
  // The first field of Insert is true here, which makes the record a relation. Only its two ends
  // are looked for, not the full text of the reply.
  const std::string relation =
      reply_text(c.router().execute_value(Request{request::Insert{true, "e", value("{ id: 1, in: a:1, out: c:1 }")}}));
  EXPECT_NE(relation.find("in: a:1"), std::string::npos) << relation;
  EXPECT_NE(relation.find("out: c:1"), std::string::npos) << relation;
}

TEST(QueryKind, ResultsByIndexWithTimesAndVariablesOverTheSessions) {
  Client c;
  ASSERT_EQ(msg(c.router().execute_unit(Request{request::Set{"x", value("'session'")}})), "ok");
  // The failing THROW in the middle must not stop the statement after it: three results are
  // expected, each under its own index.
  auto q = engine::syn::parse("RETURN $x; THROW 'no'; RETURN $y");
  // `x` is set in the session and again in the request. The request's value is the one the query
  // sees, for that request only.
  auto r = c.router().execute_query(
      Request{request::Query{{{"x", sql::Value("request")}, {"y", sql::Value(1)}}, std::move(*q)}});
  ASSERT_TRUE(r) << msg(r);
  ASSERT_EQ(r->results.size(), 3u);
  const QueryResult* first = r->results.find(0);
  const QueryResult* second = r->results.find(1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(reply_text(first->result), "'request'");
  EXPECT_EQ(reply_text(second->result), "error: An error occurred: no");
  EXPECT_TRUE(first->stats.execution_time && second->stats.execution_time);
  EXPECT_EQ(c.run("RETURN $x"), (std::vector<std::string>{"'session'"})) << "the session's variable is kept";
  // A protected name fails the request as a whole, so the run yields one failure and no result for
  // RETURN 1.
  EXPECT_EQ(c.run("RETURN 1", {{"auth", sql::Value(1)}}),
            (std::vector<std::string>{"failed: 'auth' is a protected variable and cannot be set"}));
}

// The prefix of the name selects the function: fn:: for one defined in the database, ml:: for a
// model, and otherwise a built-in. fn::f doubles its argument, so 21 gives 42.
TEST(RunKind, CustomMlAndBuiltInFunctions) {
  Client c;
  c.run("DEFINE FUNCTION fn::f($a: int) { RETURN $a * 2 }");
  auto run = [&](std::string name, std::vector<sql::Value> args) {
    return reply_text(c.router().execute_value(Request{request::Run{std::move(name), std::nullopt, std::move(args)}}));
  };
  EXPECT_EQ(run("fn::f", {sql::Value(21)}), "42");
  // This expectation holds only for a build without the `ml` feature.
  EXPECT_EQ(run("ml::m", {}), "error: tried to call an ML function `ml::m` but the `ml` feature is not enabled");
  EXPECT_EQ(run("string::len", {sql::Value("four")}), "4");
  EXPECT_TRUE(run("fn::missing", {}).starts_with("error: ")) << run("fn::missing", {});
}

// Takes the result out of the response, so a second call for the same index gives "absent". That
// word also stands for an index that never existed, an empty list, and NONE or NULL.
std::string take_text(Response& r, std::size_t i) {
  auto v = r.take<std::optional<sql::Value>>(i);
  if (!v) return "error: " + v.error().message();
  return *v ? (*v)->to_string() : "absent";
}

TEST(QueryRequest, ParseErrorsWaitForTheAwait) {
  Marquee unconnected;
  // No connection is there either, yet the parse error is the one expected: await() returns the
  // stored error first. The bind in between is ignored.
  auto bad = unconnected.query("SELECT FROM").bind(std::pair<std::string, sql::Value>{"a", sql::Value(1)}).await();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is_db());
  EXPECT_TRUE(bad.error().message().starts_with("Parse error")) << bad.error().message();
  // With a text that parses, the missing connection is what remains to be reported.
  EXPECT_EQ(msg(unconnected.query("RETURN 1").await()), "Connection uninitialised");

  Client c;
  // The first text is good and the second is not; the whole request fails, and nothing of it is
  // sent.
  auto second = c.db.query("RETURN 1").query("RETURN").await();
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().message().starts_with("Parse error")) << second.error().message();
}

TEST(QueryRequest, BindingsAndTexts) {
  Client c;
  using P = std::pair<std::string, sql::Value>;
  // `a` goes from 1 to 2, the record adds `b` and sets `list` to 0, and the last pair replaces
  // `list` with [1, 2]. The text appended after the binds still sees them, because all variables
  // travel with the one request.
  auto r = c.db.query("RETURN [$a, $b, $list]")
               .bind(P{"a", sql::Value(1)})
               .bind(P{"a", sql::Value(2)})
               .bind(value("{ b: 'x', list: 0 }"))
               .bind(P{"list", value("[1, 2]")})
               .query("CREATE t:1; RETURN $a")
               .await();
  ASSERT_TRUE(r) << msg(r);
  // Taking a vector spreads the returned array into its elements, so it is wrapped in an Array
  // again to compare its text.
  auto vars = r->take<std::vector<sql::Value>>(0);
  ASSERT_TRUE(vars);
  EXPECT_EQ(sql::Value(sql::Array(*vars)).to_string(), "[2, 'x', [1, 2]]");
  EXPECT_EQ(take_text(*r, 1), "{ id: t:1 }");
  // Indexes run on across appended texts: the RETURN $a of the second text is statement 2.
  EXPECT_EQ(take_text(*r, 2), "2");
  EXPECT_TRUE(r->client.connected());

  // A bare 7 is neither a pair nor a record. The valid pair after it does not clear the error.
  auto wrong = c.db.query("RETURN 1").bind(sql::Value(7)).bind(P{"a", sql::Value(1)}).await();
  EXPECT_EQ(msg(wrong), "Invalid bindings: 7");
}

// The takes are in a deliberate order: index 0 holds two values, and taking it as a single one
// empties the entire response, so it has to come last.
TEST(Response, TakingResults) {
  Client c;
  auto r = c.db.query("RETURN [1, 2]; RETURN [3]; RETURN []; THROW 'x'").await();
  ASSERT_TRUE(r) << msg(r);
  EXPECT_EQ(take_text(*r, 5), "absent");
  auto list5 = r->take<std::vector<sql::Value>>(5);
  ASSERT_TRUE(list5);
  EXPECT_TRUE(list5->empty());
  // A list of exactly one element is unwrapped to that element.
  EXPECT_EQ(take_text(*r, 1), "3");
  EXPECT_EQ(take_text(*r, 1), "absent") << "a second take finds nothing";
  EXPECT_EQ(take_text(*r, 2), "absent");
  // An error is taken out like a value, which is why the next take of index 3 finds nothing.
  EXPECT_EQ(take_text(*r, 3), "error: An error occurred: x");
  EXPECT_EQ(take_text(*r, 3), "absent");
  EXPECT_EQ(take_text(*r, 0), "error: Tried to take only a single result from a query that contains multiple");
  // Entries 1 to 3 left with their own takes; entry 0 was moved into the error just returned.
  EXPECT_TRUE(r->results.empty());

  auto again = c.db.query("RETURN [1, 2]; RETURN 5").await();
  ASSERT_TRUE(again);
  auto list = again->take<std::vector<sql::Value>>(0);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  // A result that is not a list is taken as a vector of one element.
  auto one = again->take<std::vector<sql::Value>>(1);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].to_string(), "5");
}

TEST(RecordOperations, TypedAsEngineValues) {
  Client c;
  // The outer result tells whether the request worked, the inner optional whether there was a
  // record; both are checked before the record is read.
  auto created = c.db.create_content<sql::Value>(thing("p:1"), value("{ name: 'a' }"));
  ASSERT_TRUE(created && *created) << msg(created);
  EXPECT_EQ((*created)->to_string(), "{ id: p:1, name: 'a' }");
  // A table name instead of a record id leaves the choice of id to the engine, so only the number
  // of records is checked afterwards.
  auto fresh = c.db.create_content<sql::Value>("p", value("{ name: 'b' }"));
  ASSERT_TRUE(fresh && *fresh);
  auto all = c.db.select<sql::Value>("p");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
  auto merged = c.db.merge<sql::Value>(thing("p:1"), value("{ tags: ['x'] }"));
  ASSERT_TRUE(merged && *merged) << msg(merged);
  EXPECT_EQ((*merged)->to_string(), "{ id: p:1, name: 'a', tags: ['x'] }");
  // detail::data_of() turns NULL into no data, and the merge then answers with the record as it
  // stands.
  auto unchanged = c.db.merge<sql::Value>(thing("p:1"), sql::Value(sql::Null{}));
  ASSERT_TRUE(unchanged && *unchanged) << "NULL data sends Merge without data: " << msg(unchanged);
  EXPECT_EQ((*unchanged)->to_string(), "{ id: p:1, name: 'a', tags: ['x'] }");
  // The request itself succeeds; what is false here is the inner optional, since no p:9 exists.
  EXPECT_FALSE(*c.db.merge<sql::Value>(thing("p:9"), value("{ a: 1 }"))) << "merge creates nothing";
  // A delete answers with the record as it was before it went.
  auto gone = c.db.delete_<sql::Value>(thing("p:1"));
  ASSERT_TRUE(gone && *gone);
  EXPECT_EQ((*gone)->to_string(), "{ id: p:1, name: 'a', tags: ['x'] }");
  EXPECT_FALSE(*c.db.select<sql::Value>(thing("p:1")));
  // Only the record with the generated id is left by now, so the list has one element.
  auto rest = c.db.delete_<sql::Value>("p");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 1u);
  EXPECT_TRUE(c.db.select<sql::Value>("p")->empty());

  // A default handle has no router. select meets this in detail::route(), create_content in its
  // own check before that.
  Marquee none;
  EXPECT_EQ(msg(none.select<sql::Value>("p")), "Connection uninitialised");
  EXPECT_EQ(msg(none.create_content<sql::Value>("p", value("{}"))), "Connection uninitialised");
}

TEST(LiveStreams, OneNotificationPerChangeInCommitOrderAndADroppedStreamKillsItsQuery) {
  test::TempDir dir;
  const std::string path = dir / "db";
  // Declared outside the inner block because the id is needed after the handle is gone, to look
  // for its keys in the store.
  sql::Value id;
  {
    auto db = Marquee::connect(Endpoint::parse("rocksdb://" + path));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->use_ns_db("test", "test"));
    // BEGIN is not counted as a statement, so the LIVE answers, and its stream is registered,
    // under index 0.
    auto r = db->query("BEGIN; LIVE SELECT * FROM t; COMMIT; RETURN 1").await();
    ASSERT_TRUE(r) << msg(r);
    ASSERT_EQ(r->live_queries.size(), 1u);
    auto stream = r->live_queries.remove(0);
    ASSERT_TRUE(stream && *stream) << "registered under index 0";
    id = sql::Value((*stream)->id());
    ASSERT_TRUE(db->query("CREATE t:1; UPDATE t:1 SET a = 1; DELETE t:1").await());
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
      // The wait has a deadline, so a missing notification fails the test instead of hanging it.
      auto n = (*stream)->next(base::channel::Wait{base::channel::Clock::now() + 10s});
      ASSERT_TRUE(n);
      seen.push_back(std::to_string(int(n->action)) + " " + n->result.to_string());
    }
    // The leading number is the action: 0 for the create, 1 for the update, 2 for the delete. The
    // delete carries the record's last content.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 { id: t:1 }", "1 { a: 1, id: t:1 }", "2 { a: 1, id: t:1 }"}));
    const auto before = std::chrono::steady_clock::now();
    // Destroys the Stream, which is what ends its live query on the server side.
    stream.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "the drop does not wait for the kill";
    // The kill was queued before this request, so it ran before it too.
    auto after = db->query("KILL $id").bind(std::pair<std::string, sql::Value>{"id", id}).await();
    ASSERT_TRUE(after);
    EXPECT_EQ(take_text(*after, 0).rfind("error: Can not execute KILL statement", 0), 0u) << take_text(*after, 0);
  }
  // Runs after the block has closed the handle, on the same directory: no key of the live query
  // may remain on disk.
  EXPECT_EQ(test::keys_holding(path, id.as_uuid()), 0);
}

TEST(Concurrency, CopiesOfOneHandleOnManyThreadsGetTheirOwnReplies) {
  Client c;
  constexpr int kThreads = 8, kEach = 15;
  std::vector<std::thread> ts;
  // Mismatches are counted in an atomic, since all threads add to it, and are judged once after
  // the joins.
  std::atomic<int> crossed{0};
  for (int t = 0; t < kThreads; ++t) {
    // Each thread gets its own copy of the handle. The counter is captured by reference, so the
    // threads must be joined before it goes out of scope.
    ts.emplace_back([&, t, db = c.db] {
      for (int i = 0; i < kEach; ++i) {
        // Thread 3 in round 7 uses k3_7. No two requests share a key, so a reply that reached the
        // wrong caller shows up as different text.
        const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        auto made = db.create_content<sql::Value>(thing("x:" + key), value("{ t: " + std::to_string(t) + " }"));
        if (!made || !*made || (*made)->to_string() != "{ id: x:" + key + ", t: " + std::to_string(t) + " }") ++crossed;
        auto got = db.select<sql::Value>(thing("x:" + key));
        if (!got || !*got || (*got)->to_string() != (*made)->to_string()) ++crossed;
        auto q = db.query("RETURN $k").bind(std::pair<std::string, sql::Value>{"k", sql::Value(key)}).await();
        // to_string() puts strings in quotes, hence the quotes around the expected key.
        if (!q || take_text(*q, 0) != "'" + key + "'") ++crossed;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(crossed, 0);
  // 8 threads with 15 records each leave 120, so no create was lost.
  EXPECT_EQ(c.db.select<sql::Value>("x")->size(), std::size_t(kThreads * kEach));
}

}  // namespace
}  // namespace sdk

namespace sdk {
namespace {

namespace sql = engine::sql;

// Nested inside Snippet to show that a described type may hold another. The defaulted equality is
// what same() uses for this part.
struct Meta {
  std::string language;
  std::uint32_t lines = 0;
  friend bool operator==(const Meta&, const Meta&) = default;
  DESCRIBE(Meta, FIELD(language), FIELD(lines))
};

// A record type covering the field kinds of interest: optional, text, list, nested type and date.
// Fields named in DESCRIBE are the ones converted to and from engine values.
struct Snippet {
  std::optional<sql::Thing> id;
  std::string title;
  std::vector<std::string> tags;
  Meta meta;
  std::optional<sql::Datetime> created;
  std::optional<sql::Datetime> updated;
  DESCRIBE(Snippet, FIELD(id), FIELD(title), FIELD(tags), FIELD(meta), FIELD(created), FIELD(updated))
};

// Compares field by field, so a field added to Snippet must be added here too, or a difference in
// it would go unnoticed.
bool same(const Snippet& a, const Snippet& b) {
  return a.id == b.id && a.title == b.title && a.tags == b.tags && a.meta == b.meta && a.created == b.created &&
         a.updated == b.updated;
}

TEST(TypedRecords, ADescribedRecordGoesInAndComesBackUnchanged) {
  test::Client c;
  // The two dates are left empty on purpose; they must come back empty, not as some default date.
  const Snippet s{test::value("snippet:1").get<sql::Thing>(), "Hello", {"a", "b c"}, {"rust", 12}, {}, {}};
  auto made = c.db.create_content<Snippet>(*s.id, s);
  ASSERT_TRUE(made && *made) << test::msg(made);
  EXPECT_TRUE(same(**made, s));
  auto got = c.db.select<Snippet>(*s.id);
  ASSERT_TRUE(got && *got) << test::msg(got);
  EXPECT_TRUE(same(**got, s));
  // Reads the stored record without the type: the empty dates are absent altogether, and the
  // fields print in key order, not in the order they are declared.
  EXPECT_EQ(c.run("SELECT * FROM snippet:1"),
            (std::vector<std::string>{"[{ id: snippet:1, meta: { language: 'rust', lines: 12 }, tags: ['a', 'b c'], "
                                      "title: 'Hello' }]"}));
  auto all = c.db.select<Snippet>("snippet");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_TRUE(same((*all)[0], s));

  // `tags` is a text where Snippet wants a list. The engine accepts it, as the table has no
  // schema, and the failure comes only when the record is read as a Snippet.
  c.run("CREATE snippet:2 SET title = 'x', tags = 'not a list', meta = { language: 'c', lines: 1 }");
  auto wrong = c.db.select<Snippet>(test::value("snippet:2").get<sql::Thing>());
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().message().starts_with("Serialization error: ")) << wrong.error().message();
  // snippet:1 still reads well, but the list is all or nothing.
  auto listed = c.db.select<Snippet>("snippet");
  ASSERT_FALSE(listed) << "one record that does not read fails the whole list";
}

TEST(TypedRecords, BindingsThroughTheContentTree) {
  test::Client c;
  const Snippet s{std::nullopt, "t", {"x"}, {"go", 3}, {}, {}};
  // Binding the Snippet makes each of its fields a variable, so $meta.lines is 3. The later pair
  // replaces its title "t" with "second", and both statements see the new value.
  auto r = c.db.query("RETURN [$title, $tags, $meta.lines, $list]; RETURN $title")
               .bind(s)
               .bind(std::pair<std::string, std::vector<std::string>>{"list", {"a", "b"}})
               .bind(std::pair<std::string, std::string>{"title", "second"})
               .await();
  ASSERT_TRUE(r) << test::msg(r);
  auto first = r->take<std::vector<sql::Value>>(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(sql::Value(sql::Array(*first)).to_string(), "['second', ['x'], 3, ['a', 'b']]");
  auto title = r->take<std::optional<std::string>>(1);
  ASSERT_TRUE(title && *title);
  EXPECT_EQ(**title, "second");

  // A text alone has no name to be bound to; the error quotes the value as the engine prints it.
  auto bad = c.db.query("RETURN 1").bind(std::string("just a text")).await();
  EXPECT_EQ(test::msg(bad), "Invalid bindings: 'just a text'");
  // No snippet:9 exists, so the merge succeeds with an empty optional and there is no record to
  // convert.
  auto merged = c.db.merge<Snippet>(test::value("snippet:9").get<sql::Thing>(), std::optional<std::string>());
  ASSERT_TRUE(merged) << test::msg(merged);
  EXPECT_FALSE(*merged);
}

}  // namespace
}  // namespace sdk
