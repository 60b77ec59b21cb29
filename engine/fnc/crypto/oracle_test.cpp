// Replays the tables of tools/crypto/oracle.py: digests from Python's hashlib
// and b3sum, Base64 from Python's base64, ChaCha blocks from
// python3-cryptography.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/fnc/crypto/chacha.h"
#include "engine/fnc/crypto/encoding.h"
#include "engine/fnc/dispatch.h"
#include "engine/fnc/oracle_test_env.h"

namespace engine::fnc {
namespace {

using fixture::fields;

// Two digits make one byte, so 4a6b gives 0x4a and 0x6b; an odd last digit is ignored.
std::vector<std::uint8_t> unhex(const std::string& h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<std::vector<std::string>> table(const char* name) {
  // The root defaults to the working directory. A table that is missing or empty fails the test,
  // which would otherwise pass without a single case.
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") + "/engine/fnc/crypto/testdata/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) rows.push_back(fields(line));
  EXPECT_FALSE(rows.empty()) << path;
  return rows;
}

// Each row holds a function's name, its input in hex and the tagged result.
TEST(CryptoOracle, DigestsAndBase64AgreeWithPython) {
  int lineno = 0;
  for (const auto& f : table("digest_cases.txt")) {
    ++lineno;
    ASSERT_EQ(f.size(), 3u) << lineno;
    const auto bytes = unhex(f[1]);
    std::vector<sql::Value> args;
    // Only the encoder takes bytes; the others get their input as text.
    if (f[0] == "encoding::base64::encode") args.emplace_back(sql::Bytes{bytes});
    else args.emplace_back(sql::Strand(bytes.begin(), bytes.end()));
    Call c{.name = f[0]};
    auto r = dispatch_builtin(c, std::move(args));
    std::string got;
    // The tags keep text, bytes and errors apart, so a result with the right characters but the
    // wrong type still fails.
    if (!r) got = "error:" + r.error().message();
    else if (r->is_strand()) got = "s:" + r->as_strand();
    else if (const auto* b = r->get_if<sql::Bytes>()) got = "b:" + crypto::hex(b->data);
    else got = r->to_string();
    EXPECT_EQ(got, f[2]) << "digest_cases.txt:" << lineno << ": " << f[0] << " " << f[1];
  }
}

// Each row holds key, counter, stream and expected block. These run 20 rounds where the generator
// uses 12, so they check the block function and not the ChaCha class.
TEST(CryptoOracle, ChaChaBlocksAgreeWithPython) {
  for (const auto& f : table("chacha_cases.txt")) {
    ASSERT_EQ(f.size(), 4u);
    const auto k = unhex(f[0]);
    std::array<std::uint32_t, 8> key{};
    for (int i = 0; i < 8; ++i)
      key[i] = k[4 * i] | k[4 * i + 1] << 8 | k[4 * i + 2] << 16 | std::uint32_t(k[4 * i + 3]) << 24;
    const auto words = crypto::chacha_block(key, std::stoull(f[1]), std::stoull(f[2]), 20);
    std::vector<std::uint8_t> block;
    // Words are written low byte first, matching how the key is read above.
    for (std::uint32_t w : words)
      for (int b = 0; b < 4; ++b) block.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    EXPECT_EQ(crypto::hex(block), f[3]) << f[0];
  }
}

}  // namespace
}  // namespace engine::fnc
