#include "engine/dbs/results/memory_ordered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/cnf/settings.h"
#include "engine/ctx/context.h"
#include "engine/dbs/results/random.h"
#include "engine/doc/doc_test_env.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::results {
namespace {

using doc::fixture::statement;
using sql::Value;

sql::OrderList by_n(bool asc = true) {
  sql::OrderList o;
  o.orders.push_back(sql::Order{doc::fixture::val("n").as_idiom(), false, false, asc});
  return o;
}

Value row(std::int64_t n) { return Value(sql::Object{{"n", Value(sql::Number(n))}}); }
std::int64_t n_of(const Value& r) { return r.get_if<sql::Object>()->at("n").as_number().as_int(); }

// Many chunks on the pool, an odd one left over in a merge round.
TEST(MemoryOrdered, SortsAcrossThePool) {
  for (std::size_t n : {0u, 1u, 1023u, 1024u, 1025u, 100000u}) {
    std::mt19937 g(static_cast<unsigned>(n));
    MemoryOrdered m(by_n(n % 2 == 0), ctx::FastPaths::all());
    std::vector<std::int64_t> want;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t v = std::uniform_int_distribution<std::int64_t>(0, 5000)(g);
      want.push_back(v);
      m.push(row(v));
    }
    EXPECT_EQ(m.len(), n);
    EXPECT_TRUE(m.take().empty()) << "nothing before the sort";
    ASSERT_TRUE(m.sort());
    ASSERT_TRUE(m.sort()) << "a second sort finds the result";
    if (n % 2 == 0)
      std::ranges::sort(want);
    else
      std::ranges::sort(want, std::greater<>());
    std::vector<std::int64_t> got;
    for (const Value& r : m.take()) got.push_back(n_of(r));
    EXPECT_EQ(got, want) << n;
  }
}

// Rows in order within runs that the sort tells apart on several threads,
// each run starting below where the last ended: the runs of a thousand
// rows meet where the test is split when there are as many as threads.
// Equal rows keep the order they came in, as a stable sort leaves them.
TEST(MemoryOrdered, RowsInOrderOnlyWithinRunsAreSorted) {
  const std::size_t threads = static_cast<std::size_t>(std::max(1, cnf::online_processors_default()));
  const struct {
    std::size_t rows, run;
  } cases[] = {{1024 * threads, 1024}, {2048 * threads, 1024}, {4096, 2048}, {3000, 1}, {5000, 4999}};
  for (const auto& c : cases) {
    MemoryOrdered m(by_n(), ctx::FastPaths::all());
    std::vector<std::pair<std::int64_t, std::size_t>> want;
    for (std::size_t i = 0; i < c.rows; ++i) {
      const auto v = static_cast<std::int64_t>((i % c.run) / 2);
      want.emplace_back(v, i);
      Value r = row(v);
      r.as_object().insert_or_assign("i", Value(sql::Number(static_cast<std::int64_t>(i))));
      m.push(std::move(r));
    }
    ASSERT_TRUE(m.sort());
    std::ranges::stable_sort(want, {}, &std::pair<std::int64_t, std::size_t>::first);
    std::vector<std::pair<std::int64_t, std::size_t>> got;
    for (const Value& r : m.take())
      got.emplace_back(n_of(r), static_cast<std::size_t>(r.as_object().at("i").as_number().as_int()));
    EXPECT_EQ(got, want) << c.rows << " rows in runs of " << c.run;
  }
}

// Whether rows came in order, with runs told in order: a run's rows past its
// first are not compared, its first is, against the row before it. Runs of
// 128 leave few rows to compare, compared in place; untold rows as many are
// compared on the pool, in parts, each part's first against the last of
// the part before. Each fixture is in order but for one row moved.
TEST(MemoryOrdered, CameInOrderComparesEveryRowARunDoesNotCover) {
  constexpr std::size_t kRows = 100000;
  // Where the second of the pool's parts starts, as the rows are cut.
  const std::size_t parts = std::clamp<std::size_t>(kRows / 1024, 1, pool_workers());
  const std::size_t edge = parts > 1 ? kRows / parts : kRows / 2;
  const struct {
    const char* what;
    std::size_t run;       // rows told in order at a time (0: none told)
    std::size_t broken;    // the row set below the one before it (0: none)
    bool backwards_inside; // each run's rows past its first reversed
    bool want;
  } cases[] = {
      {"runs in order", 128, 0, false, true},
      {"runs reversed inside, told", 128, 0, true, true},
      {"a run's first row below the last before it", 128, 128 * 500, false, false},
      {"the last run's first row", 128, kRows - kRows % 128, false, false},
      {"a row inside a run, not compared", 128, 128 * 500 + 7, false, true},
      {"none told, in order", 0, 0, false, true},
      {"none told, the last row", 0, kRows - 1, false, false},
      {"none told, a part's first row", 0, edge, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Value> rows;
    std::vector<OrderedRun> told;
    for (std::size_t i = 0; i < kRows; ++i) {
      auto v = static_cast<std::int64_t>(i) * 10;
      if (c.backwards_inside && i % c.run != 0) v = static_cast<std::int64_t>(i - i % c.run) * 10 + 9 - (i % c.run) % 9;
      if (c.broken != 0 && i == c.broken) v -= 15;
      rows.push_back(row(v));
      if (c.run != 0 && i % c.run == 0) told.push_back({i, std::min(i + c.run, kRows)});
    }
    const auto got = came_in_order(rows, {}, by_n(), told);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

// A sort past its query's deadline stops with the timeout, at random as by
// a field; a raised flag alone does not stop it.
TEST(MemoryOrdered, ASortStopsAtItsDeadline) {
  ctx::Context late = ctx::Context::background();
  ASSERT_TRUE(late.add_timeout(base::time::Duration::from_secs(0)));
  ctx::Context flagged = ctx::Context::background();
  flagged.cancellation()->store(true);
  for (const bool random : {false, true}) {
    SCOPED_TRACE(random ? "at random" : "by a field");
    auto sorted = [&](const ctx::Context* watch) -> Result<std::size_t> {
      MemoryOrdered by(by_n(), ctx::FastPaths::all());
      MemoryRandom at;
      for (std::int64_t i = 0; i < 50000; ++i) random ? at.push(row(i)) : by.push(row(i));
      TRY(random ? at.finalize(watch) : by.sort(watch));
      return random ? at.take().size() : by.take().size();
    };
    const auto stopped = sorted(&late);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "The query was not executed because it exceeded the timeout");
    const auto whole = sorted(&flagged);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, 50000u);
  }
}

TEST(MemoryRandom, EveryRowOnceInSomeOrder) {
  std::vector<std::int64_t> firsts;
  for (int run = 0; run < 2; ++run) {
    MemoryRandom m;
    for (std::int64_t i = 0; i < 3000; ++i) m.push(row(i));
    EXPECT_EQ(m.len(), 3000u);
    EXPECT_TRUE(m.take().empty()) << "nothing before the shuffle is read";
    ASSERT_TRUE(m.finalize());
    std::vector<std::int64_t> got;
    for (const Value& r : m.take()) got.push_back(n_of(r));
    firsts.insert(firsts.end(), got.begin(), got.begin() + 20);
    std::ranges::sort(got);
    for (std::int64_t i = 0; i < 3000; ++i) ASSERT_EQ(got[i], i);
  }
  EXPECT_FALSE(std::equal(firsts.begin(), firsts.begin() + 20, firsts.begin() + 20)) << "two runs, one order";
  // Later batches reach every place, the first ones included.
  std::vector<Value> values;
  std::vector<std::size_t> ordering;
  bool moved_front = false;
  for (int tries = 0; tries < 20 && !moved_front; ++tries) {
    values.clear();
    ordering.clear();
    add_batch(values, ordering, {row(0)});
    add_batch(values, ordering, {row(1), row(2), row(3)});
    moved_front = ordering.front() != 0;
  }
  EXPECT_TRUE(moved_front);
  auto sorted = ordering;
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, (std::vector<std::size_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace engine::dbs::results
