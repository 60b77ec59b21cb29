#include "engine/idx/trees/store/lru.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <memory>
#include <random>
#include <vector>

#include "base/memory_account.h"

namespace engine::idx::trees {
namespace {

using Lru = ConcurrentLru<std::shared_ptr<const int>>;
using Slots = std::vector<std::optional<std::uint64_t>>;

std::shared_ptr<const int> v(int i) { return std::make_shared<const int>(i); }

TEST(ConcurrentLru, ShardCount) {
  struct Case {
    std::size_t capacity;
    unsigned processors;
    std::size_t shards;
  } cases[] = {{20, 8, 10}, {5, 8, 5}, {3, 8, 3}, {1, 8, 1}, {100, 4, 5}, {100, 12, 16},
               {100, 16, 21}, {100, 2, 2}, {100, 1, 1}, {100, 0, 1}};
  for (const auto& c : cases) {
    auto lru = Lru::with_capacity(c.capacity, c.processors);
    EXPECT_EQ(lru.shards_count(), c.shards) << c.capacity << " " << c.processors;
    EXPECT_EQ(lru.capacity(), c.capacity);
  }
  EXPECT_GE(online_processors(), 1u);
}

// One shard, so the slot order is the whole story.
TEST(ConcurrentLru, SlotsMoveOneStepPerAccess) {
  auto lru = Lru::with_capacity(4, 1);
  for (std::uint64_t id : {1, 2, 3}) lru.insert(id, v(int(id)));
  EXPECT_EQ(lru.slot_ids(0), (Slots{2, 3, 1}));  // each newcomer lands before the tail
  EXPECT_EQ(*lru.get(2).value(), 2);
  EXPECT_EQ(lru.slot_ids(0), (Slots{2, 3, 1}));  // a hit at the head changes nothing
  EXPECT_EQ(*lru.get(1).value(), 1);
  EXPECT_EQ(lru.slot_ids(0), (Slots{2, 1, 3}));

  // [a, b, c] plus d, not full: [a, b, d, c]; full: c goes, [a, d, b].
  auto roomy = Lru::with_capacity(10, 1);
  auto tight = Lru::with_capacity(3, 1);
  for (Lru* l : {&roomy, &tight}) {
    l->insert(3, v(3));
    l->insert(1, v(1));
    l->insert(2, v(2));
    ASSERT_EQ(l->slot_ids(0), (Slots{1, 2, 3}));
    l->insert(4, v(4));
  }
  EXPECT_EQ(roomy.slot_ids(0), (Slots{1, 2, 4, 3}));
  EXPECT_EQ(tight.slot_ids(0), (Slots{1, 4, 2}));
  EXPECT_EQ(tight.get(3), std::nullopt);

  // An existing id takes the new value in place.
  tight.insert(4, v(40));
  EXPECT_EQ(tight.slot_ids(0), (Slots{1, 4, 2}));
  EXPECT_EQ(*tight.get(4).value(), 40);
}

TEST(ConcurrentLru, RemovalsLeavePlaceholders) {
  auto lru = Lru::with_capacity(10, 1);
  for (std::uint64_t id : {4, 1, 2, 3}) lru.insert(id, v(int(id)));
  ASSERT_EQ(lru.slot_ids(0), (Slots{1, 2, 3, 4}));
  lru.remove(4);  // the last slot goes
  EXPECT_EQ(lru.slot_ids(0), (Slots{1, 2, 3}));
  lru.remove(2);  // an inner one leaves a placeholder
  EXPECT_EQ(lru.slot_ids(0), (Slots{1, std::nullopt, 3}));
  EXPECT_EQ(lru.get(2), std::nullopt);
  lru.get(3);  // the placeholder moves into the last slot and goes
  EXPECT_EQ(lru.slot_ids(0), (Slots{1, 3}));

  // Full, with a shard of placeholders only: nothing to evict.
  auto two = Lru::with_capacity(2, 2);
  two.insert(0, v(0));
  two.insert(2, v(2));
  two.remove(2);
  two.remove(0);
  EXPECT_EQ(two.slot_ids(0), (Slots{std::nullopt}));
  two.insert(1, v(1));
  two.insert(3, v(3));
  ASSERT_TRUE(two.full());
  two.insert(4, v(4));
  EXPECT_EQ(two.slot_ids(0), (Slots{4}));
  EXPECT_EQ(two.slot_ids(1), (Slots{3, 1}));
  two.insert(6, v(6));  // full: the shard's own entry goes
  EXPECT_EQ(two.slot_ids(0), (Slots{6}));
}

TEST(ConcurrentLru, DuplicateKeepsWhatTheFilterKeeps) {
  auto lru = Lru::with_capacity(20, 8);
  for (std::uint64_t id = 0; id < 30; ++id) lru.insert(id, v(int(id)));
  auto even = lru.duplicate([](std::uint64_t id) { return id % 2 == 0; });
  EXPECT_EQ(even.shards_count(), lru.shards_count());
  EXPECT_EQ(even.capacity(), 20u);
  for (std::uint64_t id = 0; id < 30; ++id) {
    auto in_old = lru.get(id);
    auto in_new = even.get(id);
    if (id % 2 == 1 || !in_old) {
      EXPECT_EQ(in_new, std::nullopt) << id;
    } else {
      ASSERT_TRUE(in_new) << id;
      EXPECT_EQ(in_new->get(), in_old->get()) << id;  // shared, not copied
    }
  }
  auto none = lru.duplicate([](std::uint64_t) { return false; });
  EXPECT_EQ(none.shards_count(), lru.shards_count());
  EXPECT_FALSE(none.full());
  for (std::size_t s = 0; s < none.shards_count(); ++s) EXPECT_TRUE(none.slot_ids(s).empty());
  EXPECT_TRUE(lru.full());
}

// Many ids through a small cache: what is cached is the latest value, and
// the bound holds but for the shards that had nothing of their own to evict.
TEST(ConcurrentLru, StaysNearItsCapacity) {
  std::mt19937_64 rng(3);
  auto lru = Lru::with_capacity(16, 8);
  std::map<std::uint64_t, int> latest;
  for (int step = 0; step < 5000; ++step) {
    const std::uint64_t id = rng() % 64;
    if (rng() % 4 == 0) {
      lru.remove(id);
      latest.erase(id);
    } else if (rng() % 2 == 0) {
      lru.insert(id, v(step));
      latest[id] = step;
    } else if (auto hit = lru.get(id)) {
      ASSERT_EQ(**hit, latest.at(id));
    }
    std::size_t held = 0;
    for (std::size_t s = 0; s < lru.shards_count(); ++s)
      for (const auto& slot : lru.slot_ids(s)) held += slot.has_value();
    ASSERT_LE(held, 16u + lru.shards_count());
  }
}

// An insert inside a step whose blocks are refused in turn, into shards of
// each shape an insert meets: room in the slots or none, full or not, a
// placeholder at the tail. A refused insert leaves the shard as it was, and
// every id gives its own node, whichever block was refused.
TEST(ConcurrentLru, AnInsertIsWholeWhicheverBlockIsRefused) {
  struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<std::uint64_t> ids;  // inserted in this order
    std::vector<std::uint64_t> removed;
  };
  const Case cases[] = {
      {"room in the slots", 10, {1, 2, 3}, {}},
      {"slots to grow", 10, {1, 2, 3, 4}, {}},
      {"full", 3, {1, 2, 3}, {}},
      {"full with slots to grow", 4, {1, 2, 3, 4}, {}},
      {"a placeholder at the tail", 10, {1, 2, 3, 4}, {3}},
      {"one entry", 10, {1}, {}},
      {"empty", 10, {}, {}},
  };
  constexpr std::uint64_t kNew = 99;
  for (const Case& c : cases) {
    bool passed = false;
    for (std::uint64_t nth = 1; !passed && nth < 100; ++nth) {
      auto lru = Lru::with_capacity(c.capacity, 1);
      for (std::uint64_t id : c.ids) lru.insert(id, v(int(id)));
      for (std::uint64_t id : c.removed) lru.remove(id);
      const Slots before = lru.slot_ids(0);
      auto node = v(int(kNew));
      bool refused = false;
      base::memory::start_block_trial(nth);
      {
        const base::memory::Refusing scope;
        try {
          lru.insert(kNew, std::move(node));
        } catch (const std::bad_alloc&) {
          refused = true;
        }
      }
      const base::memory::BlockTrial t = base::memory::end_block_trial();
      passed = !t.refused;
      ASSERT_EQ(refused, t.refused) << c.name << ", block " << nth;
      if (refused) {
        EXPECT_EQ(lru.slot_ids(0), before) << c.name << ", block " << nth << " refused";
        EXPECT_EQ(lru.get(kNew), std::nullopt) << c.name << ", block " << nth << " refused";
      }
      for (const auto& slot : lru.slot_ids(0)) {
        if (!slot) continue;
        auto hit = lru.get(*slot);
        if (!hit) {
          ADD_FAILURE() << c.name << ", block " << nth << ": id " << *slot << " has a slot and no entry";
          continue;
        }
        EXPECT_EQ(**hit, int(*slot)) << c.name << ", block " << nth << ": id " << *slot << " gives another's node";
      }
    }
    EXPECT_TRUE(passed) << c.name;
  }
}

}  // namespace
}  // namespace engine::idx::trees
