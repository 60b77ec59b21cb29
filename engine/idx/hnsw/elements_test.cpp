#include <gtest/gtest.h>

#include <functional>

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

// Ids past the table by id live in the hash map; a vector of another shape
// than the first one cached is measured through its entry. Every way of
// measuring agrees with calculate(), and removal and clearing reach both.
TEST_F(ElementsTest, TableByIdAndItsFallbacksMeasureAlike) {
  auto tx = store.tx();
  const ElementId far = HnswElements::kDenseIds + 7;
  const std::vector<std::pair<ElementId, std::vector<double>>> put_ = {
      {0, {3, 4}}, {1, {1, 1}}, {far, {6, 8}}, {9, {1, 2, 3}}, {4, {0, 2}}, {5, {-1, 0}}, {6, {2, 2}}};
  for (const auto& [id, v] : put_) put(*tx, elements, id, v);
  // Stored only: measured after a read.
  vector::Vector lone = f64({5, 12});
  ASSERT_TRUE(tx->set(key::index::he(*store.names, 7), *rev::to_stored_value(lone.to_stored())));
  const SharedVector q = f64({0, 0}).hash();
  std::vector<ElementId> ids{0, 1, far, 9, 4, 7, 8 /* none */, 5, 6};
  std::vector<std::optional<double>> want;
  for (ElementId id : ids) {
    auto d = elements.get_distance(*tx, q, id);
    ASSERT_TRUE(d);
    want.push_back(*d);
  }
  EXPECT_EQ(*want[0], 5.0);
  EXPECT_EQ(*want[2], 10.0);
  EXPECT_EQ(*want[5], 13.0);
  EXPECT_FALSE(want[6]);
  EXPECT_EQ(*want[3], vector::calculate(elements.distance(), f64({1, 2, 3}), q.vector()));
  {
    const HnswElements::Measurer m(*tx, elements, q);
    std::vector<std::optional<double>> got(ids.size());
    m.prefetch(ids.data(), ids.size());
    ASSERT_TRUE(m.distances(*tx, ids.data(), ids.size(), got.data()));
    EXPECT_EQ(got, want);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(m.distance(*tx, ids[i]).value(), want[i]) << ids[i];
  }
  ASSERT_TRUE(elements.remove(*tx, far));
  ASSERT_TRUE(elements.remove(*tx, 0));
  store.reset_counts();
  EXPECT_FALSE(elements.get_vector(*tx, far).value());
  EXPECT_FALSE(elements.get_vector(*tx, 0).value());
  EXPECT_EQ(store.gets, 2);
  // Cleared, the store answers again, once per id.
  elements.clear_cache(std::nullopt);
  store.reset_counts();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(*elements.get_distance(*tx, q, 1).value(), std::sqrt(2.0));
  EXPECT_EQ(store.gets, 1);
}

// An overlay reads its base's cache for the entries its snapshot holds:
// beside commits the base takes after it, it goes on reading from the
// cache every vector no commit since has changed, and from the store, once,
// the one whose id a later commit gave to another vector, which it keeps
// for itself; once the base is read again it reads nothing of the new
// cache. Ids in the table by id and past it alike.
TEST_F(ElementsTest, AnOverlayReadsTheCachedVectorsItsSnapshotHolds) {
  for (const ElementId first : {ElementId{0}, HnswElements::kDenseIds}) {
    SCOPED_TRACE(first);
    // A store of its own for each.
    HnswStore store;
    HnswElements elements(store.names, sql::Distance{sql::Distance::Euclidean{}});
    const SharedVector q = f64({0, 0}).hash();
    const std::vector<ElementId> ids{first, first + 1, first + 2};
    const auto commit = [&](const std::function<void(kvs::Transaction&, HnswElements&)>& change) {
      auto tx = store.tx();
      HnswElements o(Overlay{}, elements, tx->snapshot_position());
      change(*tx, o);
      ASSERT_TRUE(tx->commit());
      elements.absorb(o, tx->commit_position());
    };
    commit([&](kvs::Transaction& tx, HnswElements& o) {
      for (int i : {0, 1, 2}) put(tx, o, ids[i], {double(i + 1), 0});
    });
    auto reader = store.tx();
    HnswElements mine(Overlay{}, elements, reader->snapshot_position());
    // Removed, and its id taken by another vector.
    commit([&](kvs::Transaction& tx, HnswElements& o) {
      for (int i : {1, 2}) {
        ASSERT_TRUE(o.remove(tx, ids[i]));
        put(tx, o, ids[i], {50.0 * i, 0});
      }
    });
    // A look-up inside another's, as the heuristic's test of a candidate
    // makes, both read from the store.
    {
      HnswElements nested(Overlay{}, elements, reader->snapshot_position());
      auto d = nested.with_vector(*reader, ids[1], [&](const SharedVector* v) -> Result<std::optional<double>> {
        EXPECT_NE(v, nullptr);
        return nested.get_distance(*reader, q, ids[2]);
      });
      ASSERT_TRUE(d);
      EXPECT_EQ(*d, 3.0);
    }
    const auto measured = [&](const HnswElements& e, kvs::Transaction& tx) {
      store.reset_counts();
      std::vector<std::optional<double>> out(ids.size());
      const HnswElements::Measurer m(tx, e, q);
      EXPECT_TRUE(m.distances(tx, ids.data(), ids.size(), out.data()));
      for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(*e.get_distance(tx, q, ids[i]), out[i]) << ids[i];
      std::string text;
      for (const auto& d : out) text += (d ? std::to_string(int(*d)) : "none") + " ";
      return text + std::to_string(store.gets) + " read";
    };
    EXPECT_EQ(measured(mine, *reader), "1 2 3 2 read");
    EXPECT_EQ(measured(mine, *reader), "1 2 3 0 read");
    auto later = store.tx();
    HnswElements theirs(Overlay{}, elements, later->snapshot_position());
    EXPECT_EQ(measured(theirs, *later), "1 50 100 0 read");
    // Read again: a new epoch of the cache, which the older overlay does not
    // read, and the newer one neither.
    elements.clear_cache(later->snapshot_position());
    EXPECT_EQ(measured(mine, *reader), "1 2 3 1 read");
    EXPECT_EQ(measured(theirs, *later), "1 50 100 3 read");
    // An overlay of the new epoch reads what a base read cached, and caches
    // what it reads itself: no commit came since its snapshot.
    ASSERT_TRUE(elements.get_vector(*later, ids[0]));
    HnswElements newer(Overlay{}, elements, later->snapshot_position());
    EXPECT_EQ(measured(newer, *later), "1 50 100 2 read");
    EXPECT_EQ(measured(newer, *later), "1 50 100 0 read");
  }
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
