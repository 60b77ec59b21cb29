#pragma once
// Message building without a formatting library: pieces are appended in
// order; integers in decimal, characters as themselves.
#include <concepts>
#include <string>
#include <string_view>

namespace engine::syn {

namespace text_detail {
inline void put(std::string& out, std::string_view s) { out += s; }
inline void put(std::string& out, char c) { out += c; }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void put(std::string& out, T v) { out += std::to_string(v); }
}  // namespace text_detail

template <class... A>
std::string cat(const A&... a) {
  std::string out;
  (text_detail::put(out, a), ...);
  return out;
}

}  // namespace engine::syn
