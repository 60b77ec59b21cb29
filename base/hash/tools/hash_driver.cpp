// Reads lines "k0 k1 hex" (keys in decimal, message in hex, "-" for empty)
// and prints SipHash-1-3 of the message as an unsigned decimal number.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/hash/hash.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::uint64_t k0, k1;
    std::string hex;
    in >> k0 >> k1 >> hex;
    std::vector<std::uint8_t> msg;
    if (hex != "-")
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        msg.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    base::hash::SipHasher13 h(k0, k1);
    h.bytes(msg);
    std::cout << h.finish() << '\n';
  }
}
