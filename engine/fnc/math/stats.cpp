// The statistics of the math family over arrays of numbers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "engine/fnc/builtin.h"
#include "engine/fnc/math/number.h"
#include "engine/fnc/operate.h"

namespace engine::fnc::body {

using sql::Number;
using sql::Value;

namespace {

using Numbers = std::vector<Number>;
using math::kNaN;

// Returned mutable: several functions below sort this list in place or move elements out of it, so
// its first order and contents may be gone afterwards.
Numbers& list(Args& a) { return a.get<Numbers>(0); }

// Stable, so numbers that compare equal keep their order, which can show where an element itself
// is returned.
void sort(Numbers& v) {
  std::stable_sort(v.begin(), v.end(), [](const Number& x, const Number& y) { return Number::cmp(x, y) < 0; });
}

double mean(const Numbers& v) {
  // Adding to −0.0 leaves a float as it is, so a list of negative zeros keeps its sign. An empty
  // list divides zero by zero and gives NaN.
  double sum = -0.0;
  for (const Number& n : v) sum += n.to_float();
  return sum / static_cast<double>(v.size());
}

// The mean adds floats, yet a float that no decimal holds may no more meet a
// decimal here than in the sum: the first such pair fails as their sum does.
Result<void> check_decimal_mix(const Numbers& v) {
  const Number* decimal = nullptr;
  const Number* lone = nullptr;
  for (const Number& n : v) {
    if (n.is_decimal() && !decimal) decimal = &n;
    if (n.is_float() && !lone && !sql::Decimal::from_f64(n.as_float())) lone = &n;
    if (decimal && lone) {
      // Both pointers lie in the same vector, so the lower address is the earlier element and the
      // operands go in list order. Only the failure matters; the sum is thrown away.
      TRY(operate::try_add(lone < decimal ? *lone : *decimal, lone < decimal ? *decimal : *lone));
      break;
    }
  }
  return {};
}

// The first of the equal smallest, the last of the equal largest.
const Number* smallest(const Numbers& v) {
  const Number* best = nullptr;
  for (const Number& n : v)
    if (!best || Number::cmp(n, *best) < 0) best = &n;
  return best;
}
const Number* largest(const Numbers& v) {
  const Number* best = nullptr;
  for (const Number& n : v)
    if (!best || Number::cmp(n, *best) >= 0) best = &n;
  return best;
}

// Of a sorted list; NaN when empty.
double median(const Numbers& v) {
  const std::size_t n = v.size();
  if (n == 0) return kNaN;
  if (n % 2 == 1) return v[n / 2].to_float();
  // For 1, 2, 3, 4 the middle pair gives (2 + 3) × 0.5 = 2.5.
  return (v[n / 2 - 1].to_float() + v[n / 2].to_float()) * 0.5;
}

// The interpolated percentile of a sorted list.
double percentile(const Numbers& v, double p) {
  const std::size_t n = v.size();
  // Testing for inside the range and negating it refuses a NaN p as well. The empty test also
  // keeps n − 1 below from wrapping.
  if (n == 0 || !(p >= 0.0 && p <= 100.0)) return kNaN;
  // A fractional index: for 10, 20, 30, 40 and p = 75 it is 75 × 3 × 0.01 = 2.25, so the result
  // lies a quarter of the way from 30 to 40, at 32.5.
  const double r = (p * static_cast<double>(n - 1)) * 0.01;
  const double lower = v[static_cast<std::size_t>(std::floor(r))].to_float();
  const double f = r - std::trunc(r);
  // A whole index returns its element directly, which also avoids inf − inf when that element is
  // infinite.
  if (std::fabs(f) <= 2.220446049250313e-16) return lower;
  const double upper = v[static_cast<std::size_t>(std::ceil(r))].to_float();
  return lower + f * (upper - lower);
}

// The sample variance, divided by n − 1: 2, 4, 6 have the mean 4 and squared differences adding up
// to 8, so 4. A single element would divide by zero and is answered with 0 first.
double variance(const Numbers& v) {
  if (v.empty()) return kNaN;
  if (v.size() == 1) return 0.0;
  const double m = mean(v);
  double sum = -0.0;
  for (const Number& n : v) {
    const double d = n.to_float() - m;
    sum += d * d;
  }
  return sum / static_cast<double>(v.size() - 1);
}

// The `count` largest (direction 1) or smallest (−1) elements, kept in a
// binary heap whose root is the first to leave; the heap's own order is the
// answer. Holds at most count + 1 elements.
Result<Value> select(std::string_view name, Numbers& v, std::int64_t count, int direction) {
  if (count < 1) return fail(invalid_arguments(name, "The second argument must be an integer greater than 0."));
  // Positive when `x` must sit below `y`.
  auto after = [direction](const Number& x, const Number& y) {
    const auto c = Number::cmp(x, y);
    // The direction flips the order, so one heap serves both ends: for 1 the root is the smallest
    // element kept, for −1 the largest.
    return direction * (c < 0 ? -1 : c > 0 ? 1 : 0);
  };
  Numbers heap;
  auto up = [&](std::size_t pos) {
    Number item = std::move(heap[pos]);
    while (pos > 0) {
      const std::size_t parent = (pos - 1) / 2;
      if (after(heap[parent], item) <= 0) break;
      heap[pos] = std::move(heap[parent]);
      pos = parent;
    }
    heap[pos] = std::move(item);
  };
  const std::uint64_t keep = static_cast<std::uint64_t>(count);
  for (std::size_t i = 0; i < v.size(); ++i) {
    heap.push_back(std::move(v[i]));
    up(heap.size() - 1);
    // The first `count` elements only go in; from then on each push is followed by removing the
    // root. For the top 3 of 5, 1, 4, 2 the heap is 1, 5, 4; pushing 2 and dropping 1 leaves 2, 5,
    // 4, and that is the order returned, not a sorted one.
    if (i < keep) continue;
    Number last = std::move(heap.back());
    heap.pop_back();
    if (heap.empty()) continue;
    // The hole left by the root sinks to the bottom along the children that
    // leave first, then the last element fills it and rises.
    const std::size_t end = heap.size();
    std::size_t hole = 0, child = 1;
    while (child + 1 < end) {
      if (after(heap[child + 1], heap[child]) <= 0) ++child;
      heap[hole] = std::move(heap[child]);
      hole = child;
      child = 2 * hole + 1;
    }
    // The last parent may have a left child alone, which the loop above, needing two, leaves out.
    if (child + 1 == end) {
      heap[hole] = std::move(heap[child]);
      hole = child;
    }
    heap[hole] = std::move(last);
    up(hole);
  }
  sql::Array out;
  out.reserve(heap.size());
  for (Number& n : heap) out.push_back(Value(std::move(n)));
  return Value(std::move(out));
}

}  // namespace

Result<Value> math_sum(Call&, Args& a) {
  // The integer 0 is the answer for an empty list, and the operators pick the kind from there. The
  // first step that fails ends the sum.
  Number acc(std::int64_t{0});
  for (const Number& n : list(a)) acc = TRY(math::add(acc, n));
  return Value(std::move(acc));
}

Result<Value> math_product(Call&, Args& a) {
  Number acc(std::int64_t{1});
  for (const Number& n : list(a)) acc = TRY(math::mul(acc, n));
  return Value(std::move(acc));
}

Result<Value> math_mean(Call&, Args& a) {
  TRY(check_decimal_mix(list(a)));
  return Value(mean(list(a)));
}

Result<Value> math_min(Call&, Args& a) {
  const Number* n = smallest(list(a));
  return n ? Value(*n) : Value();
}

Result<Value> math_max(Call&, Args& a) {
  const Number* n = largest(list(a));
  return n ? Value(*n) : Value();
}

Result<Value> math_spread(Call&, Args& a) {
  const Numbers& v = list(a);
  if (v.empty()) return Value(kNaN);
  return Value(TRY(math::sub(*largest(v), *smallest(v))));
}

Result<Value> math_median(Call&, Args& a) {
  Numbers& v = list(a);
  // An empty list gives NONE here, where the helper alone would give NaN.
  if (v.empty()) return Value();
  sort(v);
  return Value(median(v));
}

Result<Value> math_percentile(Call&, Args& a) {
  Numbers& v = list(a);
  sort(v);
  return Value(percentile(v, a.get<Number>(1).to_float()));
}

Result<Value> math_interquartile(Call&, Args& a) {
  Numbers& v = list(a);
  sort(v);
  return Value(percentile(v, 75) - percentile(v, 25));
}

Result<Value> math_midhinge(Call&, Args& a) {
  Numbers& v = list(a);
  sort(v);
  return Value((percentile(v, 25) + percentile(v, 75)) * 0.5);
}

Result<Value> math_trimean(Call&, Args& a) {
  Numbers& v = list(a);
  sort(v);
  // For 1, 2, 3, 8, 9 the quartiles are 2 and 8 and the median is 3: the interquartile range is 6,
  // the midhinge 5, and this averages 3 and 5 to 4.
  return Value((median(v) + (percentile(v, 25) + percentile(v, 75)) * 0.5) * 0.5);
}

Result<Value> math_nearestrank(Call&, Args& a) {
  Numbers& v = list(a);
  const double p = a.get<Number>(1).to_float();
  if (v.empty() || !(p >= 0.0) || p > 100.0) return Value(kNaN);
  sort(v);
  // Cut to an index, not interpolated, so the answer is an element with its own kind. Of four
  // elements, 50 picks index 2; 100 gives 4, one past the end, which the next line caps to 3.
  const double rank = std::trunc((p * 0.01) * static_cast<double>(v.size()));
  const std::size_t i = std::min(static_cast<std::size_t>(rank), v.size() - 1);
  return Value(std::move(v[i]));
}

Result<Value> math_mode(Call&, Args& a) {
  auto less = [](const Number& x, const Number& y) { return Number::cmp(x, y) < 0; };
  std::map<Number, std::size_t, decltype(less)> counts(less);
  for (const Number& n : list(a)) ++counts.try_emplace(n, 0).first->second;
  const Number* best = nullptr;
  std::size_t most = 0;
  for (const auto& [n, k] : counts) {
    // The map runs in ascending order, so >= lets the largest of equally frequent numbers win: 1,
    // 1, 2, 2 gives 2. Numbers that compare equal are counted under the one met first.
    if (k >= most) {
      best = &n;
      most = k;
    }
  }
  return best ? Value(*best) : Value(kNaN);
}

Result<Value> math_variance(Call&, Args& a) { return Value(variance(list(a))); }
Result<Value> math_stddev(Call&, Args& a) { return Value(std::sqrt(variance(list(a)))); }

Result<Value> math_top(Call&, Args& a) { return select("math::top", list(a), a.get<std::int64_t>(1), 1); }
Result<Value> math_bottom(Call&, Args& a) { return select("math::bottom", list(a), a.get<std::int64_t>(1), -1); }

}  // namespace engine::fnc::body
