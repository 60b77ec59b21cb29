/*
 * Picks a distance routine by the variant index of sql::Distance and hands back a Number. Double
 * results are wrapped here, while Manhattan's result passes through as it is, so integers stay
 * integers. Cosine is built here from number operations, and TRY returns a failure straight to the
 * caller.
 */
#include "engine/idx/vector/brute_force.h"

#include <cmath>

#include "engine/fnc/math/distance.h"
#include "engine/fnc/math/number.h"

namespace engine::idx::vector {

namespace {

namespace math = fnc::math;
using sql::Number;

// The dot product stays in number arithmetic, so an integer product that overflows fails instead
// of wrapping; both norms are doubles. For [1, 0] and [0, 1] the dot is 0, the norms are 1 and the
// result is 1 − 0 / 1 = 1.
Result<Number> cosine_of_numbers(std::span<const Number> a, std::span<const Number> b) {
  if (a.size() != b.size())
    return fail(err::InvalidArguments("vector::distance::cosine", "The two vectors must be of the same dimension."));
  Number dot(std::int64_t{0});
  for (std::size_t i = 0; i < a.size(); ++i) dot = TRY(math::add(dot, TRY(math::mul(a[i], b[i]))));
  auto norm = [](std::span<const Number> v) {
    double s = 0.0;
    for (const Number& n : v) {
      const double f = n.to_float();
      s += f * f;
    }
    return std::sqrt(s);
  };
  const Number quotient = TRY(math::div(dot, TRY(math::mul(Number(norm(a)), Number(norm(b))))));
  return math::sub(Number(std::int64_t{1}), quotient);
}

}  // namespace

Result<sql::Number> distance_brute_force(const sql::Distance& d, std::span<const sql::Number> a,
                                         std::span<const sql::Number> b) {
  using D = sql::Distance;
  // The labels are positions in the variant, so they must follow the order of its alternatives.
  switch (d.v.index()) {
    case 0: return Number(TRY(math::chebyshev("vector::distance::chebyshev", a, b)));
    case 1: return cosine_of_numbers(a, b);
    case 2: return Number(TRY(math::euclidean("vector::distance::euclidean", a, b)));
    case 3: return Number(TRY(math::hamming("vector::distance::hamming", a, b)));
    case 4: return Number(1.0 - math::jaccard(a, b));
    case 5: return math::manhattan("vector::distance::manhattan", a, b);
    case 6:
      return Number(TRY(math::minkowski("vector::distance::minkowski", a, b, std::get<D::Minkowski>(d.v).order.to_float())));
    default: return Number(1.0 - TRY(math::pearson("vector::similarity::pearson", a, b)));
  }
}

}  // namespace engine::idx::vector
