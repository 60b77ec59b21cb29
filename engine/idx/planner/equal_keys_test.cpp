// The keys of index equalities hold the entries of the value, and only them.
#include "engine/idx/planner/equal_keys.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/idx/planner/planner_test_env.h"
#include "engine/key/index.h"

namespace engine::idx::planner {
namespace {

TEST(EqualKeys, SpanTheEntriesOfOneValue) {
  testing::PlannerEnv env(
      "DEFINE INDEX ix_a ON t FIELDS a; DEFINE INDEX ix_ab ON t FIELDS a, b; DEFINE INDEX uq ON t FIELDS u UNIQUE;"
      "CREATE t:1 SET a = 1, b = 1, u = 5; CREATE t:2 SET a = 1, b = 2, u = 6; CREATE t:3 SET a = 2, b = 1, u = 7;"
      "CREATE t:4 SET a = [1, 2], b = 0, u = 8;");
  auto tx = env.read();
  const auto defs = *tx->all_tb_indexes("test", "test", "t");
  // The search result is dereferenced unchecked, so a name passed here must be one of the three
  // indexes defined above.
  auto def = [&](std::string_view name) -> const sql::DefineIndexStatement& {
    return *std::ranges::find(*defs, name, &sql::DefineIndexStatement::name);
  };
  // The iterator number 4 is arbitrary and has to come back unchanged. The limit of 100 is far
  // above the rows created, so the size is the true count.
  auto count = [&](const sql::DefineIndexStatement& ix, const sql::Value& v) {
    auto r = equal_key_range(4, "test", "test", ix, v);
    EXPECT_TRUE(r);
    EXPECT_EQ(r->irf, 4);
    return tx->keys(kvs::Range{r->beg, r->end}, 100)->size();
  };
  auto all = [&](const sql::DefineIndexStatement& ix) {
    return tx->keys(kvs::Range{*key::index::entries_beg("test", "test", "t", ix.name),
                               *key::index::entries_end("test", "test", "t", ix.name)},
                    100)
        ->size();
  };
  // t:4's array is one entry per element.
  EXPECT_EQ(all(def("ix_a")), 5u);
  // Value 1 stands in t:1, t:2 and the first element of t:4's array; value 2 in t:3 and the second
  // element.
  EXPECT_EQ(count(def("ix_a"), sql::Value(1)), 3u);
  EXPECT_EQ(count(def("ix_a"), sql::Value(2)), 2u);
  EXPECT_EQ(count(def("ix_a"), sql::Value(3)), 0u);
  // On several columns the value constrains the first.
  EXPECT_EQ(count(def("ix_ab"), sql::Value(1)), 3u);
  // These are t:3 with (2, 1) and the element 2 of t:4 with b = 0.
  EXPECT_EQ(count(def("ix_ab"), sql::Value(2)), 2u);
  // 5 is the u of t:1 and 9 belongs to no row: the key is built in both cases, and the read tells
  // whether an entry is there.
  for (auto [u, held] : {std::pair{5, true}, std::pair{9, false}}) {
    auto k = unique_equal_key(2, "test", "test", def("uq"), sql::Value(u));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->irf, 2);
    EXPECT_EQ(tx->get(k->key)->has_value(), held) << u;
  }
  (void)tx->cancel();
}

}  // namespace
}  // namespace engine::idx::planner
