#include "base/blake3/blake3.h"

#include <gtest/gtest.h>

namespace base::blake3 {
namespace {

// Lengths beyond one block and one chunk are covered against b3sum by the
// oracle test; these pin the output form.
TEST(Blake3, HexDigests) {
  EXPECT_EQ(hash_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(hash_hex("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
  EXPECT_EQ(hash("abc")[0], 0x64);
  EXPECT_EQ(hash("abc")[31], 0x85);
}

}  // namespace
}  // namespace base::blake3
