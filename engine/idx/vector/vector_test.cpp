/*
 * Checks conversion, hashing and equality, diagnostic text and the stored forms of vectors. Most
 * tests walk a table of cases and stream the case's value or name into the failure text, so a
 * broken row can be found. Expected values are written out literally, except for hashes: their key
 * differs between runs, so tests compare hashes with each other or read them from the object under
 * test.
 */
#include "engine/idx/vector/vector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "base/hash/hash.h"
#include "engine/idx/vector/vector_test_env.h"
#include "engine/key/index.h"
#include "engine/rev/index_state.h"
#include "engine/rev/rev_test_env.h"
#include "engine/rev/stored.h"
#include "engine/sql/value.h"
#include "engine/syn/expr.h"

namespace engine::idx::vector {
namespace {

using namespace testing;
using sql::VectorType;

TEST(VectorMake, ConvertsFlattensAndReportsTheInnermostBadElement) {
  struct Case {
    VectorType type;
    const char* value;
    Vector::Elements want;
    const char* error;  // the message instead, when set
  };
  constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
  constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
  // The numeric rows sit at the edges of the conversions. 9.3e18 lies above 2^63, about 9.22e18,
  // and saturates; 16777217 is 2^24 + 1, which a float cannot hold, and rounds to 16777216; 1e300
  // overflows a float to infinity. 2.9 and -2.9 become 2 and -2, which tells truncation from
  // rounding down.
  const Case cases[] = {
      {VectorType::F64, "5", std::vector<double>{5}, nullptr},
      {VectorType::F64, "[[1, 2], [3]]", std::vector<double>{1, 2, 3}, nullptr},
      {VectorType::I32, "[[1, [2, [[3]]]], [], 4]", std::vector<std::int32_t>{1, 2, 3, 4}, nullptr},
      {VectorType::F64, "[]", std::vector<double>{}, nullptr},
      {VectorType::F64, "[1, 1.5f, 2.25dec]", std::vector<double>{1, 1.5, 2.25}, nullptr},
      {VectorType::F64, "[1, true]", {}, "The value cannot be converted to a vector: true"},
      {VectorType::F64, "[1, NULL]", {}, "The value cannot be converted to a vector: NULL"},
      // The raw text of a string is the string itself, not the whole array.
      {VectorType::I16, "[[1, [2, 'x y']], 3]", {}, "The value cannot be converted to a vector: x y"},
      {VectorType::F32, "{a: 1}", {}, "The value cannot be converted to a vector: { a: 1 }"},
      {VectorType::I16, "40000", {}, "Expected a i16 but cannot convert 40000 into a i16"},
      {VectorType::I16, "[-32768, 32767]", std::vector<std::int16_t>{-32768, 32767}, nullptr},
      {VectorType::I16, "-32769", {}, "Expected a i16 but cannot convert -32769 into a i16"},
      {VectorType::I32, "[2.9f, -2.9f]", std::vector<std::int32_t>{2, -2}, nullptr},
      {VectorType::I32, "[2.9dec, -2.9dec]", std::vector<std::int32_t>{2, -2}, nullptr},
      {VectorType::I32, "2147483648", {}, "Expected a i32 but cannot convert 2147483648 into a i32"},
      {VectorType::I32, "1e20f", {}, "Expected a i32 but cannot convert 100000000000000000000f into a i32"},
      {VectorType::I64, "[NaN, 1e300f, -1e300f, 9.3e18f]", std::vector<std::int64_t>{0, kI64Max, kI64Min, kI64Max},
       nullptr},
      // A decimal beyond the 64-bit range saturates as a float does; the
      // narrower types then refuse it.
      {VectorType::I64, "[1e25dec, -1e25dec]", std::vector<std::int64_t>{kI64Max, kI64Min}, nullptr},
      {VectorType::I32, "1e25dec", {}, "Expected a i32 but cannot convert 10000000000000000000000000dec into a i32"},
      {VectorType::I64, "9223372036854775807", std::vector<std::int64_t>{kI64Max}, nullptr},
      {VectorType::F32, "16777217", std::vector<float>{16777216.0f}, nullptr},
      {VectorType::F32, "[1e300f, 0.1]", std::vector<float>{HUGE_VALF, 0.1f}, nullptr},
  };
  for (const auto& c : cases) {
    auto v = syn::value(c.value);
    ASSERT_TRUE(v) << c.value;
    // The dimension stays 4 while the rows yield from 0 to 4 elements, so this also shows that
    // make() does not enforce it.
    auto r = Vector::make(c.type, 4, *v);
    if (c.error) {
      ASSERT_FALSE(r) << c.value;
      EXPECT_EQ(r.error().message(), c.error) << c.value;
    } else {
      // The streamed text is evaluated only on failure, so r.error() is not touched on a good
      // result. For the same reason the hash() in the last check, which consumes the vector, does
      // no harm on success.
      ASSERT_TRUE(r) << c.value << ": " << r.error().message();
      EXPECT_EQ(r->type(), c.type) << c.value;
      EXPECT_TRUE(r->elements() == c.want) << c.value << " gave " << (std::move(*r).hash().to_string());
    }
  }
}

// Mixes an integer, a float and a decimal in one query: for I16, -2.5 and 3.75 truncate to -2 and
// 3, while F64 keeps the fractions.
TEST(VectorMake, QueryNumbersConvertLikeFieldValues) {
  const std::vector<sql::Number> numbers{sql::Number(std::int64_t{7}), sql::Number(-2.5),
                                         sql::Number(*sql::Decimal::parse("3.75"))};
  auto v = Vector::try_from_value(VectorType::I16, numbers);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->elements() == Vector::Elements(std::vector<std::int16_t>{7, -2, 3}));
  auto f = Vector::try_from_value(VectorType::F64, numbers);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->elements() == Vector::Elements(std::vector<double>{7, -2.5, 3.75}));
  const std::vector<sql::Number> big{sql::Number(std::int64_t{1}), sql::Number(std::int64_t{40000})};
  // One number out of range fails the whole vector, even though the 1 before it converted.
  auto e = Vector::try_from_value(VectorType::I16, big);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "Expected a i16 but cannot convert 40000 into a i16");
}

// Shows where hash and equality part. The hash XORs zero-extended bits, so order, a trailing 0 and
// the width of a small positive integer leave it unchanged, and equality must tell those rows
// apart. For signed zeros it is the reverse: the elements compare equal, but the sign bit changes
// the hash, and eq() stops there.
TEST(SharedVector, HashIgnoresOrderAndTypeWhileEqualityDoesNot) {
  struct Case {
    const char* name;
    Vector a, b;
    bool same_hash, equal;
  };
  Case cases[] = {
      {"same elements", f64({1, 2}), f64({1, 2}), true, true},
      {"permuted", f64({1, 2}), f64({2, 1}), true, false},
      {"types with the same bits", i64({1}), i32({1}), true, false},
      {"NaN is unequal to itself", f64({kNaN}), f64({kNaN}), true, false},
      {"signed zeros", f64({0.0}), f64({-0.0}), false, false},
      {"a prefix", i16({1, 2}), i16({1, 2, 0}), true, false},
      {"empty", f32({}), f32({}), true, true},
  };
  // The rows are taken by non-const reference because hash() consumes the vectors it is called on.
  for (auto& c : cases) {
    const SharedVector a = std::move(c.a).hash(), b = std::move(c.b).hash();
    EXPECT_EQ(a.hash() == b.hash(), c.same_hash) << c.name;
    EXPECT_EQ(Vector::eq(a, b), c.equal) << c.name;
    EXPECT_EQ(a == b, c.equal) << c.name;
  }
  const SharedVector one = f64({1, 2}).hash();
  const SharedVector copy = one;
  // Copying must share the one vector, hence the comparison of addresses and not of contents.
  EXPECT_EQ(copy.shared().get(), one.shared().get());
  EXPECT_EQ(copy.hash(), one.hash());
}

// [1, 2] and [2, 1] have the same hash, so the second lookup is refused by equality alone, as is
// the I64 vector. A NaN vector can be inserted but not found again, because it equals nothing,
// itself included.
TEST(SharedVector, KeysAMapByItsHashAndEquality) {
  std::unordered_set<SharedVector, base::hash::FastHashFn<SharedVector>> set;
  set.insert(f64({1, 2}).hash());
  set.insert(f64({kNaN}).hash());
  EXPECT_TRUE(set.contains(f64({1, 2}).hash()));
  EXPECT_FALSE(set.contains(f64({2, 1}).hash()));
  EXPECT_FALSE(set.contains(i64({1, 2}).hash()));
  EXPECT_FALSE(set.contains(f64({kNaN}).hash()));
}

TEST(SharedVector, DiagnosticTextInTheDistanceError) {
  const SharedVector a = f64({1, 2.5}).hash();
  const SharedVector b = i16({-3}).hash();
  // The hash is spliced in at run time, as its value changes with the process key.
  const std::string ta = "SharedVector(F64([1.0, 2.5], shape=[2], strides=[1], layout=CFcf (0xf), const ndim=1), " +
                         std::to_string(a.hash()) + ")";
  const std::string tb = "SharedVector(I16([-3], shape=[1], strides=[1], layout=CFcf (0xf), const ndim=1), " +
                         std::to_string(b.hash()) + ")";
  EXPECT_EQ(a.to_string(), ta);
  const auto e = err::InvalidVectorDistance(payload(a), payload(b), kNaN);
  EXPECT_EQ(e.message(),
            "Unable to compute distance.The calculated result is not a valid number: NaN. Vectors: " + ta + " - " + tb);
  EXPECT_EQ(e.debug(), "InvalidVectorDistance { left: " + ta + ", right: " + tb + ", dist: NaN }");
}

// Pins the exact bytes. A round trip alone would still pass if writer and reader changed together,
// yet records written earlier would no longer be readable.
TEST(VectorStoredForms, ElementRecordBytes) {
  struct Case {
    Vector v;
    const char* bytes;
  };
  Case cases[] = {
      {f32({1.0f, 2.0f}), "01 01 02 00 00 80 3F 00 00 00 40"},
      {i16({-1, 3}), "01 04 02 01 06"},
      {f64({}), "01 00 00"},
      {i64({std::numeric_limits<std::int64_t>::min()}), "01 02 01 FD FF FF FF FF FF FF FF FF"},
  };
  for (auto& c : cases) {
    auto bytes = rev::to_stored_value(c.v.to_stored());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(rev::fixture::hex(*bytes), c.bytes);
    auto back = rev::from_stored_value<rev::SerializedVector>(*bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(Vector::from_stored(*back).elements() == c.v.elements()) << c.bytes;
  }
}

// Bit for bit, so NaN payloads and signed zeros count.
bool same_bits(const Vector& a, const Vector& b) {
  // Must come first: as<T>() throws when b holds another element type, and memcmp would read past
  // the end of a shorter b.
  if (a.type() != b.type() || a.len() != b.len()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = typename std::remove_cvref_t<decltype(x)>::value_type;
        const auto y = b.as<T>();
        // An empty vector may have a null data pointer, which memcmp must not be given even for
        // zero bytes.
        return x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
      },
      a.elements());
}

// Uses values that a numeric conversion on the way could alter: NaNs with set payloads, negative
// zero, subnormals such as 1e-310 and 1e-40f, and integer limits. Element-wise == would not do
// here, as it rejects equal NaNs and overlooks a lost sign of zero.
TEST(VectorStoredForms, BothFormsGiveBackEveryBit) {
  const double quiet = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});
  const double signalling = std::bit_cast<double>(std::uint64_t{0xFFF4000000000001});
  const float quiet32 = std::bit_cast<float>(std::uint32_t{0xFFC00042});
  const Vector vectors[] = {
      f64({quiet, signalling, -0.0, 0.0, -kInf, 1e-310, 1.5}),
      f32({quiet32, -0.0f, 0.0f, HUGE_VALF, 1e-40f, -2.5f}),
      i64({std::numeric_limits<std::int64_t>::min(), -1, 0, std::numeric_limits<std::int64_t>::max()}),
      i32({std::numeric_limits<std::int32_t>::min(), -1, 0, std::numeric_limits<std::int32_t>::max()}),
      i16({-32768, -32512, -1, 0, 32767}),
      i16({}),
  };
  for (const auto& v : vectors) {
    // The key form is converted in memory only, while the stored form below also passes through
    // its serialized bytes.
    EXPECT_TRUE(same_bits(Vector::from_key(v.to_key()), v)) << static_cast<int>(v.type());
    auto bytes = rev::to_stored_value(v.to_stored());
    ASSERT_TRUE(bytes);
    auto back = rev::from_stored_value<rev::SerializedVector>(*bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_bits(Vector::from_stored(*back), v)) << static_cast<int>(v.type());
  }
}

}  // namespace
}  // namespace engine::idx::vector
