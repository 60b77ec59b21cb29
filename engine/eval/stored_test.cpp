/*
 * Takes record ids and values through the stored form and back, comparing their text, then feeds
 * in bytes that must be refused.
 */
#include "engine/eval/stored.h"

#include <gtest/gtest.h>

#include "engine/eval/eval_test_util.h"
#include "engine/rev/stored.h"

namespace engine::eval {
namespace {

using testing::val;

TEST(Stored, RecordIdsAndValuesSurviveTheStoredForm) {
  // The ids cover string, integer, UUID, array and object keys, and two ranges.
  for (const char* text : {"person:⟨ann⟩", "person:1", "person:u'0190d0a2-7c8e-7d2b-8000-000000000000'",
                           "person:[1, 'a']", "person:{ a: 1 }", "person:1..=5", "person:..[2]"}) {
    const sql::Value v = val(text);
    ASSERT_TRUE(v.is_thing()) << text;
    const sql::Thing& t = v.get<sql::Thing>();
    auto encoded = encode_revisioned(t);
    ASSERT_TRUE(encoded) << text;
    std::vector<std::uint8_t> bytes = *encoded;
    // A second encoding must give identical bytes.
    EXPECT_EQ(encode_revisioned(t).value(), bytes);
    bytes.push_back(0xff);  // what follows the record id is not read
    auto back = thing_from_stored(bytes);
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(back->to_string(), t.to_string());

    auto as_value = value_from_stored(rev::to_stored_value(v).value());
    ASSERT_TRUE(as_value) << text;
    EXPECT_EQ(as_value->to_string(), v.to_string());
  }
}

TEST(Stored, BytesThatDoNotReadAreAnError) {
  std::vector<std::uint8_t> bytes = encode_revisioned(sql::Thing{"person", sql::Id("ann")}).value();
  // Two bytes short, the record id can no longer be read in full. Empty input must fail as well
  // and not yield a default id.
  bytes.resize(bytes.size() - 2);
  EXPECT_FALSE(thing_from_stored(bytes));
  EXPECT_FALSE(value_from_stored(std::vector<std::uint8_t>{0xff, 0xff, 0xff}));
  EXPECT_FALSE(thing_from_stored({}));
}

}  // namespace
}  // namespace engine::eval
