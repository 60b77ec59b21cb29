// The vector family.
#include <cmath>
#include <limits>
#include <type_traits>

#include "engine/ctx/context.h"
#include "engine/ctx/planner.h"
#include "engine/fnc/builtin.h"
#include "engine/fnc/math/distance.h"
#include "engine/fnc/math/number.h"

namespace engine::fnc::body {

using sql::Number;
using sql::Value;

namespace {

using Numbers = std::vector<Number>;
using math::kNaN;

const Numbers& v0(Args& a) { return a.get<Numbers>(0); }
const Numbers& v1(Args& a) { return a.get<Numbers>(1); }

// Has to run before a loop over pairs, since those loops index the second vector by the size of
// the first.
Result<void> same_dimension(std::string_view name, const Numbers& a, const Numbers& b) {
  if (a.size() != b.size()) return fail(invalid_arguments(name, "The two vectors must be of the same dimension."));
  return {};
}

// Pairs elements by position and stops at the first failure, whose error is returned in place of
// the array built so far.
template <class F>
Result<Value> each(std::string_view name, const Numbers& a, const Numbers& b, F op) {
  TRY(same_dimension(name, a, b));
  sql::Array out;
  out.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(Value(TRY(op(a[i], b[i]))));
  return Value(std::move(out));
}

// Callers check the sizes first. The sum starts from the integer 0, so integer vectors stay
// integers and fail on overflow, and two empty vectors give 0.
Result<Number> dot(const Numbers& a, const Numbers& b) {
  Number sum(std::int64_t{0});
  for (std::size_t i = 0; i < a.size(); ++i) sum = TRY(math::add(sum, TRY(math::mul(a[i], b[i]))));
  return sum;
}

// Works in floats whatever the kinds, so unlike dot it has no failure to report; a sum too large
// becomes an infinity.
double squares(const Numbers& v) {
  double s = -0.0;
  for (const Number& n : v) s += n.to_float() * n.to_float();
  return s;
}

double magnitude(const Numbers& v) { return std::sqrt(squares(v)); }

Result<Value> value(Result<double> r) {
  if (!r) return fail(std::move(r).error());
  return Value(*r);
}

}  // namespace

Result<Value> vector_add(Call&, Args& a) { return each("vector::add", v0(a), v1(a), math::add); }
Result<Value> vector_subtract(Call&, Args& a) { return each("vector::subtract", v0(a), v1(a), math::sub); }
Result<Value> vector_multiply(Call&, Args& a) { return each("vector::multiply", v0(a), v1(a), math::mul); }

Result<Value> vector_divide(Call&, Args& a) {
  return each("vector::divide", v0(a), v1(a), [](const Number& x, const Number& y) -> Result<Number> {
    // Gives NaN where div would refuse a zero divisor or a NaN beside a decimal, so one such
    // position doesn't fail the whole vector: 6, 1 over 3, 0 gives 2 and NaN.
    if (math::is_nan(x) || math::is_nan(y) || math::is_zero(y)) return Number(kNaN);
    return math::div(x, y);
  });
}

Result<Value> vector_dot(Call&, Args& a) {
  TRY(same_dimension("vector::dot", v0(a), v1(a)));
  return Value(TRY(dot(v0(a), v1(a))));
}

Result<Value> vector_cross(Call&, Args& a) {
  const Numbers& x = v0(a);
  const Numbers& y = v1(a);
  if (x.size() != 3 || y.size() != 3)
    return fail(invalid_arguments("vector::cross", "Both vectors must have a dimension of 3."));
  auto term = [&](int i, int j) -> Result<Number> {
    // The calls below go round the axes in cyclic order, and swapping i and j would flip the sign.
    // For 1, 0, 0 and 0, 1, 0 only term(0, 1) is non-zero, so the result is 0, 0, 1.
    return math::sub(TRY(math::mul(x[i], y[j])), TRY(math::mul(x[j], y[i])));
  };
  sql::Array out;
  out.push_back(Value(TRY(term(1, 2))));
  out.push_back(Value(TRY(term(2, 0))));
  out.push_back(Value(TRY(term(0, 1))));
  return Value(std::move(out));
}

Result<Value> vector_magnitude(Call&, Args& a) { return Value(magnitude(v0(a))); }

Result<Value> vector_normalize(Call&, Args& a) {
  const Numbers& v = v0(a);
  const double s = squares(v);
  const Number m(std::sqrt(s));
  sql::Array out;
  out.reserve(v.size());
  for (const Number& n : v) {
    // The negated > catches a NaN sum together with a zero one, and either makes all elements NaN.
    // For 3, 4 the sum is 25 and m is 5, giving 0.6 and 0.8.
    if (math::is_nan(n) || !(s > 0.0)) out.push_back(Value(kNaN));
    else out.push_back(Value(TRY(math::div(n, m))));
  }
  return Value(std::move(out));
}

Result<Value> vector_scale(Call&, Args& a) {
  const Number& k = a.get<Number>(1);
  sql::Array out;
  out.reserve(v0(a).size());
  for (const Number& n : v0(a)) out.push_back(Value(TRY(math::mul(n, k))));
  return Value(std::move(out));
}

Result<Value> vector_angle(Call&, Args& a) {
  TRY(same_dimension("vector::angle", v0(a), v1(a)));
  const Number d = TRY(dot(v0(a), v1(a)));
  const double q = magnitude(v0(a)) * magnitude(v1(a));
  double cosine = kNaN;
  // A zero or NaN magnitude leaves the cosine NaN, and acos hands that on without an error. The
  // angle is in radians, so perpendicular vectors give about 1.5708.
  if (!math::is_nan(d) && !std::isnan(q) && q != 0.0) cosine = TRY(math::div(d, Number(q))).to_float();
  return Value(std::acos(cosine));
}

Result<Value> vector_project(Call&, Args& a) {
  const Numbers& x = v0(a);
  const Numbers& y = v1(a);
  TRY(same_dimension("vector::project", x, y));
  const Number d = TRY(dot(x, y));
  const double s = squares(y);
  Number factor(kNaN);
  // Dividing by the squared length of y needs no square root: 3, 4 onto 2, 0 gives 6 / 4 = 1.5 and
  // the result 3, 0. For a zero y the factor stays NaN, which fails in the multiplication below if
  // y holds decimals.
  if (!math::is_nan(d) && s != 0.0 && !std::isnan(s)) factor = TRY(math::div(d, Number(s)));
  sql::Array out;
  out.reserve(y.size());
  for (const Number& n : y) out.push_back(Value(TRY(math::mul(factor, n))));
  return Value(std::move(out));
}

Result<Value> vector_similarity_cosine(Call&, Args& a) {
  TRY(same_dimension("vector::similarity::cosine", v0(a), v1(a)));
  const Number d = TRY(dot(v0(a), v1(a)));
  const double q = magnitude(v0(a)) * magnitude(v1(a));
  // The ratio is the one vector_angle takes the acos of, under the same conditions for NaN.
  if (math::is_nan(d) || std::isnan(q) || q == 0.0) return Value(kNaN);
  return Value(TRY(math::div(d, Number(q))));
}

Result<Value> vector_distance_chebyshev(Call&, Args& a) {
  return value(math::chebyshev("vector::distance::chebyshev", v0(a), v1(a)));
}
Result<Value> vector_distance_euclidean(Call&, Args& a) {
  return value(math::euclidean("vector::distance::euclidean", v0(a), v1(a)));
}
Result<Value> vector_distance_hamming(Call&, Args& a) {
  return Value(TRY(math::hamming("vector::distance::hamming", v0(a), v1(a))));
}
Result<Value> vector_distance_manhattan(Call&, Args& a) {
  return Value(TRY(math::manhattan("vector::distance::manhattan", v0(a), v1(a))));
}
Result<Value> vector_distance_minkowski(Call&, Args& a) {
  return value(math::minkowski("vector::distance::minkowski", v0(a), v1(a), a.get<Number>(2).to_float()));
}
// Takes no name and its result is not unwrapped, so unlike its neighbours this one has no failure
// to hand on.
Result<Value> vector_similarity_jaccard(Call&, Args& a) { return Value(math::jaccard(v0(a), v1(a))); }
Result<Value> vector_similarity_pearson(Call&, Args& a) {
  return value(math::pearson("vector::similarity::pearson", v0(a), v1(a)));
}

Result<Value> vector_distance_mahalanobis(Call&, Args&) {
  return fail(err::FeatureNotYetImplemented("vector::distance::mahalanobis() function"));
}
Result<Value> vector_similarity_spearman(Call&, Args&) {
  return fail(err::FeatureNotYetImplemented("vector::similarity::spearman() function"));
}

namespace {

// The position a brute-force condition's results take among its table's:
// an integer as it is (a negative one names none), a float saturated, a
// decimal's integer part; anything else names the first.
std::optional<std::size_t> knn_position(Args& a) {
  if (!a.has(0)) return 0;
  const Value& v = a.get<Value>(0);
  if (!v.is_number()) return 0;
  const Number& n = v.as_number();
  if (n.is_int()) {
    if (n.as_int() < 0) return std::nullopt;
    return static_cast<std::size_t>(n.as_int());
  }
  if (n.is_float()) {
    const double f = n.as_float();
    // Negated so that NaN goes the way of zero and the negative floats, to the first position.
    if (!(f > 0)) return 0;
    // The limit is 2^64; casting a float that large to a 64-bit size_t would be undefined. Below
    // it the fraction is dropped, so 2.9 names position 2.
    if (f >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(f);
  }
  // A decimal can exceed 64 bits, so its range is tested in 128 bits before it is narrowed.
  const auto i = n.as_decimal().trunc_to_i128();
  if (i < 0 || i > static_cast<std::remove_const_t<decltype(i)>>(std::numeric_limits<std::uint64_t>::max())) return 0;
  return static_cast<std::size_t>(i);
}

}  // namespace

// The distance a nearest-neighbour condition found for the current record:
// the one its vector index's search gave, else the one a brute-force
// condition's results keep for it in the final pass.
Result<Value> vector_distance_knn(Call& c, Args& a) {
  // NONE is the answer to any missing piece, here and below. The tests run from left to right,
  // each one making the next dereference valid.
  if (c.doc == nullptr || !c.doc->id || c.ctx == nullptr || !*c.ctx) return Value();
  const ctx::ContextPtr& ctx = *c.ctx;
  if (!ctx->query_planner() || !ctx::QueryExecutor::of_table(ctx, c.doc->id->tb)) return Value();
  if (c.doc->origin && c.doc->origin->distance) return Value(*c.doc->origin->distance);
  const std::shared_ptr<ctx::IterationStage>& stage = ctx->iteration_stage();
  // std::get below throws if the stage holds anything but the final pass, so this test has to come
  // first.
  if (!stage || !stage->stage.is_final()) return Value();
  const auto& results = std::get<ctx::PlannerStage::FinalPass>(stage->stage.v).results;
  if (!results) return Value();
  auto table = results->find(c.doc->id->tb);
  const std::optional<std::size_t> at = knn_position(a);
  // Rules out both the end iterator and an absent position before the next line dereferences them.
  if (table == results->end() || !at) return Value();
  const ctx::KnnResultMap* found = table->second.at(*at);
  if (found == nullptr) return Value();
  auto it = found->find(*c.doc->id);
  return it == found->end() ? Value() : Value(it->second);
}

}  // namespace engine::fnc::body
