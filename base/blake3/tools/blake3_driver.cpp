// Test driver for the oracle script: reads records from stdin (u32
// little-endian length, then that many bytes) and prints the hexadecimal
// digest of each on its own line.
#include <cstdio>
#include <string>

#include "base/blake3/blake3.h"

int main() {
  std::string head(4, '\0'), payload;
  while (std::fread(head.data(), 1, 4, stdin) == 4) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(head[i]);
    payload.resize(n);
    if (std::fread(payload.data(), 1, n, stdin) != n) return 2;
    std::printf("%s\n", base::blake3::hash_hex(payload).c_str());
  }
  return 0;
}
