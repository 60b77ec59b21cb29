#include "sdk/json/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sdk::json {
namespace {

TEST(JsonTree, TextIsCompactAndKeepsInsertionOrder) {
  Object o;
  o.set("title", "t");
  o.set("content", Array{Json(1), Json(-2), Json(2.5), Json(nullptr), Json(true)});
  o.set("title", "u");  // replaced in place
  EXPECT_EQ(to_text(Json(std::move(o))), R"({"title":"u","content":[1,-2,2.5,null,true]})");
  EXPECT_EQ(to_text(Json(Array{})), "[]");
  EXPECT_EQ(to_text(Json(Object{})), "{}");
  EXPECT_EQ(to_text(Json(std::nan(""))), "null");
  EXPECT_EQ(to_text(Json("\"\\\b\f\n\r\t\x01\x1f/\x7f\xc3\xa9")), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f/\x7f\xc3\xa9\"");
}

TEST(JsonTree, EveryByteThatNeedsAnEscapeIsFoundWhereverItStands) {
  // Each kind of byte at each place of a text, among plain and high bytes,
  // against a plain escape of every byte in turn, in a buffer sized first
  // and in one with room to spare.
  auto escaped = [](std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') out += {'\\', ch};
      else if (c == '\b') out += "\\b";
      else if (c == '\f') out += "\\f";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c < 0x20) out += std::string("\\u00") + kHex[c >> 4] + kHex[c & 15];
      else out += ch;
    }
    return out + "\"";
  };
  for (const std::string_view fill : {"abcdefgh", "\xc3\xa9\x7f\xff\x80 !#", "\x21\x5b\x5d\x1f\x20\x22\x5c\xa2"})
    for (const char special : {'\0', '\x01', '\x1f', '"', '\\', '\n', ' ', '\x7f', '\x80', '\xdc'})
      for (const std::size_t size : {21u, 47u})
        for (std::size_t at = 0; at < size; ++at) {
          std::string text;
          while (text.size() < size) text += fill;
          text.resize(size);
          text[at] = special;
          EXPECT_EQ(to_text(Json(text)), escaped(text)) << "at " << at;
          // With room for the longest form, and after earlier text.
          std::string roomy = "x";
          roomy.reserve(1 + size * 6 + 2);
          append_string(roomy, text);
          EXPECT_EQ(roomy, "x" + escaped(text)) << "at " << at;
        }
}

TEST(JsonTree, DeepTreesAreCopiedComparedWrittenAndFreedWithoutRecursion) {
  Json root;
  for (int i = 0; i < 100000; ++i) {
    Array a;  // not a braced list: that would copy the tree each time
    a.push_back(std::move(root));
    root = Json(std::move(a));
  }
  Json copy = root;
  EXPECT_TRUE(copy == root);
  const std::string text = to_text(root);
  EXPECT_EQ(text.size(), 100000 * 2 + 4);
}

}  // namespace
}  // namespace sdk::json
