/*
 * Checks the id generator against bytes built independently of its own encoder, then through a
 * transactor on a temporary RocksDB store. A small Python script yields three states: freed ids
 * without run containers, the same ids with them, and no freed set. The tests load these, corrupt
 * copies of them, and compare what is written back byte for byte.
 */
#include "engine/kvs/id_generator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/key/change.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tr.h"
#include "engine/kvs/tx/test_support.h"

namespace engine::kvs {
namespace {

using rocksdb::test::b;
using Bytes = std::vector<std::uint8_t>;

// The Roaring portable form written by hand from the published format, for
// the free ids {5, 9}: each line is a whole stored generator state (next 12).
constexpr const char* kStates = R"(
import struct
ids = [5, 9]
array = b"".join(struct.pack("<H", i) for i in ids)
keycard = struct.pack("<HH", 0, len(ids) - 1)
norun = struct.pack("<II", 12346, 1) + keycard + struct.pack("<I", 16) + array
run = struct.pack("<I", 12347 | (1 - 1) << 16) + b"\x00" + keycard + array
for bitmap in (norun, run):
    print((b"\x01" + struct.pack("<Q", len(bitmap)) + bitmap + struct.pack("<I", 12)).hex())
print((b"\x00" + struct.pack("<I", 12)).hex())
)";

TEST(U32IdGenerator, FirstNamespaceIdIsStoredUnderItsKey) {
  rocksdb::test::TempDir dir;
  auto ds = *rocksdb::RocksdbDatastore::open(dir / "db");
  Transactor t(ds.transaction(true, false));
  EXPECT_EQ(key::root::ni::encode(), b("/!ni"));
  EXPECT_EQ(*t.next_namespace_id(), 0u);
  // Id 0 was taken, so the stored counter is already 1, and the same transaction reads it back
  // before any commit.
  EXPECT_EQ(**t.get(key::root::ni::encode()), (Val{0x00, 0x01, 0x00, 0x00, 0x00}));
}

TEST(U32IdGenerator, FreedIdsGoFirstSmallestFirstFromEitherCookie) {
  auto states = test::python_lines(kStates);
  ASSERT_EQ(states.size(), 3u);
  // Only the first two states carry a bitmap; the third is what both must become once 5 and 9 are
  // taken.
  for (std::size_t form = 0; form < 2; ++form) {
    auto g = U32IdGenerator::make(b("k"), states[form]);
    ASSERT_TRUE(g) << g.error().message();
    EXPECT_FALSE(g->encode_if_updated());  // nothing taken yet: nothing to write
    EXPECT_EQ(*g->get_next_id(), 5u);
    EXPECT_EQ(*g->get_next_id(), 9u);
    auto after = g->encode_if_updated();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->first, b("k"));
    EXPECT_EQ(after->second, states[2]) << "the emptied set is dropped";
    // With the freed ids used up, the counter takes over at its stored value.
    EXPECT_EQ(*g->get_next_id(), 12u);
  }
  // The no-run form is also the one written.
  EXPECT_EQ(U32IdGenerator::encode(12, std::set<std::uint32_t>{5, 9}), states[0]);
}

TEST(U32IdGenerator, MalformedStatesAreBincodeErrors) {
  auto states = test::python_lines(kStates);
  ASSERT_EQ(states.size(), 3u);
  Bytes bad_cookie = states[0];
  // The cookie starts at byte 9, after the tag and the eight length bytes; changing its low byte
  // from 0x3A to 0x39 turns 12346 into 12345.
  bad_cookie[9] = 0x39;  // 12345
  Bytes too_many = states[0];
  // 65537 containers without run containers.
  too_many[13] = 0x01;
  // Bytes 13 to 16 hold the container count, so 01 00 01 00 reads as 65537, one above the limit.
  too_many[14] = 0x00;
  too_many[15] = 0x01;
  too_many[16] = 0x00;
  struct Case {
    const char* name;
    Bytes stored;
    std::string want;
  };
  // Each entry stops at a different check. In the last, the length says 255 while only 4 bytes
  // follow it, so it fails before the bitmap is looked at.
  const std::vector<Case> cases = {
      {"unknown cookie", bad_cookie, "Bincode error: unknown cookie value"},
      {"too many containers", too_many, "Bincode error: size is greater than supported"},
      {"option byte 2", Bytes{0x02, 0, 0, 0, 0}, "Bincode error: invalid value for option: 2"},
      {"empty", Bytes{}, "Bincode error: unexpected end of input"},
      {"short next id", Bytes{0x00, 0x01, 0x00}, "Bincode error: unexpected end of input"},
      {"length past the end", Bytes{0x01, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Bincode error: unexpected end of input"},
  };
  for (const auto& c : cases) {
    auto g = U32IdGenerator::make(b("k"), c.stored);
    ASSERT_FALSE(g) << c.name;
    EXPECT_TRUE(g.error().is(err::Kind::Bincode)) << c.name;
    EXPECT_EQ(g.error().message(), c.want) << c.name;
  }
}

TEST(U32IdGenerator, TheCounterNeverWraps) {
  // One freed id and one new id remain: 7 comes from the set, then 4294967294 moves the counter to
  // its final value.
  auto g = U32IdGenerator::make(b("k"), U32IdGenerator::encode(4294967294u, std::set<std::uint32_t>{7}));
  ASSERT_TRUE(g);
  EXPECT_EQ(*g->get_next_id(), 7u);
  EXPECT_EQ(*g->get_next_id(), 4294967294u);
  // Asked twice, to show that a failure leaves the generator failing the same way.
  for (int i = 0; i < 2; ++i) {
    auto past = g->get_next_id();
    ASSERT_FALSE(past);
    EXPECT_TRUE(past.error().is(err::Kind::Unreachable));
    EXPECT_TRUE(past.error().message().ends_with("The 32-bit id generator has no ids left")) << past.error().message();
  }
  // The two successful calls still count as a change, and the counter stands at its maximum
  // instead of wrapping to 0.
  EXPECT_EQ(g->encode_if_updated()->second, U32IdGenerator::encode(4294967295u, std::nullopt));

  // Through the transactor, the failed allocation writes nothing.
  rocksdb::test::TempDir dir;
  auto ds = *rocksdb::RocksdbDatastore::open(dir / "db");
  Transactor t(ds.transaction(true, false));
  const Val full = U32IdGenerator::encode(4294967295u, std::nullopt);
  ASSERT_TRUE(t.replace(key::root::ni::encode(), full));
  EXPECT_FALSE(t.next_namespace_id());
  EXPECT_EQ(**t.get(key::root::ni::encode()), full);
}

}  // namespace
}  // namespace engine::kvs
