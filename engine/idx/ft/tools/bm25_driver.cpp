// Answers tools/fts/bm25_oracle.py: one line per row on stdin,
//   k1 b total count n tf dl
// with k1 and b as the hex bits of 32-bit floats and the rest in decimal
// (total up to 128 bits); one line per row on stdout, the hex bits of the
// score and of the average document length.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/idx/ft/bm25.h"

namespace {

float from_bits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
unsigned __int128 parse_u128(const std::string& s) {
  unsigned __int128 v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::uint32_t k1 = 0, b = 0;
    std::string total;
    std::uint64_t count = 0, n = 0, tf = 0, dl = 0;
    in >> std::hex >> k1 >> b >> std::dec >> total >> count >> n >> tf >> dl;
    if (!in) {
      std::cerr << "bad row: " << line << "\n";
      return 2;
    }
    const auto p = engine::idx::ft::Bm25::make(from_bits(k1), from_bits(b), parse_u128(total), count);
    std::printf("%08x %08x\n", bits(p.score(n, tf, dl)), bits(p.average_doc_length));
  }
  return 0;
}
