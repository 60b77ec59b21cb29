/*
 * Evaluates arrays, objects, record ids and ranges parsed from text, checking the printed result
 * and how many calls reached the evaluator. The call count shows the order of evaluation and where
 * a failure stopped it, which the result alone would not. Generated keys are checked by their form
 * and by differing from one another, since their values cannot be predicted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "engine/eval/eval_test_util.h"

namespace engine::eval {
namespace {

using testing::Env;
using testing::text;
using testing::val;

// In the five-call array, fn::fail() stands third, so the count is 3 and the last two never run.
// In { b: fn::fail(), a: fn::a() } the count is 2, because a runs before b fails.
TEST(Composite, MembersInOrderFirstFailureEnds) {
  struct Case {
    const char* in;
    const char* want;
    int calls;  // calls reaching the evaluator
  };
  const Case cases[] = {
      {"[]", "[]", 0},
      {"{}", "{  }", 0},
      {"[1, NONE, $x]", "[1, NONE, 2]", 0},
      {"{ b: $x, a: NONE }", "{ a: NONE, b: 2 }", 0},
      {"[{ RETURN 5 }, 6]", "[5, 6]", 1},
      {"[fn::a(), fn::b(), fn::fail(), fn::c(), fn::d()]", "error: An error occurred: called", 3},
      // Object fields run in key order, not as written.
      {"{ b: fn::fail(), a: fn::a() }", "error: An error occurred: called", 2},
      {"person:[$x, 1]", "person:[2, 1]", 0},
      {"person:{ k: $x }", "person:{ k: 2 }", 0},
      {"person:1", "person:1", 0},
      {"person:⟨a b⟩", "person:⟨a b⟩", 0},
      {"person:u'0190d0a2-7c8e-7d2b-8000-000000000000'", "person:u'0190d0a2-7c8e-7d2b-8000-000000000000'", 0},
      // Ranges keep the shape of their bounds.
      {"1..$x", "1..2", 0},
      {"1>..=$x", "1>..=2", 0},
      {"..", "..", 0},
      {"'z'..1", "'z'..1", 0},
      {"{ RETURN 7 }..$x", "7..2", 1},
      {"fn::fail()..fn::b()", "error: An error occurred: called", 1},
      {"person:[$x]..[3]", "person:[2]..[3]", 0},
  };
  for (const Case& c : cases) {
    // A new Env for each case starts the call counter at zero again.
    Env env;
    env.let("x", "2");
    EXPECT_EQ(env.show(c.in), c.want) << c.in;
    EXPECT_EQ(env.evaluator->calls, c.calls) << c.in;
  }
}

TEST(Composite, GeneratedKeys) {
  Env env;
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto r = env.run("person:rand()");
    ASSERT_TRUE(r && r->is_thing());
    const sql::Thing& t = r->get<sql::Thing>();
    EXPECT_EQ(t.tb, "person");
    const auto* key = std::get_if<std::string>(&t.id.v);
    ASSERT_TRUE(key);
    EXPECT_THAT(*key, ::testing::MatchesRegex("[0-9a-z]{20}"));
    seen.insert(*key);
  }
  // A repeated key would leave the set smaller than the number of rounds.
  EXPECT_EQ(seen.size(), 50u);

  auto u = env.run("person:ulid()");
  ASSERT_TRUE(u);
  const auto* ulid = std::get_if<std::string>(&u->get<sql::Thing>().id.v);
  ASSERT_TRUE(ulid);
  // The 26 characters come from the ULID alphabet, which leaves out I, L, O and U.
  EXPECT_THAT(*ulid, ::testing::MatchesRegex("[0-9A-HJKMNP-TV-Z]{26}"));

  auto a = env.run("person:uuid()");
  auto b = env.run("person:uuid()");
  ASSERT_TRUE(a && b);
  const auto* ua = std::get_if<sql::Uuid>(&a->get<sql::Thing>().id.v);
  const auto* ub = std::get_if<sql::Uuid>(&b->get<sql::Thing>().id.v);
  ASSERT_TRUE(ua && ub) << "a uuid key, not a string";
  // The high half of byte 6 holds a UUID's version: 0x7d >> 4 is 7.
  EXPECT_EQ(ua->bytes()[6] >> 4, 7);
  EXPECT_LT(ua->bytes(), ub->bytes()) << "keys of one process increase";

  // A generator inside a key range's bound is generated anew.
  auto r = env.run("person:rand()..ulid()");
  ASSERT_TRUE(r) << text(r);
  EXPECT_THAT(r->to_string(), ::testing::MatchesRegex("person:[0-9a-z]{20}\\.\\.[0-9A-Z]{26}"));
}

// The nested range is built by hand from its bounds. The inner range, from 1 with no end, computes
// without error; the outer one is refused because its beginning is a range.
TEST(Composite, AKeyRangeBoundMayNotBeARange) {
  Env env;
  sql::IdRange inner{sql::Bound<sql::Id>::included(sql::Id(1)), sql::Bound<sql::Id>::unbounded()};
  sql::IdRange outer{sql::Bound<sql::Id>::included(sql::Id(std::move(inner))), sql::Bound<sql::Id>::unbounded()};
  const sql::Value v(sql::Thing{"t", sql::Id(std::move(outer))});
  EXPECT_EQ(text(compute(v, env.ctx, env.opt, nullptr)),
            "error: Found range for the Record ID but this is not a valid id");
}

}  // namespace
}  // namespace engine::eval
