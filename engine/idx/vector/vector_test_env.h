/*
 * Short builders for vectors of each element type and for distances, together with the special
 * doubles and the exact comparison that the tests check results with.
 */
#pragma once
// Vectors and distances written briefly in the tests.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/idx/vector/distance.h"
#include "engine/idx/vector/vector.h"

namespace engine::idx::vector::testing {

// The argument's element type picks the Vector constructor, so a braced list such as f32({1, 2})
// gives floats without naming the type again.
inline Vector f64(std::vector<double> v) { return Vector(std::move(v)); }
inline Vector f32(std::vector<float> v) { return Vector(std::move(v)); }
inline Vector i64(std::vector<std::int64_t> v) { return Vector(std::move(v)); }
inline Vector i32(std::vector<std::int32_t> v) { return Vector(std::move(v)); }
inline Vector i16(std::vector<std::int16_t> v) { return Vector(std::move(v)); }

inline sql::Distance chebyshev() { return {sql::Distance::Chebyshev{}}; }
inline sql::Distance cosine() { return {sql::Distance::Cosine{}}; }
inline sql::Distance euclidean() { return {sql::Distance::Euclidean{}}; }
inline sql::Distance hamming() { return {sql::Distance::Hamming{}}; }
inline sql::Distance jaccard() { return {sql::Distance::Jaccard{}}; }
inline sql::Distance manhattan() { return {sql::Distance::Manhattan{}}; }
inline sql::Distance minkowski(sql::Number p) { return {sql::Distance::Minkowski{p}}; }
inline sql::Distance pearson() { return {sql::Distance::Pearson{}}; }

inline const double kNaN = std::nan("");
inline const double kInf = HUGE_VAL;

// NaN equals NaN here, and -0.0 differs from 0.0.
inline bool same_double(double a, double b) {
  // Plain == would call NaN unequal to itself and 0.0 equal to -0.0, so isnan covers the first
  // case and signbit the second.
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

}  // namespace engine::idx::vector::testing
