#pragma once
// Distances and similarities of two number vectors, shared by the vector
// functions and the nearest-neighbour search that runs without an index.
// Each one that needs equal dimensions checks them first and fails with
// InvalidArguments naming `name`, the built-in the caller stands for.
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/sql/number.h"

namespace engine::fnc::math {

using Vector = std::span<const sql::Number>;

// The largest |a[i] − b[i]| on floats, NaN differences skipped; 0 for two
// empty vectors (no difference is a difference of nothing).
Result<double> chebyshev(std::string_view name, Vector a, Vector b);
// √Σ (a[i] − b[i])², each difference taken in number arithmetic first.
Result<double> euclidean(std::string_view name, Vector a, Vector b);
// Σ |a[i] − b[i]| in number arithmetic: integer vectors give an integer,
// which fails rather than wraps past 64 bits.
Result<sql::Number> manhattan(std::string_view name, Vector a, Vector b);
// (Σ |a[i] − b[i]|^p)^(1/p) on floats.
Result<double> minkowski(std::string_view name, Vector a, Vector b, double p);
// Positions whose elements differ by value (Int 1 equals Float 1.0).
Result<std::int64_t> hamming(std::string_view name, Vector a, Vector b);
// |A ∩ B| / |A ∪ B| of the sets of values (Int 1 and Float 1.0 are one
// member): between 0 and 1, NaN for two empty vectors. Any dimensions.
double jaccard(Vector a, Vector b);
// The population Pearson correlation; NaN below two elements or for a
// constant vector.
Result<double> pearson(std::string_view name, Vector a, Vector b);

}  // namespace engine::fnc::math
