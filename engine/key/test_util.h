/*
 * Turns hex text into key bytes and key bytes back into hex text, so that tests can compare keys
 * as readable strings.
 */
#pragma once
// Hex helpers of the key tests.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/key/writer.h"

namespace engine::key::test {

// "2f 2a 6e 00" (blanks and commas ignored) as bytes.
inline Key hex(std::string_view s) {
  Key k;
  // The pending high digit, or -1 when none is held; a last digit without a partner adds no byte.
  int hi = -1;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (hi < 0) {
      hi = v;
    } else {
      k.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return k;
}

inline std::string show(const Key& k) {
  std::string s;
  // A blank, two digits and the closing zero.
  char b[4];
  for (auto c : k) {
    std::snprintf(b, sizeof b, s.empty() ? "%02x" : " %02x", c);
    s += b;
  }
  return s;
}

template <class R>
std::string show(const R& r) {
  if (!r) return "error: " + r.error().message();
  return show(*r);
}

}  // namespace engine::key::test
