/*
 * Compares two vectors of numbers by walking them in step, or as sets in the case of jaccard. The
 * loops index b by the size of a, so the dimension check has to come before them. Some measures
 * turn elements into floats at once; others subtract as numbers first, where a failing operation
 * ends the whole call through TRY. No state is kept between calls.
 */
#include "engine/fnc/math/distance.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include "base/hash/hash.h"
#include "engine/fnc/math/number.h"

namespace engine::fnc::math {

using sql::Number;

namespace {

Result<void> same_dimension(std::string_view name, Vector a, Vector b) {
  if (a.size() != b.size())
    return fail(err::InvalidArguments(std::string(name), "The two vectors must be of the same dimension."));
  return {};
}

}  // namespace

Result<double> chebyshev(std::string_view name, Vector a, Vector b) {
  TRY(same_dimension(name, a, b));
  double best = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = std::fabs(a[i].to_float() - b[i].to_float());
    if (d > best) best = d;
  }
  return best;
}

Result<double> euclidean(std::string_view name, Vector a, Vector b) {
  TRY(same_dimension(name, a, b));
  // Negative zero is the exact identity of float addition, so the first term is added unchanged.
  // Two empty vectors give -0.0, which compares equal to 0.
  double sum = -0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = TRY(sub(a[i], b[i])).to_float();
    sum += d * d;
  }
  return std::sqrt(sum);
}

Result<Number> manhattan(std::string_view name, Vector a, Vector b) {
  TRY(same_dimension(name, a, b));
  Number sum(std::int64_t{0});
  for (std::size_t i = 0; i < a.size(); ++i) sum = TRY(add(sum, TRY(abs(TRY(sub(a[i], b[i]))))));
  return sum;
}

Result<double> minkowski(std::string_view name, Vector a, Vector b, double p) {
  TRY(same_dimension(name, a, b));
  double sum = -0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::pow(std::fabs(a[i].to_float() - b[i].to_float()), p);
  return std::pow(sum, 1.0 / p);
}

Result<std::int64_t> hamming(std::string_view name, Vector a, Vector b) {
  TRY(same_dimension(name, a, b));
  std::int64_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i].eq(b[i]) ? 0 : 1;
  return n;
}

double jaccard(Vector a, Vector b) {
  // Number::hash feeds the nearest float, so members equal across forms meet.
  using Set = std::unordered_set<Number, base::hash::FastHashFn<Number>>;
  const Set left(a.begin(), a.end());
  const Set right(b.begin(), b.end());
  std::size_t both = 0;
  // Walking the set rather than the vector counts a repeated value once. For [1, 1, 2] and [2, 3]
  // both is 1 and either is 2 + 2 - 1 = 3, giving 1/3.
  for (const Number& n : right) both += left.contains(n) ? 1 : 0;
  const std::size_t either = left.size() + right.size() - both;
  return static_cast<double>(both) / static_cast<double>(either);
}

Result<double> pearson(std::string_view name, Vector a, Vector b) {
  TRY(same_dimension(name, a, b));
  const std::size_t n = a.size();
  if (n < 2) return std::numeric_limits<double>::quiet_NaN();
  const double count = static_cast<double>(n);
  double sa = -0.0, sb = -0.0;
  // The means must be complete before any deviation can be taken, hence two passes over the
  // elements.
  for (std::size_t i = 0; i < n; ++i) {
    sa += a[i].to_float();
    sb += b[i].to_float();
  }
  const double ma = sa / count, mb = sb / count;
  double cov = -0.0, va = -0.0, vb = -0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double da = a[i].to_float() - ma, db = b[i].to_float() - mb;
    cov += da * db;
    va += da * da;
    vb += db * db;
  }
  return (cov / count) / (std::sqrt(vb / count) * std::sqrt(va / count));
}

}  // namespace engine::fnc::math
