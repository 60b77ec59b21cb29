#pragma once
// The distance the vector indexes measure with, between two vectors.
#include <cstddef>
#include <cstdint>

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

// A vector's elements where a measure reads them; valid while the vector
// lives.
struct RawElements {
  const void* data = nullptr;
  std::size_t len = 0;
  sql::VectorType type = sql::VectorType::F64;
  std::uint8_t width = 8;  // bytes per element
  static RawElements of(const Vector& v);
};

// calculate(d, a, query) for many a against one query, with the distance
// kind and the element type dispatched once. Holds `d` and the query's
// elements by reference.
class Measure {
 public:
  Measure(const sql::Distance& d, const Vector& query);
  double operator()(const RawElements& a) const {
    return a.type == q_.type ? fn_(*d_, a.data, a.len, q_.data, q_.len) : mismatch_;
  }
  // out[i] = (*this)(*a[i]) for i < n; for some kinds several at once,
  // each summed in the order a single measure sums it.
  void many(const RawElements* a, std::size_t n, double* out) const;

  using Fn = double (*)(const sql::Distance&, const void*, std::size_t, const void*, std::size_t);
  // Four elements of the query's type and length, the length above 0.
  using Fn4 = void (*)(const RawElements* a, const RawElements& q, double* out);

 private:
  const sql::Distance* d_;
  RawElements q_;
  Fn fn_;
  Fn4 fn4_ = nullptr;
  double mismatch_;
};

}  // namespace engine::idx::vector
