/*
 * Drives merge and into_record_id through tables of source texts that V parses and T prints, so a
 * row states its input and its result as plain text. Merging is checked on the target itself,
 * which merge changes in place, while the record id tests read the returned result, either an id
 * or an error text. One further test draws many ids from a NONE value and judges them as a set.
 */
#include <cmath>
#include <set>

#include "engine/sql/value_ops_test.h"

namespace engine::sql::value_ops {
namespace {

using testing::T;
using testing::V;

TEST(ValueOpsMerge, Table) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"{ a: 1 }", "{}", "{ a: 1 }"},
      {"5", "{}", "5"},
      {"{ a: 1, b: { c: 2, d: 3 } }", "{ b: { c: NONE, e: 4 }, f: [1] }", "{ a: 1, b: { d: 3, e: 4 }, f: [1] }"},
      {"{ a: [1, 2] }", "{ a: [3] }", "{ a: [3] }"},
      {"{ a: { x: 1 } }", "{ a: {} }", "{ a: {  } }"},
      {"NONE", "{ a: 1 }", "{ a: 1 }"},
      {"NULL", "{ a: NULL }", "{ a: NULL }"},
      // What is no object on the way is replaced, never left holding the
      // new data back.
      {"{ a: 5 }", "{ a: { b: 1 } }", "{ a: { b: 1 } }"},
      {"{ a: [1, 2] }", "{ a: { b: 1 } }", "{ a: { b: 1 } }"},
      {"7", "{ a: 1 }", "{ a: 1 }"},
      {"{ a: { b: 'x' } }", "{ a: { b: { c: { d: 1 } } } }", "{ a: { b: { c: { d: 1 } } } }"},
      // Removals create nothing.
      {"{}", "{ a: { b: NONE } }", "{  }"},
      {"{ a: 5 }", "{ a: { b: NONE } }", "{ a: 5 }"},
      {"{ a: 1 }", "{ a: NONE, b: NONE }", "{  }"},
      {"{ a: { b: 1 } }", "{ a: { b: NONE } }", "{ a: {  } }"},
      {"{ 'a.b': 1 }", "{ 'a.b': 2 }", "{ \"a.b\": 2 }"},
  };
  for (const auto& [target, m, want] : cases) {
    // Each row needs a target of its own, since merge writes its result into v and a shared one
    // would carry data from row to row.
    Value v = V(target);
    auto r = merge(v, V(m));
    ASSERT_TRUE(r) << m;
    EXPECT_EQ(T(v), want) << target << " merge " << m;
  }
  Value v = V("{ a: 1 }");
  // A bare 5 is no object to merge, so the call fails; the last check shows that a refused merge
  // leaves the target as it was.
  auto r = merge(v, Value(5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Can not use 5 in a MERGE clause");
  EXPECT_EQ(T(v), "{ a: 1 }");
}

TEST(ValueOpsRecordId, Table) {
  const std::pair<const char*, const char*> cases[] = {
      // value, record id of table t, or the error text
      {"1", "t:1"},
      {"-7", "t:-7"},
      {"3.0", "t:3"},
      {"-2.0", "t:-2"},
      {"'a'", "t:a"},
      {"'two words'", "t:⟨two words⟩"},
      {"u'0190a1c8-5b2b-7c3e-8f1a-2b3c4d5e6f70'", "t:u'0190a1c8-5b2b-7c3e-8f1a-2b3c4d5e6f70'"},
      {"[1, 'x']", "t:[1, 'x']"},
      {"{ k: 1 }", "t:{ k: 1 }"},
      {"t:a", "t:a"},
      {"1.9", "Found 1.9f for the Record ID but this is not a valid id"},
      {"-1.9", "Found -1.9f for the Record ID but this is not a valid id"},
      {"1e20", "Found 100000000000000000000f for the Record ID but this is not a valid id"},
      {"1.5dec", "Found 1.5dec for the Record ID but this is not a valid id"},
      {"''", "Found '' for the Record ID but this is not a valid id"},
      {"true", "Found true for the Record ID but this is not a valid id"},
      {"NULL", "Found NULL for the Record ID but this is not a valid id"},
      {"person:a", "Found person:a for the Record ID but this is not a valid id"},
      {"1d", "Found 1d for the Record ID but this is not a valid id"},
  };
  for (const auto& [in, want] : cases) {
    auto r = into_record_id(V(in), "t");
    EXPECT_EQ(r ? r->to_string() : r.error().message(), want) << in;
  }
  // None of the three has an int64: NaN, infinity, and 2^63, which is one above the largest. A
  // float such as 3.0 becomes an id because it is whole and in range.
  for (double f : {std::nan(""), HUGE_VAL, 9223372036854775808.0}) EXPECT_FALSE(into_record_id(Value(f), "t")) << f;
  // −2^63 is the least int64 and exact as a float, so this end of the range is accepted.
  EXPECT_EQ(into_record_id(Value(-9223372036854775808.0), "t")->to_string(), "t:-9223372036854775808");
}

TEST(ValueOpsRecordId, NoneGivesAFreshRandomId) {
  std::set<std::string> seen;
  std::set<char> chars;
  for (int i = 0; i < 2000; ++i) {
    auto r = into_record_id(Value(), "t");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tb, "t");
    const auto* s = std::get_if<std::string>(&r->id.v);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->size(), 20u);
    for (char c : *s) {
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << *s;
      chars.insert(c);
    }
    seen.insert(*s);
  }
  EXPECT_EQ(seen.size(), 2000u);
  // Ten digits and 26 letters make 36. With 40000 characters drawn evenly, missing one is next to
  // impossible, so a failure points to a narrowed alphabet.
  EXPECT_EQ(chars.size(), 36u);
}

}  // namespace
}  // namespace engine::sql::value_ops
