/*
 * Checks that read_key_uuid takes sixteen bytes in order, leaves the reader just behind them and
 * fails on shorter input. The expected texts come from Python's uuid module, so the first test
 * needs python3 at /usr/bin.
 */
#include "engine/key/key_uuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "engine/key/change.h"

namespace engine::key {
namespace {

// Python's uuid module names the bytes: each line is a UUID's sixteen bytes
// in hex, then its text.
TEST(KeyUuid, ReadsTheBytesPythonGives) {
  // The fixed seed repeats the same random UUIDs, and the all-zero and all-one ones cover both
  // ends of the range.
  const char* cmd =
      "/usr/bin/python3 -c \"import uuid,random\n"
      "random.seed(7)\n"
      "us=[uuid.UUID(int=0),uuid.UUID(int=(1<<128)-1)]+[uuid.UUID(int=random.getrandbits(128)) for _ in range(50)]\n"
      "for u in us: print(u.bytes.hex(), u)\"";
  FILE* f = popen(cmd, "r");
  ASSERT_NE(f, nullptr) << "python3 is needed for this test";
  std::vector<std::pair<std::string, std::string>> rows;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) {
    std::istringstream line(buf);
    std::string bytes, text;
    line >> bytes >> text;
    rows.emplace_back(bytes, text);
  }
  // popen succeeds once a shell starts, even if python3 is missing, so only the exit status shows
  // that the command ran.
  ASSERT_EQ(pclose(f), 0) << "python3 is needed for this test";
  ASSERT_EQ(rows.size(), 52u);
  for (const auto& [bytes, text] : rows) {
    Key k;
    // Two hex digits make one key byte, so i steps by two.
    for (std::size_t i = 0; i < bytes.size(); i += 2) k.push_back(std::stoi(bytes.substr(i, 2), nullptr, 16));
    KeyReader r(k);
    auto u = read_key_uuid(r);
    ASSERT_TRUE(u) << bytes;
    EXPECT_EQ(u->to_string(), text);
    EXPECT_TRUE(r.empty());
  }
}

// A live-query key of a node holds both UUIDs; they read back in turn.
TEST(KeyUuid, BothUuidsOfANodeLiveQueryKey) {
  const auto node = *Uuid::parse("0191b4c2-7a00-7000-8000-000000000001");
  const auto lq = *Uuid::parse("ffffffff-0000-4000-8000-00000000abcd");
  const Key k = node::lq::encode(node, lq);
  KeyReader r(k);
  ASSERT_TRUE(r.raw(2));  // / $
  EXPECT_EQ(read_key_uuid(r)->to_string(), node.to_string());
  ASSERT_TRUE(r.raw(3));  // ! l q
  EXPECT_EQ(read_key_uuid(r)->to_string(), lq.to_string());
  EXPECT_TRUE(r.empty());
}

TEST(KeyUuid, ShortInputFailsAndIsConsumed) {
  // One byte short of a UUID.
  const Key k(15, 0xAB);
  KeyReader r(k);
  auto u = read_key_uuid(r);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().message(), "Key decoding error: failed to fill whole buffer");
  EXPECT_TRUE(r.empty());
}

}  // namespace
}  // namespace engine::key
