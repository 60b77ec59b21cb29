#pragma once
// Stored forms as hex text for the codec tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rev/stored.h"

namespace engine::rev::fixture {

using Bytes8 = std::vector<std::uint8_t>;

// Hex digit pairs; anything else between them is ignored.
inline Bytes8 unhex(std::string_view s) {
  Bytes8 out;
  int hi = -1;
  for (char c : s) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (hi < 0) hi = v;
    else out.push_back(static_cast<std::uint8_t>(hi * 16 + v)), hi = -1;
  }
  return out;
}
inline std::string hex(const Bytes8& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (auto c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// The stored form of a value shallow enough for every writer.
template <class T>
Bytes8 stored(const T& v) {
  auto r = to_stored_value(v);
  if (!r) ADD_FAILURE() << r.error().message();
  return r ? std::move(*r) : Bytes8{};
}

// The bytes read as a T and written again, or the reader's error.
template <class T>
std::string read_hex(std::string_view bytes) {
  auto r = from_stored_value<T>(unhex(bytes));
  return r ? hex(stored(*r)) : r.error().message();
}

}  // namespace engine::rev::fixture
