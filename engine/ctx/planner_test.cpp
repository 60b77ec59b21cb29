#include "engine/ctx/planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/operator.h"

namespace engine::ctx {
namespace {

SharedThing id(std::int64_t n) { return std::make_shared<const sql::Thing>(sql::Thing{"t", sql::Id(n)}); }

std::string text(const KnnResultMap& m) {
  std::string out;
  for (const auto& [t, d] : m) out += t->to_string() + "=" + sql::Value(d).to_string() + " ";
  return out;
}

// The ids a list holds, bucket by bucket: "1:t:2,t:3 3:t:1".
std::string held(const KnnPriorityList& l) {
  std::string out;
  for (const auto& [d, ids] : l.by_distance) {
    out += (out.empty() ? "" : " ") + sql::Value(d).to_string() + ":";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i]->to_string();
  }
  return out;
}

// Offers each (id, distance) as the operator does: added when accepted.
KnnPriorityList offer(std::size_t k, const std::vector<std::pair<std::int64_t, sql::Number>>& offers) {
  KnnPriorityList l;
  l.k = k;
  for (const auto& [n, d] : offers)
    if (l.accepts(d)) l.add(d, id(n));
  return l;
}

TEST(Knn, ListKeepsWholeBucketsAndRefusesTheFarthestDistanceWhenFull) {
  struct Case {
    std::size_t k;
    std::vector<std::pair<std::int64_t, sql::Number>> offers;
    const char* held;
    const char* built;
  } cases[] = {
      // 3, 1, 1, 2: the two at 1.
      {2, {{1, 3}, {2, 1}, {3, 1}, {4, 2}}, "1:t:2,t:3", "t:2=1 t:3=1 "},
      // The tied pair stays whole beside a nearer one; the build cuts it.
      {2, {{1, 1.0}, {2, 1.0}, {3, 0.5}}, "0.5f:t:3 1f:t:1,t:2", "t:1=1f t:3=0.5f "},
      // A further 0.7 evicts the pair.
      {2, {{1, 1.0}, {2, 1.0}, {3, 0.5}, {4, 0.7}}, "0.5f:t:3 0.7f:t:4", "t:3=0.5f t:4=0.7f "},
      // Three at one distance: the first two; equal values of other kinds tie.
      {2, {{1, 2}, {2, 2.0}, {3, 2}}, "2:t:1,t:2", "t:1=2 t:2=2 "},
      // A record offered twice is held once.
      {3, {{1, 1}, {1, 1}, {2, 2}}, "1:t:1 2:t:2", "t:1=1 t:2=2 "},
      {0, {{1, 1}, {2, 0}}, "", ""},
      {5, {}, "", ""},
  };
  for (const Case& c : cases) {
    KnnPriorityList l = offer(c.k, c.offers);
    EXPECT_EQ(held(l), c.held) << c.built;
    EXPECT_EQ(text(l.take_nearest()), c.built) << c.held;
    std::size_t n = 0;
    for (const auto& [d, ids] : l.by_distance) n += ids.size();
    EXPECT_EQ(l.held.size(), n) << c.held;
  }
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
    if (c.k >= 1) {
      EXPECT_EQ(m.at(id(1)), sql::Number(0.1));
    }
  }
  // k = 2: the 0.1 record and exactly one of the three at 0.5.
  l.k = 2;
  KnnResultMap two = l.take_nearest();
  ASSERT_EQ(two.size(), 2u);
  int at_half = 0;
  for (const auto& [t, d] : two) at_half += d == sql::Number(0.5);
  EXPECT_EQ(at_half, 1) << text(two);
}

std::shared_ptr<const sql::Expression> expr(std::int64_t n) {
  return std::make_shared<const sql::Expression>(
      sql::Expression{sql::Expression::Binary{sql::Value(n), sql::Operator{sql::Operator::Add{}}, sql::Value(n)}});
}

TEST(Knn, TableResultsPointEachConditionAtItsLatestMap) {
  auto cond = expr(7);
  TableKnnResults r = TableKnnResults::with_capacity(2);
  r.insert_condition(cond, KnnResultMap{{id(1), 0.1}});
  r.insert_condition(expr(7), KnnResultMap{{id(2), 0.2}});
  EXPECT_EQ(r.maps(), 2u);
  ASSERT_TRUE(r.get(*expr(7)));
  EXPECT_EQ(text(*r.get(*expr(7))), "t:2=0.2f ");
  EXPECT_FALSE(r.get(*expr(8)));
  EXPECT_EQ(text(*r.at(0)), "t:1=0.1f ");
  EXPECT_FALSE(r.at(2));

  auto list = std::make_shared<LockedKnnList>();
  list->list.k = 1;
  list->list.add(0.3, id(3));
  TableKnnResults built = build_table_results({KnnCondition{cond, list}});
  EXPECT_EQ(text(*built.get(*cond)), "t:3=0.3f ");
  EXPECT_NE(built.at(0)->find(sql::Thing{"t", sql::Id(std::int64_t{3})}), built.at(0)->end());
}

}  // namespace
}  // namespace engine::ctx
