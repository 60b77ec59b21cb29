/*
 * Checks how to_integer_range turns bounds into a start and a length, using a table of cases that
 * reaches the size limit and both ends of the 64-bit range. The helpers in, ex and none build the
 * three sorts of bound. The expected texts need the generation allocation limit to be 1048576.
 */
#include "engine/dbs/stmt/for.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/sql/boxed.h"

namespace engine::dbs::stmt {
namespace {

using sql::Bound;
using sql::Value;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Bound<Value> in(std::int64_t i) { return Bound<Value>::included(Value(sql::Number(i))); }
Bound<Value> ex(std::int64_t i) { return Bound<Value>::excluded(Value(sql::Number(i))); }
Bound<Value> none() { return Bound<Value>::unbounded(); }

TEST(ForRange, IntegerRanges) {
  // A null error means success is expected; otherwise start and len are not compared. The limit
  // itself is allowed: 0 to excluded 1048576 is exactly 1048576 integers, while including that end
  // makes one too many and fails.
  struct Case {
    Bound<Value> beg, end;
    std::int64_t start;
    std::uint64_t len;
    const char* error;
  } cases[] = {
      {in(0), ex(3), 0, 3, nullptr},
      {in(0), in(3), 0, 4, nullptr},
      {ex(0), ex(3), 1, 2, nullptr},
      {in(5), ex(2), 0, 0, nullptr},
      {in(0), ex(1048576), 0, 1048576, nullptr},
      {in(0), in(1048576), 0, 0, "The range cannot exceed a size of 1048576 for this operation"},
      {none(), ex(3), 0, 0, "The range cannot exceed a size of 1048576 for this operation"},
      {in(0), none(), 0, 0, "The range cannot exceed a size of 1048576 for this operation"},
      // Past the 64-bit ends without wrapping.
      {ex(kMax), none(), 0, 0, nullptr},
      {in(kMax), in(kMax), kMax, 1, nullptr},
      {in(kMin), in(kMin), kMin, 1, nullptr},
      {in(kMin), in(kMax), 0, 0, "The range cannot exceed a size of 1048576 for this operation"},
  };
  for (const Case& c : cases) {
    auto r = to_integer_range(sql::Range{c.beg, c.end});
    if (c.error) {
      ASSERT_FALSE(r) << c.start;
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->len, c.len);
      // The start of an empty range carries no meaning, so it is compared only when there are
      // integers.
      if (c.len) {
        EXPECT_EQ(r->start, c.start);
      }
    }
  }
  // The start is checked first.
  auto both = to_integer_range(sql::Range{Bound<Value>::included(Value("a")), Bound<Value>::included(Value(2.5))});
  ASSERT_FALSE(both);
  // The float end would be refused as well, so the word 'string' in the message shows which bound
  // was reported.
  EXPECT_EQ(both.error().message(), "Expected a range value of 'int', but found 'string'");
}

}  // namespace
}  // namespace engine::dbs::stmt
