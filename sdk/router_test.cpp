// The request envelope and the reply shapes, against a stand-in engine, and
// the client's version checks.
#include "sdk/router.h"

#include <gtest/gtest.h>

#include "sdk/client.h"
#include "sdk/sdk_test_env.h"

namespace sdk {

// A caller's type that counts its conversions.
struct Counted {
  std::string text;
  static inline int conversions = 0;
};
template <>
struct FromValue<Counted> {
  static Result<Counted> convert(engine::sql::Value v) {
    // Raised before the type check, so a refused value counts as a conversion too.
    ++Counted::conversions;
    if (!v.is_object()) return fail(engine::err::Serialization("not a record"));
    return Counted{v.to_string()};
  }
};

namespace {

namespace sql = engine::sql;
using test::FakeEngine;
using test::msg;

Reply answer_with(const sql::Value& v) { return RouterReply{v}; }

TEST(Router, IdsAreConsecutiveFromTheCountersOldValue) {
  FakeEngine e([](Request&) { return answer_with(sql::Value()); });
  const Router& r = *e.db.router();
  ASSERT_TRUE(r.execute_value(Request{request::Health{}}));
  ASSERT_TRUE(r.execute_value(Request{request::Health{}}));
  // The server thread records an id before it answers, so both are in the list once the two calls
  // have returned.
  EXPECT_EQ(e.ids, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(r.next_id(), 2);
}

TEST(Router, ReplyShapes) {
  sql::Value reply;
  // The lambda holds `reply` by reference, so each assignment below sets what the next request
  // gets. The calls wait for their answer, so the value does not change while the server reads it.
  FakeEngine e([&](Request&) { return answer_with(reply); });
  const Router& r = *e.db.router();
  auto unit = [&](std::string_view v) {
    reply = test::value(v);
    return msg(r.execute_unit(Request{request::Health{}}));
  };
  EXPECT_EQ(unit("[]"), "ok");
  EXPECT_EQ(unit("NONE"), "ok");
  EXPECT_EQ(unit("NULL"), "ok");
  EXPECT_EQ(unit("1"), "Failed to convert `1` to `T`: expected the database to return nothing");
  EXPECT_EQ(unit("[1]"), "Failed to convert `[1]` to `T`: expected the database to return nothing");

  // The counter is static and outlives a single test, so it is set back to 0 here.
  Counted::conversions = 0;
  reply = test::value("NULL");
  auto absent = r.execute_opt<Counted>(Request{request::Health{}});
  ASSERT_TRUE(absent) << msg(absent);
  EXPECT_FALSE(*absent);
  EXPECT_EQ(Counted::conversions, 0) << "an absent reply is not converted";
  reply = test::value("{ a: 1 }");
  auto one = r.execute_opt<Counted>(Request{request::Health{}});
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->text, "{ a: 1 }");
  reply = test::value("7");
  EXPECT_EQ(msg(r.execute_opt<Counted>(Request{request::Health{}})), "Serialization error: not a record");

  // execute_vec wraps the lone object in an array of one before converting it, so the caller gets
  // a list either way.
  reply = test::value("{ a: 1 }");
  auto list = r.execute_vec<Counted>(Request{request::Health{}});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].text, "{ a: 1 }");
  reply = test::value("NONE");
  list = r.execute_vec<Counted>(Request{request::Health{}});
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  reply = test::value("[{ a: 1 }, { b: 2 }]");
  list = r.execute_vec<Counted>(Request{request::Health{}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
}

TEST(Router, AnErrorReplyIsPassedOnUnconvertedAndAWrongKindIsInternal) {
  FakeEngine e([](Request& q) -> Reply {
    // Health gets an error and any other request a Response, which recv cannot take as a Value.
    if (std::holds_alternative<request::Health>(q.v)) return fail(api::LiveOnArray());
    return RouterReply{Response{}};
  });
  const Router& r = *e.db.router();
  EXPECT_EQ(msg(r.execute_opt<Counted>(Request{request::Health{}})), "Live queries on arrays not supported");
  EXPECT_TRUE(msg(r.execute_value(Request{request::Version{}})).starts_with("Internal error: "));
}

TEST(Router, AnUnansweredRequestIsAnInternalError) {
  auto [tx, rx] = base::channel::unbounded<Route>();
  Router r(std::move(tx), {});
  // The thread takes one route and lets it go at the end of the lambda. That destroys the only
  // reply sender and closes the channel the router is waiting on.
  std::thread drop([rx = std::move(rx)] {
    auto got = rx.recv();  // taken and dropped without a reply
  });
  EXPECT_EQ(msg(r.execute_value(Request{request::Health{}})),
            "Internal error: receiving from an empty and closed channel");
  drop.join();
}

// Parses the text into a Query request without variables. A parse failure is recorded and an empty
// query takes its place, since ASSERT_TRUE cannot be used in a function that returns a value.
Request query_of(std::string_view text) {
  auto q = engine::syn::parse(text);
  EXPECT_TRUE(q) << text;
  return Request{request::Query{{}, q ? std::move(*q) : sql::Query{}}};
}

// The commits a request may make: a query's statements that may write,
// each alone or a transaction together.
TEST(Router, WritesOfARequestCountItsCommits) {
  struct Case {
    const char* query;
    std::size_t writes;
  };
  // A write nested in LET counts as one, reads and THROW as none. CREATE and UPDATE outside a
  // block commit apart and give 2; the same two between BEGIN and COMMIT give 1, and a block ended
  // by CANCEL gives 0.
  const Case cases[] = {
      {"SELECT * FROM a; INFO FOR DB; RETURN 1", 0},
      {"CREATE a:1", 1},
      {"CREATE a:1; THROW 'x'; SELECT VALUE id FROM a", 1},
      {"CREATE a:1; UPDATE a SET n = 1", 2},
      {"LET $made = (CREATE a:1); RETURN $made", 1},
      {"DEFINE TABLE a; DEFINE FIELD f ON a", 2},
      {"BEGIN; CREATE a:1; UPDATE a SET n = 1; COMMIT", 1},
      {"BEGIN; SELECT * FROM a; COMMIT", 0},
      {"BEGIN; CREATE a:1; CANCEL", 0},
      {"BEGIN; CREATE a:1; COMMIT; CREATE b:1", 2},
      {"BEGIN; CREATE a:1; COMMIT; BEGIN; CREATE b:1; COMMIT", 2},
      // A block the request leaves open commits at its end.
      {"BEGIN; CREATE a:1; CREATE b:1", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Router::writes_of(query_of(c.query)), c.writes) << c.query;
  // Select and Delete are both carried by request::Read, so the tag alone decides between 0 and 1.
  EXPECT_EQ(Router::writes_of(Request{request::Read{RequestTag::Select, {}}}), 0u);
  EXPECT_EQ(Router::writes_of(Request{request::Read{RequestTag::Delete, {}}}), 1u);
  EXPECT_EQ(Router::writes_of(Request{request::Write{RequestTag::Merge, {}, {}}}), 1u);
  EXPECT_EQ(Router::writes_of(Request{request::Use{}}), 0u);
}

// A limited handle refuses what its limit does not let through before it
// reaches the engine; its copies and queries keep the limit, and the
// handle it came from has none.
TEST(Marquee, AHandleSendsOnlyWhatItsLimitLetsThrough) {
  // A query must be answered with a Response and the other requests with a Value, or the receiving
  // side would report a reply of the wrong kind.
  FakeEngine e([](Request& q) -> Reply {
    if (std::holds_alternative<request::Query>(q.v)) return RouterReply{Response{}};
    return answer_with(sql::Value());
  });
  struct Case {
    Sends sends;
    const char* query;
    bool sent;
  };
  // Counted by writes_of, the ReadsOnly row that is sent makes 0 commits and the OneCommit rows
  // that are sent make 1. Two CREATEs in a block count 1 and pass under OneCommit; without BEGIN
  // they count 2 and are refused.
  const Case cases[] = {
      {Sends::ReadsOnly, "SELECT * FROM a", true},
      {Sends::ReadsOnly, "CREATE a:1", false},
      {Sends::ReadsOnly, "BEGIN; CREATE a:1; COMMIT", false},
      {Sends::OneCommit, "CREATE a:1", true},
      {Sends::OneCommit, "BEGIN; CREATE a:1; CREATE b:1; COMMIT", true},
      {Sends::OneCommit, "CREATE a:1; CREATE b:1", false},
      {Sends::Anything, "CREATE a:1; CREATE b:1", true},
  };
  const std::string refused_reads = "Internal error: a request that may write, on a handle that only reads";
  const std::string refused_commits =
      "Internal error: a request whose writes commit apart, on a handle that writes in one commit";
  for (const Case& c : cases) {
    const Marquee limited = e.db.sending(c.sends);
    // The query goes through the copy, so each row also shows that copying keeps the limit.
    const Marquee copy = limited;
    // The server adds an id for each route it receives, so a refusal must leave the list as long
    // as it was.
    const std::size_t before = e.ids.size();
    const auto r = copy.query(c.query).await();
    EXPECT_EQ(msg(r), c.sent ? "ok" : c.sends == Sends::ReadsOnly ? refused_reads : refused_commits) << c.query;
    EXPECT_EQ(e.ids.size() - before, c.sent ? 1u : 0u) << c.query;
  }
  const Marquee reads = e.db.sending(Sends::ReadsOnly);
  EXPECT_EQ(msg(reads.select<sql::Value>("a")), "ok");
  EXPECT_EQ(msg(reads.delete_<sql::Value>("a")), refused_reads);
  EXPECT_EQ(msg(reads.merge<sql::Value>(sql::Thing{"a", sql::Id(std::string("x"))}, sql::Value())), refused_reads);
  // Making limited handles left e.db itself without a limit, so two separate commits still pass on
  // it.
  EXPECT_EQ(e.db.sends(), Sends::Anything);
  EXPECT_EQ(msg(e.db.query("CREATE a:1; CREATE b:1").await()), "ok");
}

TEST(Version, TheEnginesTextWithEveryLeadingPrefixRemoved) {
  sql::Value reply;
  FakeEngine e([&](Request&) { return answer_with(reply); });
  auto version = [&](std::string_view text) {
    reply = sql::Value(text);
    auto v = e.db.version();
    return v ? v->to_string() : v.error().message();
  };
  EXPECT_EQ(version("zodadazor-zodadazor-2.1.4"), "2.1.4");
  EXPECT_EQ(version("2.1.4-beta.1+b.7"), "2.1.4-beta.1+b.7");
  EXPECT_EQ(version("x"), "Invalid semantic version: \"x\"");
  // The error quotes the text as the engine sent it, prefix included.
  EXPECT_EQ(version("zodadazor-1.2"), "Invalid semantic version: \"zodadazor-1.2\"");
}

TEST(Version, ARemoteEngineMustBeInTheSupportedRange) {
  auto check = [](std::string_view text) {
    auto v = engine::fnc::string::parse_semver(text);
    EXPECT_TRUE(v) << text;
    return msg(check_server_version(*v));
  };
  EXPECT_EQ(check("2.1.4"), "ok");
  // Semantic versioning sorts a pre-release before its release, yet 1.2.0-beta.1 passes the lower
  // bound and 3.0.0-alpha fails the upper one: both are treated like the plain release.
  EXPECT_EQ(check("1.2.0-beta.1"), "ok");
  EXPECT_EQ(check("1.2.0"), "ok");
  EXPECT_EQ(check("2.99.99"), "ok");
  EXPECT_EQ(check("3.0.0"),
            "server version `3.0.0` does not match the range supported by the client `>=1.2.0, <3.0.0`");
  EXPECT_EQ(check("3.0.0-alpha"),
            "server version `3.0.0` does not match the range supported by the client `>=1.2.0, <3.0.0`");
  EXPECT_EQ(check("1.1.9"),
            "server version `1.1.9` does not match the range supported by the client `>=1.2.0, <3.0.0`");
  // For 2.0.0 the build text counts as well: the minimum build itself passes, 20240101 is later
  // and passes, and 20230601 is refused.
  EXPECT_EQ(check("2.0.0+20230701.55918b7c"), "ok");
  EXPECT_EQ(check("2.0.0+20240101.1"), "ok");
  EXPECT_EQ(check("2.0.0+20230601.abc"),
            "server build `20230601.abc` is older than the minimum supported build `20230701.55918b7c`");
}

}  // namespace
}  // namespace sdk
