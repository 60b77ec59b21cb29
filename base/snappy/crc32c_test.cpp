#include "base/snappy/crc32c.h"

#include <gtest/gtest.h>

#include <string>

namespace base::snappy {
namespace {

TEST(Crc32c, CheckValueAndContinuation) {
  EXPECT_EQ(crc32c(""), 0u);
  EXPECT_EQ(crc32c("123456789"), 0xe3069283u);
  EXPECT_EQ(crc32c(std::string(32, '\0')), 0x8a9136aau);
  // Continuing across every split point must match the one-piece checksum,
  // including splits inside the 8-byte stride.
  std::string data;
  for (int i = 0; i < 37; ++i) data.push_back(static_cast<char>(i * 37 + 11));
  uint32_t whole = crc32c(data);
  for (size_t cut = 0; cut <= data.size(); ++cut)
    EXPECT_EQ(crc32c(data.substr(cut), crc32c(data.substr(0, cut))), whole) << cut;
}

TEST(Crc32c, MaskRoundTrips) {
  for (uint32_t c : {0u, 1u, 0xe3069283u, 0xffffffffu, 0xa282ead8u})
    EXPECT_EQ(unmask_crc(mask_crc(c)), c);
  EXPECT_EQ(mask_crc(0xe3069283u), 0xc78ab0e5u);
}

}  // namespace
}  // namespace base::snappy
