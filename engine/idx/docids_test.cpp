/*
 * Checks the id allocator through one write transaction, its stored state after the commit, and a
 * fresh read handle, then the refusal of tree orders that are too small. The fixture supplies the
 * stores, the key names and a count of writes, which shows when a call left the store alone.
 */
#include "engine/idx/docids.h"

#include <gtest/gtest.h>

#include "engine/idx/ft/ft_test_env.h"
#include "engine/rev/index_state.h"

namespace engine::idx {
namespace {

using ft::test::bytes_of;
using ft::test::FtFixture;

TEST(DocIds, HandsOutReusesAndFreesIds) {
  FtFixture f;
  auto t = f.tx();
  auto ids = *DocIds::make(f.stores, *t, AccessMode::Write, f.names, 100, 100);
  EXPECT_EQ(*ids.resolve(*t, bytes_of("r0")), Resolved::New(0));
  EXPECT_EQ(*ids.resolve(*t, bytes_of("r1")), Resolved::New(1));
  // A key that already has an id must be answered without a write, so the count stays equal across
  // the second resolve of r0.
  const int before = f.writes;
  EXPECT_EQ(*ids.resolve(*t, bytes_of("r0")), Resolved::Existing(0));
  EXPECT_EQ(f.writes, before);
  for (const char* r : {"r2", "r3", "r4"}) ASSERT_TRUE(ids.resolve(*t, bytes_of(r)));
  EXPECT_EQ(*ids.remove(*t, bytes_of("r1")), std::optional<DocId>(1));
  EXPECT_EQ(*ids.remove(*t, bytes_of("r3")), std::optional<DocId>(3));
  const int after_removals = f.writes;
  EXPECT_EQ(*ids.remove(*t, bytes_of("never")), std::nullopt);
  EXPECT_EQ(f.writes, after_removals);
  EXPECT_EQ(*ids.get_doc_key(*t, 1), std::nullopt);
  EXPECT_EQ(*ids.get_doc_key(*t, 4), std::optional<Bytes>(bytes_of("r4")));
  // Ids 1 and 3 were freed above, and the lowest free one goes first. Once both are taken, z gets
  // the counter's next value, 5, as r0 to r4 used 0 to 4.
  EXPECT_EQ(ids.resolve(*t, bytes_of("x"))->id, 1u);
  EXPECT_EQ(ids.resolve(*t, bytes_of("y"))->id, 3u);
  EXPECT_EQ(ids.resolve(*t, bytes_of("z"))->id, 5u);
  ASSERT_TRUE(ids.finish(*t));
  ASSERT_TRUE(t->commit());

  // The last freed id was reused: the stored allocator says no free set.
  auto stored = f.get(key::index::bd(*f.names, std::nullopt));
  ASSERT_TRUE(stored);
  auto state = *rev::from_stored_value<rev::IdAllocatorState>(*stored);
  EXPECT_FALSE(state.free_ids.has_value());
  EXPECT_EQ(state.next_id, 6u);
  EXPECT_EQ(state.tree.generation, 1u);

  // A new transaction and a Read handle see what was committed: y holds the reused id 3, and the
  // removed r1 has none.
  auto r = f.tx(false);
  auto read = *DocIds::make(f.stores, *r, AccessMode::Read, f.names, 100, 100);
  EXPECT_EQ(*read.lookup(*r, bytes_of("y")), std::optional<DocId>(3));
  EXPECT_EQ(*read.lookup(*r, bytes_of("r1")), std::nullopt);
}

TEST(DocIds, AnOrderBelowTwoNeverMakesATree) {
  FtFixture f;
  auto t = f.tx();
  for (std::uint32_t order : {0u, 1u}) {
    auto ids = DocIds::make(f.stores, *t, AccessMode::Write, f.names, order, 100);
    EXPECT_EQ(ft::test::text_of(ids), "Minimum degree should be >= 2");
  }
}

}  // namespace
}  // namespace engine::idx
