#include <gtest/gtest.h>

#include "engine/kvs/tr.h"
#include "engine/rev/changefeed.h"
#include "engine/sql/value.h"
#include "engine/sql/value_ops.h"

namespace engine::kvs {
namespace {

using sql::Value;
using M = rev::TableMutation;

Value obj(std::int64_t a) {
  sql::Object o;
  o.emplace("a", Value(a));
  return Value(std::move(o));
}

// What one record change buffers, by its values and the store-difference
// flag. NULL counts as a deleted record when it is the new value and as a
// value (diffed) when it is the previous one.
TEST(RecordChange, TheMutationFollowsTheValuesAndTheFlag) {
  struct Case {
    const char* name;
    Value previous, current;
    bool diff;
    std::size_t variant;
  };
  const Case cases[] = {
      {"deleted", obj(1), Value(), false, 1},
      {"deleted to NULL", obj(1), Value(sql::Null{}), false, 1},
      {"deleted with original", obj(1), Value(), true, 4},
      {"NULL with original", obj(1), Value(sql::Null{}), true, 4},
      {"set", obj(1), obj(2), false, 0},
      {"created with diff on", Value(), obj(2), true, 0},
      {"set with diff", obj(1), obj(2), true, 3},
      {"set over NULL with diff", Value(sql::Null{}), obj(2), true, 3},
  };
  for (const Case& c : cases) {
    Transactor tr(nullptr);
    tr.record_change("ns", "db", "t", sql::Thing{"t", sql::Id(std::int64_t(1))}, c.previous, c.current, c.diff);
    const auto& buf = tr.buffered_mutations();
    ASSERT_EQ(buf.size(), 1u) << c.name;
    const auto& m = buf.begin()->second.mutations;
    ASSERT_EQ(m.size(), 1u) << c.name;
    EXPECT_EQ(m[0].v.index(), c.variant) << c.name;
    if (const auto* d = std::get_if<M::UpdatedWithDiff>(&m[0].v)) {
      // The patch turns the new value back into the previous one.
      Value back = d->value;
      sql::Array ops;
      for (auto op : d->diff) ops.push_back(sql::value_ops::into_value(std::move(op)));
      ASSERT_TRUE(sql::value_ops::patch(back, Value(std::move(ops)))) << c.name;
      EXPECT_TRUE(back.eq(c.previous)) << c.name;
    }
    if (const auto* d = std::get_if<M::DeletedWithOriginal>(&m[0].v)) {
      EXPECT_TRUE(d->original.eq(c.previous));
    }
  }
}

// One entry per table, each keeping its changes in recording order.
TEST(RecordChange, ChangesGroupByTableInOrder) {
  Transactor tr(nullptr);
  auto id = [](std::int64_t n) { return sql::Thing{"a", sql::Id(n)}; };
  tr.record_change("ns", "db", "a", id(1), Value(), obj(1), false);
  tr.record_change("ns", "db", "b", id(2), Value(), obj(1), false);
  tr.record_change("ns", "db", "a", id(1), obj(1), Value(), false);
  const auto& buf = tr.buffered_mutations();
  ASSERT_EQ(buf.size(), 2u);
  const auto& a = buf.at({"ns", "db", "a"});
  EXPECT_EQ(a.table, "a");
  ASSERT_EQ(a.mutations.size(), 2u);
  EXPECT_EQ(a.mutations[0].v.index(), 0u);
  EXPECT_EQ(a.mutations[1].v.index(), 1u);
  EXPECT_EQ(buf.at({"ns", "db", "b"}).mutations.size(), 1u);
}

}  // namespace
}  // namespace engine::kvs
