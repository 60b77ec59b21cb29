/*
 * Checks the stored bytes of Node, Timestamp and Live against forms made apart from the writers,
 * by Python programs or as byte tables. Round trips show that reading undoes writing, and altered
 * records show which error a given broken byte yields. The Python programs for nodes share a
 * prelude holding the integer encoder and the same id as kId, so the two ids must change together.
 * The last test brackets the clock between two system readings.
 */
#include "engine/kvs/node/node.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/kvs/clock/clock.h"
#include "engine/kvs/live/live.h"
#include "engine/kvs/tx/test_support.h"

namespace engine::kvs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sixteen distinct bytes, so swapped bytes in a stored id show up.
const base::uuid::Uuid kId = *base::uuid::Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");

// Gives "ok" when the record reads, so one accepted by mistake shows as a text mismatch.
template <class T>
std::string read_error(const Bytes& b) {
  auto r = rev::from_stored_value<T>(b);
  return r ? std::string("ok") : r.error().message();
}

// Python's struct and uuid write the forms independently of the code here.
constexpr const char* kVarint = R"(
import struct, uuid
def v(n):
    if n <= 250: return bytes([n])
    if n < 1 << 16: return b"\xfb" + struct.pack("<H", n)
    if n < 1 << 32: return b"\xfc" + struct.pack("<I", n)
    return b"\xfd" + struct.pack("<Q", n)
ID = uuid.UUID("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0").bytes
)";

TEST(Node, StoredFormMatchesPython) {
  // One row per heartbeat: both flags, at every bound of the integer forms.
  const std::vector<std::uint64_t> beats = {0, 250, 251, 65535, 65536, 4294967295ull, 4294967296ull, 1700000000000ull};
  std::string program = kVarint;
  program += "for hb in [" ;
  for (auto b : beats) program += std::to_string(b) + ",";
  program += "]:\n    for a in (0, 1): print((b\"\\x02\" + ID + b\"\\x01\" + v(hb) + bytes([a])).hex())\n";
  auto want = test::python_lines(program);
  // Guards want[row] below: eight heartbeats with two flags each make 16 rows.
  ASSERT_EQ(want.size(), beats.size() * 2);
  std::size_t row = 0;
  // Nested as in the Python loops, heartbeat outside and flag inside, so that row stays in step:
  // heartbeat 251 with archived true is row 5.
  for (auto hb : beats)
    for (bool archived : {false, true}) {
      Node n{kId, Timestamp{hb}, archived};
      auto got = rev::to_stored_value(n).value();
      EXPECT_EQ(got, want[row]) << hb << " " << archived;
      auto back = rev::from_stored_value<Node>(got);
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(*back, n);
      ++row;
    }
}

TEST(Node, TheByteTablesOfTheRecordForms) {
  // The revision, 16 id bytes, the timestamp's revision, 0xFD with eight little-endian bytes, and
  // the flag: 1 + 16 + 1 + 9 + 1 = 28.
  Bytes node = {0x02, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2,
                0xE1, 0xF0, 0x01, 0xFD, 0x00, 0x68, 0xE5, 0xCF, 0x8B, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(rev::to_stored_value(Node{kId, Timestamp{1700000000000}, false}).value(), node);
  EXPECT_EQ(node.size(), 28u);
  EXPECT_EQ(rev::to_stored_value(Timestamp{1700000000123}).value(),
            (Bytes{0x01, 0xFD, 0x7B, 0x68, 0xE5, 0xCF, 0x8B, 0x01, 0x00, 0x00}));
  // A zero heartbeat takes one byte instead of nine, so 28 - 8 = 20.
  EXPECT_EQ(rev::to_stored_value(Node{kId, Timestamp{0}, false}).value().size(), 20u);
  // A longer form than the shortest still reads.
  Bytes long_revision = node;
  // Swaps the one-byte revision 2 for its three-byte form: 0xFB, then 2 as a little-endian 16-bit
  // number.
  long_revision.erase(long_revision.begin());
  long_revision.insert(long_revision.begin(), {0xFB, 0x02, 0x00});
  auto r = rev::from_stored_value<Node>(long_revision);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->heartbeat.value, 1700000000000u);
}

TEST(Node, RevisionOneReadsArchived) {
  std::string program = kVarint;
  // Revision 1, the text's length (36, so one byte), the text and the timestamp record, with no
  // flag after it.
  program += "t = str(uuid.UUID(bytes=ID)).encode()\nprint((v(1) + v(len(t)) + t + b\"\\x01\" + v(1700000000000)).hex())\n";
  auto stored = test::python_bytes(program);
  ASSERT_FALSE(stored.empty());
  auto n = rev::from_stored_value<Node>(stored);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(n->id, kId);
  EXPECT_EQ(n->heartbeat.value, 1700000000000u);
  EXPECT_TRUE(n->archived);
  // Written again, it takes the current form.
  EXPECT_EQ(rev::to_stored_value(*n).value()[0], 0x02);
}

TEST(Node, RefusedRecords) {
  const std::string deser = "Versioned error: A deserialization error occured: ";
  Bytes node = rev::to_stored_value(Node{kId, Timestamp{5}, false}).value();
  // Gives a copy with one byte changed. The offsets below rely on heartbeat 5 taking one byte: 0
  // is the revision, 1 to 16 the id, 17 the timestamp's revision, 18 the heartbeat, 19 the flag.
  auto with = [&](std::size_t at, std::uint8_t b) {
    Bytes c = node;
    c[at] = b;
    return c;
  };
  Bytes truncated(node.begin(), node.end() - 1);
  // The length and the timestamp are well formed, so the failure comes from parsing `abc` as a
  // UUID.
  Bytes bad_name = {0x01, 0x03, 'a', 'b', 'c', 0x01, 0x05};
  struct Case {
    const char* name;
    Bytes bytes;
    std::string want;
  };
  // In the row past 16 bits, 0xFC introduces a 32-bit number, here 65536, one more than 16 bits
  // hold.
  const std::vector<Case> cases = {
      {"revision 3", with(0, 0x03), deser + "Invalid revision `3` for type `Node`"},
      {"revision 0", with(0, 0x00), deser + "Invalid revision `0` for type `Node`"},
      {"timestamp revision 2", with(17, 0x02), deser + "Invalid revision `2` for type `Timestamp`"},
      {"flag 2", with(19, 0x02), "Versioned error: Tried to deserialize a boolean value with an invalid byte value."},
      {"no flag", truncated, "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"marker 255", with(0, 0xFF), "Versioned error: Encountered invalid integer encoding."},
      {"revision past 16 bits", Bytes{0xFC, 0x00, 0x00, 0x01, 0x00},
       "Versioned error: Encountered integer which doesn't fit the target integer type during deserialization."},
      {"revision 1 id not a UUID", bad_name, deser + "Invalid node id `abc`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<Node>(c.bytes), c.want) << c.name;
  EXPECT_EQ(read_error<Timestamp>(Bytes{0x02, 0x05}), deser + "Invalid revision `2` for type `Timestamp`");
}

TEST(Node, IdTextIsHyphenatedLowerCase) {
  // Python gets the digits in upper case without hyphens, so the expected text is its own
  // formatting and not an echo of the input.
  auto text = test::python_bytes("import uuid; print(str(uuid.UUID(\"0F1E2D3C4B5A69788796A5B4C3D2E1F0\")).encode().hex())");
  EXPECT_EQ(kId.to_string(), std::string(text.begin(), text.end()));
  EXPECT_EQ(kId.to_string(), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
}

TEST(Live, StoredFormAndRevision) {
  Live l{"n", "db", "person"};
  auto got = rev::to_stored_value(l).value();
  EXPECT_EQ(got, (Bytes{0x01, 0x01, 'n', 0x02, 'd', 'b', 0x06, 'p', 'e', 'r', 's', 'o', 'n'}));
  auto back = rev::from_stored_value<Live>(got);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, l);
  got[0] = 0x02;
  EXPECT_EQ(read_error<Live>(got), "Versioned error: A deserialization error occured: Invalid revision `2` for type `Live`");
}

TEST(Clock, NowIsTheSystemTimeInMilliseconds) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto now = Clock::now();
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
  // All three readings can fall in the same millisecond, so both bounds allow equality.
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  EXPECT_LE(now, static_cast<std::uint64_t>(after));
  EXPECT_GT(now, 1700000000000u);  // after November 2023
}

}  // namespace
}  // namespace engine::kvs
