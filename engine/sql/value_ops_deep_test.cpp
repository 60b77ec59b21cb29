// Values and paths 100,000 levels deep through every structural operation:
// no stack overflow, and (under the sanitizer build) no leak.
#include "engine/sql/value_ops_test.h"

namespace engine::sql::value_ops {
namespace {

using testing::V;

constexpr std::size_t kDepth = 100000;

// { a: { a: ... { a: leaf } } }
Value chain(Value leaf, std::size_t depth = kDepth) {
  for (std::size_t i = 0; i < depth; ++i) {
    Object o;
    o.emplace("a", std::move(leaf));
    leaf = Value(std::move(o));
  }
  return leaf;
}

// [[ ... [leaf] ... ]]
Value nest(Value leaf, std::size_t depth = kDepth) {
  for (std::size_t i = 0; i < depth; ++i) {
    Array a;
    a.push_back(std::move(leaf));
    leaf = Value(std::move(a));
  }
  return leaf;
}

std::vector<Part> fields(std::size_t n) { return std::vector<Part>(n, Part{Part::Field{"a"}}); }

TEST(ValueOpsDeep, CutAndPut) {
  Value v = chain(Value(1));
  cut(v, fields(kDepth));
  EXPECT_TRUE(v.eq(chain(Value(Object{}), kDepth - 1)));
  put(v, fields(kDepth), Value(2));
  EXPECT_TRUE(v.eq(chain(Value(2))));

  Value fresh;
  put(fresh, fields(kDepth), Value(3));
  EXPECT_TRUE(fresh.eq(chain(Value(3))));

  // A field over nested arrays reaches the bottom element by element.
  Value arrays = nest(V("{ x: 1, y: 2 }"));
  const Part x{Part::Field{"x"}};
  cut(arrays, std::span<const Part>(&x, 1));
  EXPECT_TRUE(arrays.eq(nest(V("{ y: 2 }"))));
  put(arrays, std::span<const Part>(&x, 1), Value(5));
  EXPECT_TRUE(arrays.eq(nest(V("{ x: 5, y: 2 }"))));
}

TEST(ValueOpsDeep, Listings) {
  const Value v = chain(Value(1));
  EXPECT_EQ(pick(v, fields(kDepth)).to_string(), "1");
  auto e = each(v, fields(kDepth));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].parts.size(), kDepth);
  // With steps every level is listed, each path as long as its level: the
  // leaf alone keeps this linear.
  auto all = every(v, nullptr, false, true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.back().parts.size(), kDepth);
  auto r = resolve_positions(v, fields(kDepth + 1));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].second.is_none());
  auto arrays = every(Value(Object{{"x", nest(Value(1))}}), nullptr, false, false);
  EXPECT_EQ(arrays.size(), 1u);
}

TEST(ValueOpsDeep, DiffPatchMergeChanged) {
  const Value old = chain(V("{ s: 'abc', n: 1 }"));
  const Value now = chain(V("{ s: 'abd', m: 2 }"));
  auto ops = diff(old, now);
  ASSERT_EQ(ops.size(), 3u);
  Array list;
  for (Operation& op : ops) list.push_back(into_value(std::move(op)));
  Value target = old;
  ASSERT_TRUE(patch(target, Value(std::move(list))));
  EXPECT_TRUE(target.eq(now));

  const Value old_arrays = nest(V("[1, 2]"));
  const Value new_arrays = nest(V("[1]"));
  Array removal;
  for (Operation& op : diff(old_arrays, new_arrays)) removal.push_back(into_value(std::move(op)));
  ASSERT_EQ(removal.size(), 1u);
  Value arrays = old_arrays;
  ASSERT_TRUE(patch(arrays, Value(std::move(removal))));
  EXPECT_TRUE(arrays.eq(new_arrays));

  Value merged = old;
  ASSERT_TRUE(merge(merged, chain(V("{ n: NONE, m: 2, s: 'abd' }"))));
  EXPECT_TRUE(merged.eq(now));

  const Value c = changed(old, now);
  EXPECT_TRUE(c.eq(chain(V("{ m: 2, n: NONE, s: 'abd' }"))));
}

}  // namespace
}  // namespace engine::sql::value_ops
