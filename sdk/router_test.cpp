// The request envelope and the reply shapes, against a stand-in engine, and
// the client's version checks.
#include "sdk/router.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(e.ids, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(r.next_id(), 2);
}

TEST(Router, ReplyShapes) {
  sql::Value reply;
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
  std::thread drop([rx = std::move(rx)] {
    auto got = rx.recv();  // taken and dropped without a reply
  });
  EXPECT_EQ(msg(r.execute_value(Request{request::Health{}})),
            "Internal error: receiving from an empty and closed channel");
  drop.join();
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
  EXPECT_EQ(version("zodadazor-1.2"), "Invalid semantic version: \"zodadazor-1.2\"");
}

TEST(Version, ARemoteEngineMustBeInTheSupportedRange) {
  auto check = [](std::string_view text) {
    auto v = engine::fnc::string::parse_semver(text);
    EXPECT_TRUE(v) << text;
    return msg(check_server_version(*v));
  };
  EXPECT_EQ(check("2.1.4"), "ok");
  EXPECT_EQ(check("1.2.0-beta.1"), "ok");
  EXPECT_EQ(check("1.2.0"), "ok");
  EXPECT_EQ(check("2.99.99"), "ok");
  EXPECT_EQ(check("3.0.0"),
            "server version `3.0.0` does not match the range supported by the client `>=1.2.0, <3.0.0`");
  EXPECT_EQ(check("3.0.0-alpha"),
            "server version `3.0.0` does not match the range supported by the client `>=1.2.0, <3.0.0`");
  EXPECT_EQ(check("1.1.9"),
            "server version `1.1.9` does not match the range supported by the client `>=1.2.0, <3.0.0`");
  EXPECT_EQ(check("2.0.0+20230701.55918b7c"), "ok");
  EXPECT_EQ(check("2.0.0+20240101.1"), "ok");
  EXPECT_EQ(check("2.0.0+20230601.abc"),
            "server build `20230601.abc` is older than the minimum supported build `20230701.55918b7c`");
}

}  // namespace
}  // namespace sdk
