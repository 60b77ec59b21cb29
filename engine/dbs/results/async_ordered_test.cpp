/*
 * Checks the index tree by itself and then the whole collector with its thread. The tree tests add
 * each row's keys before filing it, then inspect the nodes and the read-out. The collector tests
 * push rows and compare the output with a reference sort, or check properties where the order is
 * random. They also cover finishing twice, restarting after the rows are taken, and destroying a
 * collector that was never finalised.
 */
#include "engine/dbs/results/async_ordered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/dbs/results/order.h"
#include "engine/dbs/results/order_test_env.h"
#include "engine/doc/doc_test_env.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::results {
namespace {

using doc::fixture::statement;

using fixture::orders_of;

// The tests order by n, while k mostly carries the arrival number, so rows with an equal n can be
// told apart.
sql::Value row(std::int64_t n, std::int64_t k) {
  sql::Object o;
  o.insert_or_assign("n", sql::Value(n));
  o.insert_or_assign("k", sql::Value(k));
  return sql::Value(std::move(o));
}

// Expects an object that has the field and an integer in it; nothing is checked, so it suits only
// rows built by row.
std::int64_t field(const sql::Value& v, const char* name) {
  return v.get_if<sql::Object>()->find(name)->second.get_if<sql::Number>()->as_int();
}

// The smallest case that needs both a left rotation, at the second row, and a colour flip, at the
// third. Node positions equal row indices, so the root holding 2 is row 1.
TEST(RowIndexTree, OneTwoThreeLeaveTwoBlackAtTheRoot) {
  const sql::OrderList by_n = orders_of("n");
  std::vector<sql::Value> rows = {row(1, 0), row(2, 0), row(3, 0)};
  RowIndexTree t;
  SortKeys keys(by_n, ctx::FastPaths::all());
  for (std::uint32_t i = 0; i < 3; ++i) {
    keys.add(rows[i]);
    t.insert(rows, keys, i);
  }
  const auto& nodes = t.nodes();
  const auto& root = nodes[t.root()];
  EXPECT_EQ(root.row, 1u);
  EXPECT_FALSE(root.red);
  ASSERT_NE(root.left, RowIndexTree::kNil);
  ASSERT_NE(root.right, RowIndexTree::kNil);
  EXPECT_EQ(nodes[root.left].row, 0u);
  EXPECT_FALSE(nodes[root.left].red);
  EXPECT_EQ(nodes[root.right].row, 2u);
  EXPECT_FALSE(nodes[root.right].red);
}

// The shape rules of the tree hold after every insertion, and the read-out
// is every row once, in order, equal rows in arrival order.
TEST(RowIndexTree, StaysBalancedAndReadsOutInOrder) {
  const sql::OrderList by_n = orders_of("n");
  // The fixed seed makes a failure repeatable. With 3000 rows over 200 values many are equal,
  // which exercises the arrival order.
  std::mt19937 rng(7);
  std::vector<sql::Value> rows;
  RowIndexTree t;
  SortKeys keys(by_n, ctx::FastPaths::all());
  for (std::uint32_t i = 0; i < 3000; ++i) {
    // The rows move as the list grows; the keys must not care.
    rows.push_back(row(static_cast<std::int64_t>(rng() % 200), i));
    keys.add(rows.back());
    t.insert(rows, keys, i);
  }
  // The shape has to be read before take_order, which empties the tree.
  const auto& nodes = t.nodes();
  // Black height of the subtree, or -1 where a rule is broken.
  std::function<int(std::uint32_t, bool)> check = [&](std::uint32_t n, bool parent_red) -> int {
    // An empty link counts as one black level, so a valid subtree gives at least 1 and -1 can only
    // mean a broken rule.
    if (n == RowIndexTree::kNil) return 1;
    const auto& x = nodes[n];
    if (x.right != RowIndexTree::kNil && nodes[x.right].red) return -1;  // leans left only
    if (x.red && parent_red) return -1;                                   // no two reds in a row
    const int l = check(x.left, x.red), r = check(x.right, x.red);
    // Both sides must hold the same number of black nodes, and a fault further down is passed up
    // to the root.
    if (l < 0 || r < 0 || l != r) return -1;
    return l + (x.red ? 0 : 1);
  };
  EXPECT_GT(check(t.root(), false), 0);
  std::vector<std::uint32_t> order = t.take_order();
  ASSERT_EQ(order.size(), rows.size());
  for (std::size_t i = 1; i < order.size(); ++i) {
    const auto a = field(rows[order[i - 1]], "n"), b = field(rows[order[i]], "n");
    ASSERT_LE(a, b) << i;
    if (a == b) {
      ASSERT_LT(order[i - 1], order[i]) << "equal rows keep their arrival order";
    }
  }
}

// Full batches of 1024 go out during the pushes and the rest at the end. 1500 rows send one and
// leave 476 for the second; 5000 send four, or 4096 rows, and leave 904. Exactly 1024 leaves
// nothing, so finalising sends no empty batch.
TEST(AsyncOrdered, BatchesAndOrder) {
  struct Case {
    std::size_t rows;
    const char* order;
    std::size_t sent_while_pushing, sent_at_end;
  } cases[] = {
      {0, "n", 0, 0},
      {10, "n", 0, 1},
      {1024, "n", 1, 1},
      {1500, "n", 1, 2},
      {1500, "n DESC", 1, 2},
      {5000, "n, k DESC", 4, 5},
  };
  for (const Case& c : cases) {
    auto col = AsyncOrdered::start(orders_of(c.order), ctx::FastPaths::all());
    ASSERT_TRUE(col) << col.error().message();
    std::mt19937 rng(c.rows);
    std::vector<sql::Value> want;
    for (std::size_t i = 0; i < c.rows; ++i) {
      sql::Value r = row(static_cast<std::int64_t>(rng() % 500), static_cast<std::int64_t>(i));
      // The reference copy is made before the row is moved into the collector.
      want.push_back(r);
      ASSERT_TRUE((*col)->push(std::move(r)));
    }
    EXPECT_EQ((*col)->len(), c.rows) << "pushed, before the end";
    EXPECT_EQ((*col)->batches_sent(), c.sent_while_pushing) << c.rows;
    ASSERT_TRUE((*col)->finalize());
    EXPECT_EQ((*col)->batches_sent(), c.sent_at_end) << c.rows;
    ASSERT_TRUE((*col)->finalize()) << "a second finalisation changes nothing";
    auto got = (*col)->take();
    ASSERT_TRUE(got);
    const sql::OrderList orders = orders_of(c.order);
    // A stable sort keeps equal rows in arrival order, which is the order the tree promises, so
    // the two lists must match row by row.
    std::stable_sort(want.begin(), want.end(), RowLess{&orders});
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(sql::Value(std::move((*got)[i])).to_string(), want[i].to_string()) << c.order << " at " << i;
    auto again = (*col)->take();
    EXPECT_TRUE(again && again->empty()) << "a second take is empty";
  }
}

TEST(AsyncOrdered, RandomGivesEveryRowOnce) {
  auto col = AsyncOrdered::start(std::nullopt, ctx::FastPaths::all());
  ASSERT_TRUE(col);
  for (std::int64_t i = 0; i < 3000; ++i) ASSERT_TRUE((*col)->push(row(i, 0)));
  auto got = (*col)->take();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3000u);
  std::set<std::int64_t> seen;
  // Counts rows that came out at the place they went in. A uniform shuffle leaves about one on
  // average, so the limit of 100 is very loose but still catches an unshuffled output.
  std::size_t in_place = 0;
  for (std::size_t i = 0; i < got->size(); ++i) {
    const auto n = field((*got)[i], "n");
    seen.insert(n);
    in_place += n == static_cast<std::int64_t>(i);
  }
  // With 3000 rows out and 3000 distinct values, none is lost or doubled.
  EXPECT_EQ(seen.size(), 3000u);
  EXPECT_LT(in_place, 100u) << "shuffled";
}

TEST(AsyncOrdered, StartLimitTakePushedAndAbandonment) {
  const sql::OrderList by_n = orders_of("n");
  {
    auto col = AsyncOrdered::start(by_n, ctx::FastPaths::all());
    ASSERT_TRUE(col);
    // Pushed from 2000 down to 1, the rows sort to 1 up to 2000; skipping 1500 and keeping three
    // leaves 1501 to 1503.
    for (std::int64_t i = 2000; i > 0; --i) ASSERT_TRUE((*col)->push(row(i, 0)));
    ASSERT_TRUE((*col)->start_limit(1500, 3));
    EXPECT_EQ((*col)->len(), 3u);
    auto got = (*col)->take();
    ASSERT_TRUE(got && got->size() == 3u);
    EXPECT_EQ(field((*got)[0], "n"), 1501);
    EXPECT_EQ(field((*got)[2], "n"), 1503);
  }
  {
    // SPLIT takes the rows and pushes them back into a working collector.
    auto col = AsyncOrdered::start(by_n, ctx::FastPaths::all());
    ASSERT_TRUE(col);
    for (std::int64_t i = 0; i < 1500; ++i) ASSERT_TRUE((*col)->push(row(i % 3, i)));
    // At this point one batch of 1024 has been sent and 476 rows still wait in the collector, and
    // both parts must come back.
    auto rows = (*col)->take_pushed();
    ASSERT_TRUE(rows && rows->size() == 1500u);
    for (sql::Value& r : *rows) ASSERT_TRUE((*col)->push(std::move(r)));
    auto got = (*col)->take();
    ASSERT_TRUE(got && got->size() == 1500u);
    EXPECT_EQ(field(got->front(), "n"), 0);
    EXPECT_EQ(field(got->back(), "n"), 2);
  }
  {
    // Abandoned half way, with batches queued: the thread ends, nothing hangs.
    auto col = AsyncOrdered::start(by_n, ctx::FastPaths::all());
    ASSERT_TRUE(col);
    // This fills 195 batches and leaves 320 rows unsent. No finalising call follows, so leaving
    // the block runs the destructor while work may still be queued.
    for (std::int64_t i = 0; i < 200000; ++i) ASSERT_TRUE((*col)->push(row(-i, 0)));
  }
}

}  // namespace
}  // namespace engine::dbs::results
