#pragma once
// The distance the vector indexes measure with, between two vectors.
#include "engine/idx/vector/vector.h"
#include "engine/sql/operator.h"

namespace engine::idx::vector {

// Never fails and never reads past either vector. Vectors of different
// element types give NaN (Chebyshev, Jaccard, Manhattan, Minkowski, Pearson)
// or +inf (Cosine, Euclidean, Hamming). Float vectors compute in their own
// precision (F32 in f32), integer ones without ever wrapping. Pearson gives
// 1 − r and Jaccard 1 − |A ∩ B| / |A ∪ B| over the sets of element bit
// patterns, so both rank and bound like the others: 0 for alike vectors.
// Cosine and Pearson never round below 0.
// Unequal lengths give NaN for Cosine, Hamming and I16 Euclidean, +inf for
// the other F64, F32, I64 and I32 Chebyshev, Euclidean and Manhattan; I16
// Chebyshev and Manhattan, Minkowski and Pearson's sums pair up to the
// shorter length. An empty vector gives NaN for Pearson.
double calculate(const sql::Distance& d, const Vector& a, const Vector& b);

}  // namespace engine::idx::vector
