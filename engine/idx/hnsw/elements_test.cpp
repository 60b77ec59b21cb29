#include <gtest/gtest.h>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

struct ElementsTest : ::testing::Test {
  HnswStore store;
  HnswElements elements{store.names, sql::Distance{sql::Distance::Euclidean{}}};
};

TEST_F(ElementsTest, CachesWhatItWritesAndReadsButNotAMiss) {
  auto tx = store.tx();
  store.reset_counts();
  for (int i = 0; i < 2; ++i) {
    auto v = elements.get_vector(*tx, 5);
    ASSERT_TRUE(v);
    EXPECT_FALSE(*v);
  }
  EXPECT_EQ(store.gets, 2);

  vector::Vector v = f64({3.0, 4.0});
  auto stored = v.to_stored();
  ASSERT_TRUE(elements.insert(*tx, 5, std::move(v), stored));
  store.reset_counts();
  auto d = elements.get_distance(*tx, f64({0.0, 0.0}).hash(), 5);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, 5.0);
  EXPECT_EQ(store.gets, 0);
  EXPECT_EQ(elements.next_element_id(), 0u);
  ASSERT_TRUE(tx->commit());

  // Another store object over the same keys reads the vector once.
  HnswElements other(store.names, sql::Distance{sql::Distance::Euclidean{}});
  auto t2 = store.tx();
  store.reset_counts();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(other.get_vector(*t2, 5).value());
  EXPECT_EQ(store.gets, 1);
  ASSERT_TRUE(other.remove(*t2, 5));
  EXPECT_FALSE(other.get_vector(*t2, 5).value());
  EXPECT_FALSE(other.get_distance(*t2, f64({0.0, 0.0}).hash(), 5).value());
}

TEST_F(ElementsTest, DamagedVectorsFailAsVersionedErrors) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const std::vector<Case> cases{
      // I16 element 40000 (zig-zag 80000).
      {{0x01, 0x04, 0x01, 0xFC, 0x80, 0x38, 0x01, 0x00},
       "Versioned error: Encountered integer which doesn't fit the target integer type during deserialization."},
      // An F64 count of 2^40 with three bytes left.
      {{0x01, 0x00, 0xFD, 0, 0, 0, 0, 0, 1, 0, 0, 1, 2, 3},
       "Versioned error: An IO error occured: failed to fill whole buffer"},
      {{0x02, 0x00, 0x00}, "Versioned error: A deserialization error occured: Invalid revision `2` for type `SerializedVector`"},
  };
  auto tx = store.tx();
  ElementId id = 1;
  for (const Case& c : cases) {
    ASSERT_TRUE(tx->set(key::index::he(*store.names, id), kvs::Val(c.bytes)));
    auto v = elements.get_vector(*tx, id);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), c.message);
    ++id;
  }
  // The same value in an I32 vector reads back.
  ASSERT_TRUE(tx->set(key::index::he(*store.names, id), kvs::Val{0x01, 0x03, 0x01, 0xFC, 0x80, 0x38, 0x01, 0x00}));
  auto v = elements.get_vector(*tx, id);
  ASSERT_TRUE(v && *v);
  EXPECT_EQ((*v)->vector().as<std::int32_t>()[0], 40000);
}

}  // namespace
}  // namespace engine::idx::hnsw::test
