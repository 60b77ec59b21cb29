#include "base/uuid/uuid.h"

#include <gtest/gtest.h>

#include "base/describe_debug.h"

namespace base::uuid {
namespace {

// Parsing, formatting and generated versions are checked against Python's
// uuid module by the oracle test.

TEST(Uuid, FixedValues) {
  Bytes16 ab;
  ab.fill(0xAB);
  EXPECT_EQ(Uuid(ab).to_string(), "abababab-abab-abab-abab-abababababab");
  EXPECT_EQ(Uuid::nil().to_string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Uuid::max().to_string(), "ffffffff-ffff-ffff-ffff-ffffffffffff");
  EXPECT_TRUE(Uuid::nil().is_nil());
  EXPECT_TRUE(Uuid::max().is_max());
  EXPECT_EQ(Uuid::nil().version(), 0);
  EXPECT_EQ(base::debug_text(Uuid(ab)), "abababab-abab-abab-abab-abababababab");
  EXPECT_LT(Uuid::nil(), Uuid(ab));
  EXPECT_LT(Uuid(ab), Uuid::max());
}

TEST(Uuid, TimeOrderedVersion7) {
  auto a = Uuid::new_v7(), b = Uuid::new_v7();
  EXPECT_LT(a, b);
  EXPECT_EQ(a.version(), 7);
  EXPECT_EQ(a.variant(), Variant::Rfc4122);
  auto at = Uuid::new_v7_at(0x0123456789AB);
  EXPECT_EQ(at.to_string().substr(0, 13), "01234567-89ab");
  EXPECT_EQ(Uuid::new_v4().version(), 4);
}

TEST(Ulid, KnownTextAndParts) {
  auto u = Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAV");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->timestamp_ms(), 1469922850259u);
  EXPECT_EQ(Ulid::parse("01arz3ndektsv4rrffq69g5fav"), u);
  EXPECT_EQ(u->to_string(), "01ARZ3NDEKTSV4RRFFQ69G5FAV");

  auto p = Ulid::from_parts(0xFFFF'0000'0000'0001ull, ~static_cast<unsigned __int128>(0));
  EXPECT_EQ(p.timestamp_ms(), 1u);  // only the low 48 bits
  EXPECT_EQ(p.random_bits(), (static_cast<unsigned __int128>(1) << 80) - 1);
  EXPECT_EQ(Ulid::parse(p.to_string()), p);

  EXPECT_EQ(Ulid::generate_at(-5).to_string().substr(0, 10), "0000000000");
  EXPECT_EQ(Ulid::generate_at(1469922850259).to_string().substr(0, 10), "01ARZ3NDEK");
}

TEST(Ulid, TextChecks) {
  EXPECT_TRUE(Ulid::is_valid_text("Z1ARZ3NDEKTSV4RRFFQ69G5FAV"));  // looser than parse
  EXPECT_FALSE(Ulid::parse("Z1ARZ3NDEKTSV4RRFFQ69G5FAV"));
  EXPECT_FALSE(Ulid::is_valid_text("01ARZ3NDEKTSV4RRFFQ69G5FA"));
  EXPECT_FALSE(Ulid::is_valid_text("01ARZ3NDEKTSV4RRFFQ69G5FAVV"));
  EXPECT_FALSE(Ulid::is_valid_text("01ARZ3NDEKTSV4RRFFQ69G5FAO"));
  EXPECT_FALSE(Ulid::is_valid_text("01ARZ3NDEKTSV4RRFFQ69G5FAi"));
}

}  // namespace
}  // namespace base::uuid
