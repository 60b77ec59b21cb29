/*
 * Checks the id sets at the sizes where their form changes, and the bytes they are stored as. One
 * test walks a set up to nine ids and back over the boundary, with refused inserts and removals on
 * the way. The other compares iteration order before and after the switch to a bitmap, then the
 * encoding of small sets.
 */
#include <gtest/gtest.h>

#include "engine/idx/hnsw/hnsw_test_env.h"
#include "engine/idx/hnsw/ids64.h"

namespace engine::idx::hnsw::test {
namespace {

std::string stored_hex(const rev::Ids64& s) {
  // A failed encoding gives a text that matches no expected hex, so the comparison reports it.
  auto b = rev::to_stored_value(s);
  return b ? hex(std::string_view(reinterpret_cast<const char*>(b->data()), b->size())) : "fail";
}

TEST(HnswIds64, FormsFollowTheCount) {
  rev::Ids64 s = ids64::empty();
  EXPECT_EQ(ids64::form(s), Ids64Form::Empty);
  for (DocId id = 1; id <= 9; ++id) {
    ASSERT_TRUE(ids64::insert(s, id));
    // Form and count agree as numbers up to 9, where Bitmap follows Inline8.
    EXPECT_EQ(static_cast<int>(ids64::form(s)), static_cast<int>(id));
    EXPECT_FALSE(ids64::insert(s, id));
  }
  EXPECT_EQ(ids64::form(s), Ids64Form::Bitmap);
  // A tenth id lets this copy lose one and still hold nine, which must stay a bitmap.
  rev::Ids64 ten = s;
  ASSERT_TRUE(ids64::insert(ten, 0));

  // Nine minus one: the rest inline, ascending.
  ASSERT_TRUE(ids64::remove(s, 4));
  EXPECT_EQ(ids64::form(s), Ids64Form::Inline8);
  EXPECT_EQ(ids64::ids(s), (std::vector<DocId>{1, 2, 3, 5, 6, 7, 8, 9}));
  ASSERT_TRUE(ids64::remove(ten, 4));
  EXPECT_EQ(ids64::form(ten), Ids64Form::Bitmap);
  EXPECT_EQ(ids64::len(ten), 9u);

  rev::Ids64 three = ids64::empty();
  for (DocId id : {4, 5, 6}) ASSERT_TRUE(ids64::insert(three, id));
  ASSERT_TRUE(ids64::remove(three, 4));
  EXPECT_EQ(ids64::form(three), Ids64Form::Inline2);
  EXPECT_EQ(ids64::ids(three), (std::vector<DocId>{5, 6}));
  // An absent id changes no form.
  for (rev::Ids64* t : {&s, &ten, &three}) {
    const rev::Ids64 before = *t;
    EXPECT_FALSE(ids64::remove(*t, 77));
    EXPECT_EQ(*t, before);
  }
  rev::Ids64 one = ids64::empty();
  ASSERT_TRUE(ids64::insert(one, 3));
  EXPECT_FALSE(ids64::remove(one, 4));
  ASSERT_TRUE(ids64::remove(one, 3));
  EXPECT_EQ(ids64::form(one), Ids64Form::Empty);
  EXPECT_FALSE(ids64::remove(one, 3));
}

TEST(HnswIds64, IterationAndStoredForms) {
  rev::Ids64 s = ids64::empty();
  for (DocId id : {1000ull, 2ull, 1ull << 40}) ASSERT_TRUE(ids64::insert(s, id));
  EXPECT_EQ(ids64::ids(s), (std::vector<DocId>{1000, 2, 1ull << 40}));
  // Three ids plus these six make nine, so the order turns ascending: 2, 10 to 15, 1000, 1 << 40,
  // which puts 1000 at index 7.
  for (DocId id = 10; id < 16; ++id) ASSERT_TRUE(ids64::insert(s, id));
  const auto all = ids64::ids(s);
  EXPECT_EQ(all.front(), 2u);
  EXPECT_EQ(all[7], 1000u);
  EXPECT_EQ(all.back(), 1ull << 40);

  rev::Ids64 pair = ids64::empty();
  ASSERT_TRUE(ids64::insert(pair, 5));
  ASSERT_TRUE(ids64::insert(pair, 300));
  EXPECT_EQ(stored_hex(pair), "010205fb2c01");
  rev::Ids64 zero = ids64::empty();
  EXPECT_EQ(stored_hex(zero), "0100");
  // Id 0 is a real member, so its set must not be stored like the empty one.
  ASSERT_TRUE(ids64::insert(zero, 0));
  EXPECT_EQ(stored_hex(zero), "010100");
}

}  // namespace
}  // namespace engine::idx::hnsw::test
