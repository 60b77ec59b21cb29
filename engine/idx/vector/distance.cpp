/*
 * Measures the distance between two typed vectors with one compiled function per pair of element
 * type and distance kind, kept in a table. calculate looks the function up for a single pair of
 * vectors; Measure looks it up once for a query, reuses it, and takes floating-point Euclidean
 * elements four at a time where they fit. Both routes must give the same bits, so their sums share
 * one scheme: eight lanes, a fixed pairwise combination, then the tail in order. The functions in
 * the table read untyped pointers, so callers compare the element types first.
 */
#include "engine/idx/vector/distance.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine::idx::vector {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <class T>
using Elems = std::span<const T>;

// Independent partial results side by side, so the loop is not one long
// chain of dependent additions; combined pairwise at the end. Kept out of
// line: inlined into the dispatch, the loops lose their vector form.
constexpr std::size_t kLanes = 8;

// 1 − q of two alike vectors can round a few units below 0; a distance
// never lies below 0. NaN stays NaN.
double at_least_zero(double d) { return d < 0.0 ? 0.0 : d; }

// Floating-point addition is not associative, so this order is part of the result. lane_sum and
// squares4 both end here, which keeps their sums equal to the last bit.
template <class Acc>
Acc combine_lanes(const Acc* s) {
  return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// Whole blocks of eight go to the lanes and the rest is added one by one after the lanes are
// combined. With n = 17, pairs 0 to 15 fill the lanes twice and pair 16 is added to r. Acc sets
// the arithmetic of the sum, so a caller chooses between f32, f64 and exact integers through the
// type of `zero`.
template <class Acc, class T, class Term>
[[gnu::noinline]] Acc lane_sum(const T* a, const T* b, std::size_t n, Acc zero, Term term) {
  Acc s[kLanes];
  for (auto& x : s) x = zero;
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (std::size_t j = 0; j < kLanes; ++j) s[j] += term(a[i + j], b[i + j]);
  Acc r = combine_lanes(s);
  for (; i < n; ++i) r += term(a[i], b[i]);
  return r;
}

// lane_sum of (a_k[i] − b[i])² for four a_k at once, each in lane_sum's
// order: the four sums are independent, so they overlap instead of
// waiting on one another. The vector registers of the machine are chosen at
// run time.
// kLanes elements of T in one value, each lane its own IEEE operation.
template <class T>
using LaneVector [[gnu::vector_size(kLanes * sizeof(T))]] = T;

// No vector value crosses a call: a clone and a function of the default
// target would pass it differently when nothing is inlined.
#define PINEBOX_LOAD_LANES(v, p) std::memcpy(&(v), (p), sizeof(v))

// Forced inline so that the body is compiled inside each clone of its caller, with that clone's
// instruction set; as a separate function it would be built for the default target only.
template <class T>
[[gnu::always_inline]] inline void squares4(const T* a0, const T* a1, const T* a2, const T* a3, const T* b,
                                            std::size_t n, T* out) {
  using V = LaneVector<T>;
  V s0 = {}, s1 = {}, s2 = {}, s3 = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    V y, x0, x1, x2, x3;
    PINEBOX_LOAD_LANES(y, b + i);
    PINEBOX_LOAD_LANES(x0, a0 + i);
    PINEBOX_LOAD_LANES(x1, a1 + i);
    PINEBOX_LOAD_LANES(x2, a2 + i);
    PINEBOX_LOAD_LANES(x3, a3 + i);
    const V d0 = x0 - y, d1 = x1 - y, d2 = x2 - y, d3 = x3 - y;
    s0 += d0 * d0;
    s1 += d1 * d1;
    s2 += d2 * d2;
    s3 += d3 * d3;
  }
  // From here on the steps are those of lane_sum: the lanes are combined pairwise, then the tail
  // is added in order. Changing one without the other would make a block of four differ from
  // single measures.
  const V* sums[4] = {&s0, &s1, &s2, &s3};
  const T* a[4] = {a0, a1, a2, a3};
  for (int k = 0; k < 4; ++k) {
    T lanes[kLanes];
    std::memcpy(lanes, sums[k], sizeof lanes);
    T r = combine_lanes(lanes);
    for (std::size_t t = i; t < n; ++t) {
      const T d = a[k][t] - b[t];
      r += d * d;
    }
    out[k] = r;
  }
}

// One plain function per type: clones of templates are not portable.
// Clang refuses noinline beside clones; its clones are never inlined anyway.
#if defined(__x86_64__) && defined(__clang__)
#define PINEBOX_LANE_CLONES [[gnu::target_clones("avx2", "default")]]
#elif defined(__x86_64__)
// The target is avx2 without fma. With fma the compiler could fuse d * d and the addition into one
// rounding, and the sums could then differ from lane_sum's.
#define PINEBOX_LANE_CLONES [[gnu::target_clones("avx2", "default"), gnu::noinline]]
#else
#define PINEBOX_LANE_CLONES [[gnu::noinline]]
#endif
PINEBOX_LANE_CLONES void squares4_f32(const float* a0, const float* a1, const float* a2, const float* a3,
                                      const float* b, std::size_t n, float* out) {
  squares4(a0, a1, a2, a3, b, n, out);
}
PINEBOX_LANE_CLONES void squares4_f64(const double* a0, const double* a1, const double* a2, const double* a3,
                                      const double* b, std::size_t n, double* out) {
  squares4(a0, a1, a2, a3, b, n, out);
}
#undef PINEBOX_LANE_CLONES

// Σ x·y, Σ x², Σ y² over the n pairs that `at(i)` gives, side by side.
template <class Acc>
struct CoSums {
  Acc xy, xx, yy;
};
// One pass gathers the three sums, with the lanes and tail of lane_sum. `at` is called once per
// index and returns the pair already prepared; pearson uses this to subtract the means on the way.
template <class Acc, class At>
[[gnu::noinline]] CoSums<Acc> co_sums(std::size_t n, At at) {
  Acc sxy[kLanes] = {}, sxx[kLanes] = {}, syy[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (std::size_t j = 0; j < kLanes; ++j) {
      const auto [x, y] = at(i + j);
      sxy[j] += x * y;
      sxx[j] += x * x;
      syy[j] += y * y;
    }
  CoSums<Acc> r{combine_lanes(sxy), combine_lanes(sxx), combine_lanes(syy)};
  for (; i < n; ++i) {
    const auto [x, y] = at(i);
    r.xy += x * y;
    r.xx += x * x;
    r.yy += y * y;
  }
  return r;
}

// The running maximum starts at 0 and only a strictly larger value replaces
// it, so a NaN never becomes the result.
template <class Acc, class T, class Term>
Acc lane_max(const T* a, const T* b, std::size_t n, Term term) {
  Acc m[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (std::size_t j = 0; j < kLanes; ++j) {
      const Acc d = term(a[i + j], b[i + j]);
      if (d > m[j]) m[j] = d;
    }
  Acc r = 0;
  for (Acc x : m)
    if (x > r) r = x;
  for (; i < n; ++i) {
    const Acc d = term(a[i], b[i]);
    if (d > r) r = d;
  }
  return r;
}

// The wide type that holds an integer difference of T exactly.
template <class T>
using Wide = std::conditional_t<std::is_same_v<T, std::int64_t>, i128, std::int64_t>;

// Widening comes before the subtraction, so neither the difference nor its negation can overflow.
// For I32, 2147483647 − (−2147483648) = 4294967295 does not fit 32 bits but fits the 64-bit wide
// type; I64 needs 128 bits for the same reason.
template <class T>
Wide<T> abs_diff(T x, T y) {
  const Wide<T> d = static_cast<Wide<T>>(x) - static_cast<Wide<T>>(y);
  return d < 0 ? -d : d;
}

template <class T>
double chebyshev(Elems<T> a, Elems<T> b) {
  // I16 has no guard on lengths: it pairs up to the shorter vector, and with no pairs lane_max
  // returns its starting 0. The other types answer +inf in both cases.
  if constexpr (std::is_same_v<T, std::int16_t>) {
    const std::size_t n = std::min(a.size(), b.size());
    return lane_max<double>(a.data(), b.data(), n, [](T x, T y) {
      return std::fabs(static_cast<double>(x) - static_cast<double>(y));
    });
  } else {
    if (a.empty() || a.size() != b.size()) return kInf;
    if constexpr (std::is_floating_point_v<T>)
      return static_cast<double>(lane_max<T>(a.data(), b.data(), a.size(), [](T x, T y) { return std::fabs(x - y); }));
    else
      return static_cast<double>(lane_max<Wide<T>>(a.data(), b.data(), a.size(), abs_diff<T>));
  }
}

template <class T>
double euclidean(Elems<T> a, Elems<T> b) {
  const std::size_t n = a.size();
  // I16 differs from the other types at the edges: unequal lengths give NaN, and two empty vectors
  // give the root of an empty sum, 0, not +inf.
  if constexpr (std::is_same_v<T, std::int16_t>) {
    if (n != b.size()) return kNaN;
    return std::sqrt(lane_sum(a.data(), b.data(), n, 0.0, [](T x, T y) {
      const double d = static_cast<double>(x) - static_cast<double>(y);
      return d * d;
    }));
  } else {
    if (n == 0 || n != b.size()) return kInf;
    if constexpr (std::is_floating_point_v<T>) {
      // For F32 the squares are summed in f32 and widened only before the root. euclidean4 keeps
      // the same order, and must, for Measure::many to agree with single measures.
      return std::sqrt(static_cast<double>(lane_sum(a.data(), b.data(), n, T(0), [](T x, T y) {
        const T d = x - y;
        return d * d;
      })));
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      // A difference takes 65 bits; its square is a float.
      return std::sqrt(lane_sum(a.data(), b.data(), n, 0.0, [](T x, T y) {
        // Subtracting in 128 bits first keeps the difference exact; it is rounded once, on
        // conversion to double.
        const double d = static_cast<double>(static_cast<i128>(x) - static_cast<i128>(y));
        return d * d;
      }));
    } else {
      // (2^32 − 1)² fits 64 unsigned bits; the sum needs more.
      return std::sqrt(static_cast<double>(lane_sum(a.data(), b.data(), n, u128(0), [](T x, T y) {
        const auto d = static_cast<std::uint64_t>(abs_diff(x, y));
        return static_cast<u128>(d * d);
      })));
    }
  }
}

template <class T>
double manhattan(Elems<T> a, Elems<T> b) {
  if constexpr (std::is_same_v<T, std::int16_t>) {
    const std::size_t n = std::min(a.size(), b.size());
    // −0.0 is the neutral start of a floating-point sum, since −0.0 + x gives x even for a signed
    // zero. With no pairs the result is −0.0, which compares equal to 0.
    return lane_sum(a.data(), b.data(), n, -0.0, [](T x, T y) {
      return std::fabs(static_cast<double>(static_cast<std::int64_t>(x) - y));
    });
  } else {
    if (a.empty() || a.size() != b.size()) return kInf;
    if constexpr (std::is_floating_point_v<T>)
      return static_cast<double>(lane_sum(a.data(), b.data(), a.size(), T(0), [](T x, T y) { return std::fabs(x - y); }));
    else
      return static_cast<double>(lane_sum(a.data(), b.data(), a.size(), Wide<T>(0), abs_diff<T>));
  }
}

// Works in double for every element type, and pairs up to the shorter vector. With p = 3, [0, 0]
// and [1, 1] give the sum 1 + 1 = 2 and the result 2^(1/3), about 1.26.
template <class T>
double minkowski(Elems<T> a, Elems<T> b, double p) {
  const std::size_t n = std::min(a.size(), b.size());
  const double sum = lane_sum(a.data(), b.data(), n, -0.0, [p](T x, T y) {
    return std::pow(std::fabs(static_cast<double>(x) - static_cast<double>(y)), p);
  });
  return std::pow(sum, 1.0 / p);
}

// A vector of zeros has norm 0, so the quotient becomes 0 / 0 and the result NaN, which
// at_least_zero leaves alone. Two empty vectors end the same way.
template <class T>
double cosine(Elems<T> a, Elems<T> b) {
  const std::size_t n = a.size();
  if (n != b.size()) return kNaN;
  const T* pa = a.data();
  const T* pb = b.data();
  if constexpr (std::is_floating_point_v<T>) {
    // Three passes, each of which the compiler keeps in vector registers.
    const T d = lane_sum(pa, pb, n, T(0), [](T x, T y) { return x * y; });
    // lane_sum wants two arrays, so the vector is passed twice and the second element is ignored.
    const T sa = lane_sum(pa, pa, n, T(0), [](T x, T) { return x * x; });
    const T sb = lane_sum(pb, pb, n, T(0), [](T x, T) { return x * x; });
    // F32 takes each norm's root in f32 and the quotient in f64.
    const double na = static_cast<double>(std::sqrt(sa)), nb = static_cast<double>(std::sqrt(sb));
    return at_least_zero(1.0 - static_cast<double>(d) / (na * nb));
  } else {
    // The products of 64-bit elements are floats; narrower ones stay exact.
    double dot;
    // The sum's type follows from the size of the products. An I32 product reaches 2^62, so two of
    // them can already make 2^63, one past the largest 64-bit integer, hence the 128-bit sum. An
    // I16 product is at most 2^30, which leaves 64 bits room for billions of terms.
    if constexpr (std::is_same_v<T, std::int64_t>)
      dot = lane_sum(pa, pb, n, 0.0, [](T x, T y) { return static_cast<double>(x) * static_cast<double>(y); });
    else if constexpr (std::is_same_v<T, std::int32_t>)
      dot = static_cast<double>(lane_sum(pa, pb, n, i128(0), [](T x, T y) {
        return static_cast<i128>(static_cast<std::int64_t>(x) * y);
      }));
    else
      dot = static_cast<double>(
          lane_sum(pa, pb, n, std::int64_t(0), [](T x, T y) { return static_cast<std::int64_t>(x) * y; }));
    auto square = [](T x, T) {
      const double f = static_cast<double>(x);
      return f * f;
    };
    const double na = std::sqrt(lane_sum(pa, pa, n, 0.0, square));
    const double nb = std::sqrt(lane_sum(pb, pb, n, 0.0, square));
    return at_least_zero(1.0 - dot / (na * nb));
  }
}

// Elements are compared by value, unlike in jaccard: a NaN differs from itself and counts 1, while
// 0.0 and −0.0 are equal and count 0.
template <class T>
double hamming(Elems<T> a, Elems<T> b) {
  if (a.size() != b.size()) return kNaN;
  return static_cast<double>(
      lane_sum(a.data(), b.data(), a.size(), std::uint64_t(0), [](T x, T y) { return std::uint64_t(x != y); }));
}

// Unsigned integers of the same width give floats a total order. Sorting the floats themselves
// would break std::sort's ordering rule as soon as a NaN appeared.
template <class T>
auto element_bits(T v) {
  if constexpr (sizeof(T) == 8) return std::bit_cast<std::uint64_t>(v);
  else if constexpr (sizeof(T) == 4) return std::bit_cast<std::uint32_t>(v);
  else return std::bit_cast<std::uint16_t>(v);
}

// Both vectors become sorted sets without repeats, and one merge walk counts the shared members.
// For {1, 2, 3} and {2, 3, 4} both = 2 and either = 3 + 3 − 2 = 4, so the distance is 1 − 2 / 4 =
// 0.5. Two empty vectors divide 0 by 0 and give NaN.
template <class T>
double jaccard(Elems<T> a, Elems<T> b) {
  using Bits = decltype(element_bits(T{}));
  auto set_of = [](Elems<T> v) {
    std::vector<Bits> s;
    s.reserve(v.size());
    for (T e : v) s.push_back(element_bits(e));
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
  };
  const auto sa = set_of(a), sb = set_of(b);
  std::size_t both = 0;
  for (auto i = sa.begin(), j = sb.begin(); i != sa.end() && j != sb.end();) {
    if (*i < *j) ++i;
    else if (*j < *i) ++j;
    else {
      ++both;
      ++i;
      ++j;
    }
  }
  const std::size_t either = sa.size() + sb.size() - both;
  return 1.0 - static_cast<double>(both) / static_cast<double>(either);
}

// The caller must rule out n = 0, which would be an integer division by zero for the integer
// types. F32 sums and divides in f32 before widening.
template <class T>
double mean_of(Elems<T> v) {
  const std::size_t n = v.size();
  auto id = [](T x, T) { return x; };
  if constexpr (std::is_same_v<T, double>) return lane_sum(v.data(), v.data(), n, 0.0, id) / static_cast<double>(n);
  else if constexpr (std::is_same_v<T, float>)
    return static_cast<double>(lane_sum(v.data(), v.data(), n, 0.0f, id) / static_cast<float>(n));
  else {
    // Integer means truncate toward zero, as integer division does.
    const auto sum = lane_sum(v.data(), v.data(), n, Wide<T>(0), [](T x, T) { return Wide<T>(x); });
    // n is cast to the signed wide type because dividing a 64-bit signed sum by an unsigned size
    // would turn a negative sum into a huge positive one. For {−1, 0} the mean is −1 / 2 = 0.
    return static_cast<double>(sum / static_cast<Wide<T>>(n));
  }
}

// Each mean covers its whole vector, even where the lengths differ and the sums below stop at the
// shorter one.
template <class T>
double pearson(Elems<T> a, Elems<T> b) {
  if (a.empty() || b.empty()) return kNaN;
  const double ma = mean_of(a), mb = mean_of(b);
  const std::size_t n = std::min(a.size(), b.size());
  const T* pa = a.data();
  const T* pb = b.data();
  const auto [xy, xx, yy] = co_sums<double>(n, [&](std::size_t i) {
    return std::pair<double, double>(static_cast<double>(pa[i]) - ma, static_cast<double>(pb[i]) - mb);
  });
  // If either side is constant its spread is 0 and the quotient would be undefined; r is then
  // taken as 0 and the distance as 1, as for {1, 1, 1} against {1, 2, 3}.
  const double r = xx * yy == 0.0 ? 0.0 : xy / std::sqrt(xx * yy);
  return at_least_zero(1.0 - r);
}

// The distance kind by its index in sql::Distance.
template <class T, std::size_t K>
double measure_kind(const sql::Distance& d, Elems<T> a, Elems<T> b) {
  // The branch is chosen at compile time, so the kind in `d` must be K. Only Minkowski reads `d`,
  // for its order; std::get would throw for another kind.
  if constexpr (K == 0) return chebyshev(a, b);
  else if constexpr (K == 1) return cosine(a, b);
  else if constexpr (K == 2) return euclidean(a, b);
  else if constexpr (K == 3) return hamming(a, b);
  else if constexpr (K == 4) return jaccard(a, b);
  else if constexpr (K == 5) return manhattan(a, b);
  else if constexpr (K == 6) return minkowski(a, b, std::get<sql::Distance::Minkowski>(d.v).order.to_float());
  else return pearson(a, b);
}

constexpr std::size_t kKinds = std::variant_size_v<decltype(sql::Distance::v)>;
// measure_kind treats every index above 6 as Pearson. A ninth kind stops the build here instead of
// being measured as Pearson without notice.
static_assert(kKinds == 8);

// Gives every instance the one signature of Measure::Fn, so they fit in a single table. The
// pointers must really point to elements of T, and the lengths count elements, not bytes.
template <class T, std::size_t K>
double measure_raw(const sql::Distance& d, const void* a, std::size_t na, const void* b, std::size_t nb) {
  return measure_kind<T, K>(d, Elems<T>(static_cast<const T*>(a), na), Elems<T>(static_cast<const T*>(b), nb));
}

// By element type (the order of Vector::Elements), then by kind.
template <std::size_t... K>
constexpr std::array<Measure::Fn, 5 * sizeof...(K)> measure_table(std::index_sequence<K...>) {
  return {measure_raw<double, K>...,       measure_raw<float, K>...,        measure_raw<std::int64_t, K>...,
          measure_raw<std::int32_t, K>..., measure_raw<std::int16_t, K>...};
}
// Rows are element types and columns are kinds, so an entry lies at type * kKinds + kind. F32 is
// row 1 and Euclidean kind 2, which gives 1 * 8 + 2 = 10. The values of sql::VectorType must
// follow the order of the rows.
constexpr auto kMeasures = measure_table(std::make_index_sequence<kKinds>{});

// Euclidean over F64 or F32: what euclidean<T> gives for each.
template <class T>
void euclidean4(const RawElements* a, const RawElements& q, double* out) {
  T s[4];
  const T* e[4] = {static_cast<const T*>(a[0].data), static_cast<const T*>(a[1].data),
                   static_cast<const T*>(a[2].data), static_cast<const T*>(a[3].data)};
  if constexpr (std::is_same_v<T, float>) squares4_f32(e[0], e[1], e[2], e[3], static_cast<const T*>(q.data), q.len, s);
  else squares4_f64(e[0], e[1], e[2], e[3], static_cast<const T*>(q.data), q.len, s);
  for (int k = 0; k < 4; ++k) out[k] = std::sqrt(static_cast<double>(s[k]));
}

// Covers differing element types only; differing lengths are answered by each kind's own function,
// and often otherwise. Cosine gives +inf here but NaN for lengths, Chebyshev NaN here but +inf for
// lengths.
double mismatch_of(const sql::Distance& d) {
  using D = sql::Distance;
  const bool infinite = std::holds_alternative<D::Cosine>(d.v) || std::holds_alternative<D::Euclidean>(d.v) ||
                        std::holds_alternative<D::Hamming>(d.v);
  return infinite ? kInf : kNaN;
}

}  // namespace

// Copies no elements, only the pointer to them. sizeof does not evaluate e[0], so the width is
// also right for an empty vector.
RawElements RawElements::of(const Vector& v) {
  return std::visit(
      [&](const auto& e) {
        return RawElements{static_cast<const void*>(e.data()), e.size(), v.type(),
                           static_cast<std::uint8_t>(sizeof(e[0]))};
      },
      v.elements());
}

// Members are initialized in the order of their declaration: q_ has to stay ahead of fn_, whose
// table index reads q_.type. The four-at-once function is set for Euclidean over F32 and F64 only,
// and stays null otherwise.
Measure::Measure(const sql::Distance& d, const Vector& query)
    : d_(&d),
      q_(RawElements::of(query)),
      fn_(kMeasures[static_cast<std::size_t>(q_.type) * kKinds + d.v.index()]),
      mismatch_(mismatch_of(d)) {
  if (std::holds_alternative<sql::Distance::Euclidean>(d.v)) {
    if (q_.type == sql::VectorType::F32) fn4_ = euclidean4<float>;
    else if (q_.type == sql::VectorType::F64) fn4_ = euclidean4<double>;
  }
}

void Measure::many(const RawElements* a, std::size_t n, double* out) const {
  std::size_t i = 0;
  // An empty query must take the single path: there Euclidean gives +inf, whereas the block
  // function would return the root of an empty sum, 0.
  if (fn4_ != nullptr && q_.len > 0) {
    const auto fits = [&](const RawElements& e) { return e.type == q_.type && e.len == q_.len; };
    for (; i + 4 <= n; i += 4) {
      // One element that does not fit sends its whole block to the single path, and the next block
      // is tried afresh. With 20 elements of which 13 and 14 do not fit, 12 to 15 are measured
      // singly and the other four blocks at once.
      if (fits(a[i]) && fits(a[i + 1]) && fits(a[i + 2]) && fits(a[i + 3])) {
        fn4_(a + i, q_, out + i);
        continue;
      }
      for (std::size_t k = i; k < i + 4; ++k) out[k] = (*this)(a[k]);
    }
  }
  for (; i < n; ++i) out[i] = (*this)(a[i]);
}

double calculate(const sql::Distance& d, const Vector& a, const Vector& b) {
  // This check must come before the lookup: the table is indexed by a's type alone, and b's
  // elements would be read as that type.
  if (a.type() != b.type()) return mismatch_of(d);
  const RawElements ra = RawElements::of(a), rb = RawElements::of(b);
  return kMeasures[static_cast<std::size_t>(ra.type) * kKinds + d.v.index()](d, ra.data, ra.len, rb.data, rb.len);
}

}  // namespace engine::idx::vector
