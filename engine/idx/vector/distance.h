#pragma once
// The distance the vector indexes measure with, between two vectors.
#include "engine/idx/vector/vector.h"
#include "engine/sql/operator.h"

namespace engine::idx::vector {

// Never fails and never reads past either vector. Vectors of different
// element types give NaN (Chebyshev, Jaccard, Manhattan, Minkowski, Pearson)
// or +inf (Cosine, Euclidean, Hamming). F32 keeps f32 arithmetic for
// Chebyshev, Cosine, Euclidean, Manhattan and the Pearson mean; integer
// arithmetic never wraps. Pearson gives
// 1 − r and Jaccard 1 − |A ∩ B| / |A ∪ B| over the sets of element bit
// patterns, so both rank and bound like the others: 0 for alike vectors.
// Cosine and Pearson never round below 0.
// Lengths: Cosine, Hamming and I16 Euclidean give NaN when they differ;
// Chebyshev, Euclidean and Manhattan on F64, F32, I64 and I32 give +inf when
// they differ or a is empty; I16 Chebyshev and Manhattan, Minkowski and
// Pearson's sums pair up to the shorter length. Pearson of an empty vector
// is NaN.
double calculate(const sql::Distance& d, const Vector& a, const Vector& b);

}  // namespace engine::idx::vector
