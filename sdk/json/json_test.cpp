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
