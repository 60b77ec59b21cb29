#include "engine/sql/memory.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/sql/value.h"
#include "engine/syn/expr.h"

namespace engine::sql::memory {
namespace {

Value parsed(const std::string& text) {
  auto v = syn::value(text);
  EXPECT_TRUE(v) << text.substr(0, 80) << ": " << (v ? "" : v.error().message());
  return v ? std::move(*v) : Value();
}

std::string repeated(int n, const std::string& item) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? ", " : "") + item;
  return out + "]";
}

std::string nested(int depth) { return std::string(depth, '[') + "'leaf text of some length'" + std::string(depth, ']'); }

// An array counts its own slot and unused room, then each element exactly
// once: trees wider or deeper than the walk's stack-held list must sum the
// same as their parts.
TEST(ApproxSize, ArrayIsItsSlotRoomAndElements) {
  const std::string record = "{ title: 'a title', tags: ['x', 'y'], n: 7, body: { text: 'some body text here' } }";
  const std::string cases[] = {
      "[]",
      repeated(3, "1"),
      repeated(31, "'thirty-one texts, each past the inline size'"),
      repeated(40, record),
      repeated(300, "'many small texts'"),
      repeated(5, repeated(50, record)),
      nested(100),
  };
  for (const std::string& text : cases) {
    const Value v = parsed(text);
    ASSERT_TRUE(v.is_array()) << text.substr(0, 80);
    const Array& a = v.as_array();
    std::uint64_t want = sizeof(Value) + (a.capacity() - a.size()) * sizeof(Value);
    for (const Value& e : a) want += approx_size(e);
    EXPECT_EQ(approx_size(v), want) << text.substr(0, 80);
  }
}

// An object's fields: what a one-field object adds over an empty one,
// summed over its fields.
TEST(ApproxSize, ObjectIsItsFields) {
  std::string text = "{ ";
  for (int i = 0; i < 60; ++i) text += (i ? ", f" : "f") + std::to_string(i) + ": " + repeated(i % 4, "'v'");
  text += " }";
  const Value v = parsed(text);
  ASSERT_TRUE(v.is_object());
  const std::uint64_t empty = approx_size(parsed("{}"));
  std::uint64_t want = empty;
  for (const auto& [k, e] : v.as_object()) {
    Object one;
    one.emplace(k, e);
    want += approx_size(Value(std::move(one))) - empty;
  }
  EXPECT_EQ(approx_size(v), want);
}

}  // namespace
}  // namespace engine::sql::memory
