// The array sort against std::sort on ordered input, and its safety on
// values that have no order between them.
#include "engine/fnc/array/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/syn/expr.h"

namespace engine::fnc::array {
namespace {

sql::Array ints(std::size_t n, unsigned seed) {
  std::mt19937 g(seed);
  sql::Array a;
  for (std::size_t i = 0; i < n; ++i) a.push_back(sql::Value(static_cast<std::int64_t>(g() % 50)));
  return a;
}

std::vector<std::int64_t> plain(const sql::Array& a) {
  std::vector<std::int64_t> out;
  for (const sql::Value& v : a) out.push_back(v.as_number().as_int());
  return out;
}

TEST(ArraySort, AgreesWithTheStandardSort) {
  for (std::size_t n : {0, 1, 2, 19, 20, 21, 40, 41, 333, 1000}) {
    for (bool desc : {false, true}) {
      sql::Array a = ints(n, static_cast<unsigned>(n));
      std::vector<std::int64_t> want = plain(a);
      if (desc) std::sort(want.begin(), want.end(), std::greater<>());
      else std::sort(want.begin(), want.end());
      sort(a, desc);
      EXPECT_EQ(plain(a), want) << n << (desc ? " desc" : " asc");
    }
  }
}

// Unevaluated calls compare unordered with one another: the sort must stay
// in bounds and keep every element.
TEST(ArraySort, UnorderedValuesKeepEveryElement) {
  const sql::Value call = *syn::expr("string::len('a')");
  ASSERT_TRUE(call.is(sql::ValueKind::Function));
  for (std::size_t n : {5, 25, 200}) {
    sql::Array a = ints(n, 7);
    for (std::size_t i = 0; i < n; i += 2) a[i] = call;
    sort(a, false);
    sort(a, true);
    ASSERT_EQ(a.size(), n);
    const auto calls = std::ranges::count_if(a, [](const sql::Value& v) { return v.is(sql::ValueKind::Function); });
    EXPECT_EQ(static_cast<std::size_t>(calls), (n + 1) / 2) << n;
  }
}

}  // namespace
}  // namespace engine::fnc::array
