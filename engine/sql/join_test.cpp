/*
 * Runs the join over small integer sequences and checks both the result and which operations ran
 * to get it. The lambdas write to captured variables as they run, so a result that is right but
 * reached in the wrong order still fails.
 */
#include "engine/sql/join.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace engine::sql {
namespace {

TEST(Join, OutputsInItemOrderOrTheEarliestFailure) {
  std::vector<int> items(100);
  for (int i = 0; i < 100; ++i) items[i] = i;
  auto doubled = try_join_all_buffered(items, [](int i) -> Result<int> { return i * 2; });
  ASSERT_TRUE(doubled);
  ASSERT_EQ(doubled->size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ((*doubled)[i], i * 2);

  // With no items the operation is not called, and the join succeeds with an empty vector.
  EXPECT_TRUE(try_join_all_buffered(std::vector<int>{}, [](int) -> Result<int> { return 1; })->empty());

  // Item 0 is slow; item 1 fails. The failure is reported only once item 0
  // has succeeded, and with both failing item 0's error wins.
  struct Case {
    bool zero_fails;
    const char* want;
    const char* order;
  } cases[] = {{false, "one", "0+ 1-"}, {true, "zero", "0-"}};
  for (const Case& c : cases) {
    std::string order;
    auto r = try_join_all_buffered(std::vector<int>{0, 1, 2}, [&](int i) -> Result<int> {
      if (i == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Marked after the sleep, so an item 1 started alongside item 0 would get its mark in
        // first.
        order += c.zero_fails ? "0-" : "0+ ";
        if (c.zero_fails) return fail(err::unreachable("zero"));
        return 0;
      }
      if (i == 1) {
        order += "1-";
        return fail(err::unreachable("one"));
      }
      // Item 2 follows a failure in both cases, so this mark in the trace breaks the comparison.
      order += " 2";
      return 2;
    });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().ends_with(c.want)) << r.error().message();
    EXPECT_EQ(order, c.order) << "nothing after the failing item starts";
  }
}

TEST(Join, OperationsWithoutOutputAreCounted) {
  std::vector<int> items{1, 2, 3};
  int sum = 0;
  // Taking the item by mutable reference shows that the join passes the vector's own elements, not
  // copies.
  auto n = try_join_all_buffered(items, [&](int& i) -> Result<void> {
    sum += i;
    i = 0;
    return {};
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(items, (std::vector<int>{0, 0, 0}));
}

}  // namespace
}  // namespace engine::sql
