/*
 * Checks reads from a JSON tree into engine values at three edges: NUL bytes in text, extreme
 * nesting and the table check on record ids.
 */
#include "sdk/json/read.h"

#include <gtest/gtest.h>

#include "engine/sql/value.h"
#include "sdk/json/parse.h"

namespace sdk::json {
namespace {

namespace sql = engine::sql;

TEST(JsonRead, PlainTextKeepsNulWhereIdentifiersRefuseIt) {
  auto t = read<sql::Thing>(*parse(R"({"tb":"a\u0000b","id":{"String":"x\u0000"}})"));
  ASSERT_TRUE(t);
  // The explicit length keeps the NUL, where a bare literal would end at it.
  EXPECT_EQ(t->tb, std::string("a\0b", 3));
  EXPECT_EQ(std::get<std::string>(t->id.v), std::string("x\0", 2));
  auto v = read<sql::Value>(*parse(R"({"Table":"a\u0000b"})"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "contained NUL byte");
}

// A tree built by hand may nest past what the text reader allows; the read
// still ends, without running out of stack.
TEST(JsonRead, DeepTreeReadsWithoutExhaustingTheStack) {
  Json j = Json("Null");
  // Each turn adds an object and an array, so the finished tree is 400000 levels deep.
  for (int i = 0; i < 200000; ++i) {
    Array a;
    a.push_back(std::move(j));
    Object inner;
    inner.set("Array", Json(std::move(a)));
    j = Json(std::move(inner));
  }
  auto v = read<sql::Value>(j);
  // Either a value or the nesting message passes; what matters is that the call returns.
  if (!v) {
    EXPECT_EQ(v.error().message, "nesting exceeds 1024 levels");
  }
}

TEST(JsonRead, RecordIdGuardNamesTheTable) {
  // The array form gives the fields in order, the table first and then the id.
  auto r = read_record_id(*parse(R"(["notes",{"Number":1}])"), "snippets");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "expected a single record id of table `snippets`");
  auto ok = read_record_id(*parse(R"({"tb":"snippets","id":{"String":"abc"}})"), "snippets");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->to_string(), "snippets:abc");
}

}  // namespace
}  // namespace sdk::json
