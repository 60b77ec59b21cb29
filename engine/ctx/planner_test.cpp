#include "engine/ctx/planner.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::ctx {
namespace {

SharedThing id(std::int64_t n) { return std::make_shared<const sql::Thing>(sql::Thing{"t", sql::Id(n)}); }

std::string text(const KnnResultMap& m) {
  std::string out;
  for (const auto& [t, d] : m) out += t->to_string() + "=" + std::to_string(d).substr(0, 3) + " ";
  return out;
}

TEST(Knn, TakeNearestStopsAtK) {
  KnnPriorityList l;
  l.by_distance[0.5] = {id(2), id(3), id(4)};
  l.by_distance[0.1] = {id(1)};
  l.by_distance[0.9] = {id(5)};
  struct Case {
    std::size_t k;
    std::size_t size;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {9, 5}};
  for (const Case& c : cases) {
    l.k = c.k;
    KnnResultMap m = l.take_nearest();
    EXPECT_EQ(m.size(), c.size) << c.k;
    if (c.k >= 1) EXPECT_EQ(m.at(id(1)), 0.1);
  }
  // k = 2: the 0.1 record and exactly one of the three at 0.5.
  l.k = 2;
  KnnResultMap two = l.take_nearest();
  ASSERT_EQ(two.size(), 2u);
  int at_half = 0;
  for (const auto& [t, d] : two) at_half += d == 0.5;
  EXPECT_EQ(at_half, 1) << text(two);
}

TEST(Knn, TableResultsPointEachConditionAtItsLatestMap) {
  auto cond = std::make_shared<const sql::Value>(sql::Value(std::int64_t{7}));
  auto same = std::make_shared<const sql::Value>(sql::Value(std::int64_t{7}));
  TableKnnResults r = TableKnnResults::with_capacity(2);
  r.insert_condition(cond, KnnResultMap{{id(1), 0.1}});
  r.insert_condition(same, KnnResultMap{{id(2), 0.2}});
  EXPECT_EQ(r.maps(), 2u);
  ASSERT_TRUE(r.get(sql::Value(std::int64_t{7})));
  EXPECT_EQ(text(*r.get(sql::Value(std::int64_t{7}))), "t:2=0.2 ");
  EXPECT_FALSE(r.get(sql::Value(std::int64_t{8})));

  auto list = std::make_shared<LockedKnnList>();
  list->list.k = 1;
  list->list.by_distance[0.3] = {id(3)};
  TableKnnResults built = build_table_results({KnnCondition{cond, list}});
  EXPECT_EQ(text(*built.get(*cond)), "t:3=0.3 ");
}

}  // namespace
}  // namespace engine::ctx
