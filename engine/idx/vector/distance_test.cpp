/*
 * Checks the vector distances against values worked out by hand, then against each other along
 * their different routes. Tables of small cases pin down each kind and its edges, random vectors
 * compare Measure with calculate bit for bit, and the last two tests cover the number-list
 * distance, once by its printed results and once against the query functions. The helpers that
 * build kinds and vectors come from the included test environment.
 */
#include "engine/idx/vector/distance.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/idx/vector/brute_force.h"
#include "engine/idx/vector/vector_test_env.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/syn/query.h"

namespace engine::idx::vector {
namespace {

using namespace testing;

// One row of a table: the distance of a to b under d should be `want`. The name appears in the
// failure message, since the rows share one assertion.
struct DistanceCase {
  const char* name;
  sql::Distance d;
  Vector a, b;
  double want;
};

// Uses same_double because some rows expect NaN, and an EXPECT_EQ with NaN on both sides fails.
void expect_distances(std::span<DistanceCase> cases) {
  for (auto& c : cases) {
    const double got = calculate(c.d, c.a, c.b);
    EXPECT_TRUE(same_double(got, c.want)) << c.name << ": got " << got << ", want " << c.want;
  }
}

// Beside the plain values, the rows hold the edges where kinds or element types part ways: empty
// vectors, unequal lengths, NaN and signed zeros. Chebyshev, for example, gives +inf for F64
// lengths 2 and 1, but for I16 it compares only the first pair, 1 and 1, and gives 0.
TEST(Distance, KindsOnSmallVectors) {
  DistanceCase cases[] = {
      {"euclidean", euclidean(), f64({0, 0}), f64({3, 4}), 5.0},
      {"manhattan", manhattan(), f64({1, 2}), f64({4, 6}), 7.0},
      {"chebyshev", chebyshev(), f64({1, 2}), f64({4, 6}), 4.0},
      {"minkowski 3", minkowski(sql::Number(std::int64_t{3})), f64({0, 0}), f64({1, 1}), 1.2599210498948732},
      {"minkowski 1 is manhattan", minkowski(sql::Number(1.0)), f64({1, 2}), f64({4, 6}), 7.0},
      {"minkowski order as a decimal", minkowski(sql::Number(*sql::Decimal::parse("2"))), f64({0, 0}),
       f64({3, 4}), 5.0},
      {"cosine orthogonal", cosine(), f64({1, 0}), f64({0, 1}), 1.0},
      {"cosine zero vector", cosine(), f64({0, 0}), f64({1, 1}), kNaN},
      {"cosine empty", cosine(), i32({}), i32({}), kNaN},
      {"hamming", hamming(), i64({1, 2, 3}), i64({1, 5, 3}), 1.0},
      {"hamming NaN differs from NaN", hamming(), f64({kNaN}), f64({kNaN}), 1.0},
      {"hamming signed zeros are equal", hamming(), f32({0.0f}), f32({-0.0f}), 0.0},
      {"hamming empty", hamming(), i16({}), i16({}), 0.0},
      {"chebyshev lengths differ", chebyshev(), f64({1, 2}), f64({1}), kInf},
      {"chebyshev empty", chebyshev(), i64({}), i64({}), kInf},
      {"chebyshev i16 pairs up to the shorter", chebyshev(), i16({1, 2}), i16({1}), 0.0},
      {"chebyshev passes over NaN", chebyshev(), f64({kNaN}), f64({0}), 0.0},
      {"chebyshev keeps the largest after NaN", chebyshev(), f32({std::numeric_limits<float>::quiet_NaN(), -3, 1}),
       f32({0, 0, 0}), 3.0},
      {"manhattan NaN", manhattan(), f64({kNaN}), f64({0}), kNaN},
      {"manhattan lengths differ", manhattan(), i32({1, 2}), i32({1}), kInf},
      {"manhattan i16 pairs up to the shorter", manhattan(), i16({1, 5}), i16({4}), 3.0},
      {"euclidean lengths differ", euclidean(), f32({1}), f32({1, 2}), kInf},
      {"euclidean i16 empty", euclidean(), i16({}), i16({}), 0.0},
      {"minkowski pairs up to the shorter", minkowski(sql::Number(2.0)), i64({3, 9}), i64({0}), 3.0},
      // F32 adds in f32: 2^24 + 1 rounds back to 2^24.
      {"f32 sums in f32", manhattan(), f32({16777216.0f, 1.0f}), f32({0, 0}), 16777216.0},
      {"f64 sums in f64", manhattan(), f64({16777216.0, 1.0}), f64({0, 0}), 16777217.0},
  };
  expect_distances(cases);
}

// The rows on means show why the element type matters. For {0, 1} and {1, 0} integer means are 0,
// so the products 0 * 1 and 1 * 0 sum to 0, r is 0 and the distance 1. With float means of 0.5 the
// sums are xy = −0.5 and xx = yy = 0.5, so r = −1 and the distance is 2.
TEST(Distance, PearsonAndJaccardAreDistances) {
  DistanceCase cases[] = {
      {"pearson rising together", pearson(), f64({1, 2, 3}), f64({2, 4, 6}), 0.0},
      {"pearson opposite", pearson(), f64({1, 2, 3}), f64({3, 2, 1}), 2.0},
      {"pearson constant", pearson(), f64({1, 1, 1}), f64({1, 2, 3}), 1.0},
      // Integer means truncate toward zero: both are 0 here, not 0.5.
      {"pearson integer means", pearson(), i64({0, 1}), i64({1, 0}), 1.0},
      {"pearson float means", pearson(), f64({0, 1}), f64({1, 0}), 2.0},
      {"pearson i16 means truncate toward zero", pearson(), i16({-1, 0}), i16({0, -1}), 1.0},
      {"pearson empty", pearson(), f64({}), f64({1}), kNaN},
      {"pearson other empty", pearson(), i32({1}), i32({}), kNaN},
      {"jaccard", jaccard(), i64({1, 2, 3}), i64({2, 3, 4}), 0.5},
      {"jaccard floats", jaccard(), f64({1, 2, 3}), f64({2, 3, 4}), 0.5},
      {"jaccard repeats collapse", jaccard(), i16({1, 1}), i16({1, 1}), 0.0},
      {"jaccard by bits: signed zeros", jaccard(), f64({0.0}), f64({-0.0}), 1.0},
      {"jaccard by bits: one NaN", jaccard(), f32({std::nanf("")}), f32({std::nanf("")}), 0.0},
      {"jaccard lengths differ", jaccard(), i32({1, 2, 3, 4}), i32({4}), 0.75},
      {"jaccard empty", jaccard(), f64({}), f64({}), kNaN},
  };
  expect_distances(cases);
}

// The lists split the eight kinds by their answer to differing element types. The vectors hold the
// same value, so a result of 0 would show that elements had been compared after all.
TEST(Distance, ElementTypesThatDifferReadNoElement) {
  const sql::Distance inf_kinds[] = {cosine(), euclidean(), hamming()};
  const sql::Distance nan_kinds[] = {chebyshev(), jaccard(), manhattan(), minkowski(sql::Number(2.0)), pearson()};
  for (const auto& d : inf_kinds) EXPECT_EQ(calculate(d, f64({1}), f32({1})), kInf) << d.v.index();
  for (const auto& d : nan_kinds) EXPECT_TRUE(std::isnan(calculate(d, f64({1}), f32({1})))) << d.v.index();
  // Two integer types of different width count as different types too.
  EXPECT_EQ(calculate(euclidean(), i64({1}), i32({1})), kInf);
}

TEST(Distance, UnequalLengthsNeverReadPastAVector) {
  // The shorter vector is last and exactly sized, so a read past it shows
  // under the address sanitizer.
  const std::vector<double> longer(19, 1.0);
  // These two kinds answer NaN for unequal lengths, so both orders are tried: the long vector
  // first and the short one first.
  const sql::Distance kinds[] = {cosine(), hamming()};
  for (const auto& d : kinds) {
    EXPECT_TRUE(std::isnan(calculate(d, f64(longer), f64({1, 1})))) << d.v.index();
    EXPECT_TRUE(std::isnan(calculate(d, f64({1, 1}), f64(longer)))) << d.v.index();
  }
  EXPECT_TRUE(std::isnan(calculate(euclidean(), i16(std::vector<std::int16_t>(19, 1)), i16({1}))));
  // I16 Manhattan does read elements here, but only the first pair: |2 − 1| = 1.
  EXPECT_EQ(calculate(manhattan(), i16(std::vector<std::int16_t>(19, 2)), i16({1})), 1.0);
}

// The inputs sit at the limits of their types, where arithmetic in the element's own width would
// wrap. The Pearson pair has the sum 32767 + 32767 + 0 = 65534, beyond 16 bits, and the mean 65534
// / 3 truncated to 21844; I32 computes the same, so both results must be equal.
TEST(Distance, IntegersNeverWrap) {
  constexpr auto kI16Max = std::numeric_limits<std::int16_t>::max();
  constexpr auto kI16Min = std::numeric_limits<std::int16_t>::min();
  constexpr auto kI32Max = std::numeric_limits<std::int32_t>::max();
  // In 16 bits the dot product 2 × 32767² wraps negative.
  EXPECT_NEAR(calculate(cosine(), i16({kI16Max, kI16Max}), i16({kI16Max, kI16Max})), 0.0, 1e-12);
  // Three elements are needed: two squares of 2147483647 still fit a signed 64-bit sum, the third
  // takes it past the limit.
  EXPECT_NEAR(calculate(cosine(), i32({kI32Max, kI32Max, kI32Max}), i32({kI32Max, kI32Max, kI32Max})), 0.0, 1e-12);
  // 32767 − (−32768) = 65535, which a 16-bit difference could not hold.
  EXPECT_EQ(calculate(manhattan(), i16({kI16Max}), i16({kI16Min})), 65535.0);
  EXPECT_EQ(calculate(chebyshev(), i32({kI32Max}), i32({-kI32Max - 1})), 4294967295.0);
  // A mean whose sum leaves 16 bits: I16 agrees with I32 on the same values.
  EXPECT_EQ(calculate(pearson(), i16({kI16Max, kI16Max, 0}), i16({2, 2, 0})),
            calculate(pearson(), i32({kI16Max, kI16Max, 0}), i32({2, 2, 0})));
}

TEST(Distance, UnrolledLoopsCoverEveryElement) {
  // Lengths around the loop's block size: every position must count once.
  for (std::size_t n : {1u, 7u, 8u, 9u, 16u, 17u, 23u}) {
    // A single nonzero element moves through every position. If the loops skipped it, the result
    // would be 0; if they counted it twice, Manhattan would give 4 instead of 2. With n = 17,
    // positions 0 to 15 fall in the blocks and 16 in the tail.
    for (std::size_t at = 0; at < n; ++at) {
      std::vector<double> a(n, 0.0), b(n, 0.0);
      b[at] = 2.0;
      EXPECT_EQ(calculate(manhattan(), f64(a), f64(b)), 2.0) << n << " " << at;
      EXPECT_EQ(calculate(euclidean(), f64(a), f64(b)), 2.0) << n << " " << at;
      EXPECT_EQ(calculate(chebyshev(), f64(a), f64(b)), 2.0) << n << " " << at;
      EXPECT_EQ(calculate(hamming(), f64(a), f64(b)), 1.0) << n << " " << at;
      std::vector<std::int16_t> c(n, 0), e(n, 0);
      // A negative value also checks that the sign is dropped.
      e[at] = -3;
      EXPECT_EQ(calculate(manhattan(), i16(c), i16(e)), 3.0) << n << " " << at;
      EXPECT_EQ(calculate(euclidean(), i16(c), i16(e)), 3.0) << n << " " << at;
    }
  }
}

// The search's measure, one element or a block at a time (Euclidean F32
// and F64 four at once, on the machine's widest registers), against
// calculate() on random vectors of every length around the lane count,
// against a naive double sum too, and on elements of another type or length.
TEST(Distance, MeasureOfManyIsCalculateOfEach) {
  // The fixed seed makes each run draw the same numbers, so a failure can be repeated.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-100.0, 100.0);
  const sql::Distance kinds[] = {chebyshev(), cosine(),    euclidean(), hamming(),
                                 jaccard(),   manhattan(), minkowski(sql::Number(3.0)), pearson()};
  // `single` chooses F32 over F64, the two types that have a four-at-once path.
  auto random_vector = [&](bool single, std::size_t n) {
    if (!single) {
      std::vector<double> v(n);
      for (auto& x : v) x = u(rng);
      return f64(std::move(v));
    }
    std::vector<float> v(n);
    for (auto& x : v) x = static_cast<float>(u(rng));
    return f32(std::move(v));
  };
  for (const bool single : {true, false}) {
    // The lengths lie on both sides of multiples of eight, so blocks and tails of different sizes
    // occur; 0 checks that an empty query avoids the block path.
    for (std::size_t n : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 128u, 131u}) {
      const Vector q = random_vector(single, n);
      std::vector<Vector> elements;
      // The order places the misfits. 13 fitting elements fill blocks 0 to 2 and the first place
      // of block 3, the two misfits follow at 13 and 14, and five more complete the 20. Block 3
      // therefore falls back to single measures, and block 4 must return to the fast path.
      for (int i = 0; i < 13; ++i) elements.push_back(random_vector(single, n));
      // Among them, one of another length and one of another type.
      elements.push_back(random_vector(single, n + 1));
      elements.push_back(random_vector(!single, n));
      for (int i = 0; i < 5; ++i) elements.push_back(random_vector(single, n));
      std::vector<RawElements> raw;
      // The raw views point into the vectors, so `elements` is complete before they are taken and
      // is not changed afterwards.
      for (const auto& e : elements) raw.push_back(RawElements::of(e));
      for (const auto& d : kinds) {
        // The measure keeps references to `d` and to the elements of `q`, both of which outlive it
        // here.
        const Measure m(d, q);
        std::vector<double> got(raw.size());
        m.many(raw.data(), raw.size(), got.data());
        // The comparison is exact, not within a tolerance: the block path, the single path and
        // calculate must add in the same order.
        for (std::size_t i = 0; i < raw.size(); ++i) {
          const double want = calculate(d, elements[i], q);
          EXPECT_TRUE(same_double(got[i], want)) << d.v.index() << " n " << n << " #" << i << ": " << got[i];
          EXPECT_TRUE(same_double(m(raw[i]), want)) << d.v.index() << " n " << n << " #" << i;
        }
        // The naive check fits Euclidean only, and not length 0, where the distance is +inf but a
        // plain sum gives 0.
        if (!std::holds_alternative<sql::Distance::Euclidean>(d.v) || n == 0) continue;
        // Only the first 13 elements are sure to share the query's type and length, which the
        // naive loop and std::get rely on.
        for (std::size_t i = 0; i < 13; ++i) {
          double sum = 0;
          std::visit(
              [&](const auto& e) {
                // Takes the query's elements as the same alternative that is being visited;
                // std::get would throw if the types differed.
                const auto& qe = std::get<std::remove_cvref_t<decltype(e)>>(q.elements());
                for (std::size_t j = 0; j < n; ++j) {
                  const double x = static_cast<double>(e[j]) - static_cast<double>(qe[j]);
                  sum += x * x;
                }
              },
              elements[i].elements());
          // The tolerance grows with the distance. F32 is wider because its differences and sums
          // are rounded in f32, while the naive sum is taken in double.
          EXPECT_NEAR(got[i], std::sqrt(sum), std::sqrt(sum) * (single ? 1e-5 : 1e-12)) << n << " #" << i;
        }
      }
    }
  }
}

std::vector<sql::Number> numbers(std::initializer_list<sql::Number> l) { return l; }

// Expected results are texts, so the kind of number is checked along with its value: Manhattan of
// integers prints 13, while Minkowski of order 1 over the same lists prints 13f. For Jaccard, {1,
// 2} and {1, 2, 3} share 2 of 3 members, which leaves 1 − 2 / 3.
TEST(DistanceBruteForce, NumberListsInNumberArithmetic) {
  using N = sql::Number;
  const auto ints = numbers({N(1), N(2), N(3)});
  struct Case {
    const char* name;
    sql::Distance d;
    std::vector<N> a, b;
    const char* want;  // the number's text or the error's message
  };
  const Case cases[] = {
      {"cosine", cosine(), numbers({N(1), N(0)}), numbers({N(0), N(1)}), "1f"},
      {"cosine lengths", cosine(), numbers({N(1), N(2)}), ints,
       "Incorrect arguments for function vector::distance::cosine(). The two vectors must be of the same dimension."},
      {"hamming across number kinds", hamming(), ints, numbers({N(1.0), N(5), N(3)}), "1"},
      {"hamming empty", hamming(), {}, {}, "0"},
      {"jaccard lengths may differ", jaccard(), numbers({N(1), N(2)}), ints, "0.33333333333333337f"},
      {"pearson", pearson(), ints, numbers({N(2), N(4), N(6)}), "0f"},
      {"manhattan of integers", manhattan(), ints, numbers({N(4), N(6), N(9)}), "13"},
      {"chebyshev", chebyshev(), ints, numbers({N(4), N(6), N(9)}), "6f"},
      {"minkowski", minkowski(N(1)), ints, numbers({N(4), N(6), N(9)}), "13f"},
      {"chebyshev lengths", chebyshev(), ints, {},
       "Incorrect arguments for function vector::distance::chebyshev(). The two vectors must be of the same dimension."},
      {"euclidean lengths", euclidean(), ints, {},
       "Incorrect arguments for function vector::distance::euclidean(). The two vectors must be of the same dimension."},
      {"hamming lengths", hamming(), ints, {},
       "Incorrect arguments for function vector::distance::hamming(). The two vectors must be of the same dimension."},
      {"manhattan lengths", manhattan(), ints, {},
       "Incorrect arguments for function vector::distance::manhattan(). The two vectors must be of the same dimension."},
      {"minkowski lengths", minkowski(N(2)), ints, {},
       "Incorrect arguments for function vector::distance::minkowski(). The two vectors must be of the same dimension."},
      {"pearson lengths", pearson(), ints, {},
       "Incorrect arguments for function vector::similarity::pearson(). The two vectors must be of the same dimension."},
      {"cosine integer overflow fails", cosine(), numbers({N(std::numeric_limits<std::int64_t>::max())}),
       numbers({N(2)}), "Cannot perform multiplication with '9223372036854775807' and '2'"},
  };
  for (const auto& c : cases) {
    // Success and failure go through one comparison: the number's text if there is a result, the
    // error's message if not.
    auto r = distance_brute_force(c.d, c.a, c.b);
    EXPECT_EQ(r ? r->to_string() : r.error().message(), c.want) << c.name;
  }
}

// Runs each query through the parser and the datastore, then measures the same lists directly. For
// Manhattan both come to 3 + 8 + 39 = 50, and for Chebyshev to the largest of these, 39.
TEST(DistanceBruteForce, AgreesWithTheVectorFunctions) {
  // Declared before the datastore, so it is destroyed after it and the directory object outlives
  // the open database.
  kvs::rocksdb::test::TempDir dir;
  auto ds = ds::Datastore::open(dir / "db");
  ASSERT_TRUE(ds) << ds.error().message();
  ctx::Session session;
  session.ns = "test";
  session.db = "test";
  using N = sql::Number;
  struct Case {
    sql::Distance d;
    const char* query;
  };
  const Case cases[] = {
      {euclidean(), "RETURN vector::distance::euclidean([1, -2, 30], [4, 6, -9])"},
      {manhattan(), "RETURN vector::distance::manhattan([1, -2, 30], [4, 6, -9])"},
      {chebyshev(), "RETURN vector::distance::chebyshev([1, -2, 30], [4, 6, -9])"},
      {minkowski(N(3)), "RETURN vector::distance::minkowski([1, -2, 30], [4, 6, -9], 3)"},
  };
  for (const auto& c : cases) {
    auto q = syn::parse(c.query);
    ASSERT_TRUE(q) << c.query;
    auto rs = (*ds)->process(std::move(*q), session, nullptr);
    // The order of the conditions matters: front() may be called only once the response is known
    // to hold a single result.
    ASSERT_TRUE(rs && rs->size() == 1 && rs->front().result) << c.query;
    auto got = distance_brute_force(c.d, numbers({N(1), N(-2), N(30)}), numbers({N(4), N(6), N(-9)}));
    ASSERT_TRUE(got) << c.query;
    // Comparing texts also catches an integer on one side and a float on the other.
    EXPECT_EQ(sql::Value(*got).to_string(), rs->front().result->to_string()) << c.query;
  }
}

}  // namespace
}  // namespace engine::idx::vector
