#pragma once
// Values and paths from MarqueeQL text for the structural-operation tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/sql/fmt.h"
#include "engine/sql/value_ops.h"
#include "engine/syn/expr.h"

namespace engine::sql::value_ops::testing {

inline Value V(std::string_view text) {
  auto v = syn::value(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().message());
  return v ? std::move(*v) : Value();
}

// A path in query-language form; one that starts with "[" is read after a
// placeholder field that is then dropped. "" is the empty path.
inline Idiom P(std::string_view text) {
  if (text.empty()) return Idiom();
  const bool bracket = text.front() == '[';
  const std::string full = bracket ? "x" + std::string(text) : std::string(text);
  auto i = syn::idiom(full);
  EXPECT_TRUE(i) << text << ": " << (i ? "" : i.error().message());
  if (!i) return Idiom();
  if (bracket) i->parts.erase(i->parts.begin());
  return std::move(*i);
}

inline std::string T(const Value& v) { return v.to_string(); }

inline std::string T(const std::vector<Idiom>& paths) {
  std::string out;
  for (const Idiom& p : paths) {
    if (!out.empty()) out += ", ";
    out += sql::to_string(p);
  }
  return out;
}

}  // namespace engine::sql::value_ops::testing
