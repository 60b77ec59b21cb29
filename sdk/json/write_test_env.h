#pragma once
// Helpers shared by the JSON writer tests.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/statement/statement.h"
#include "engine/syn/query.h"
#include "sdk/json/write.h"

namespace sdk::json::test {

// The text form, checked against the text of the tree form.
template <class T>
std::string both(const T& v) {
  std::string out;
  auto w = json_write(out, v);
  EXPECT_TRUE(w) << w.error().message();
  auto j = json_value(v);
  EXPECT_TRUE(j) << j.error().message();
  if (j) {
    EXPECT_EQ(to_text(*j), out);
  }
  return out;
}

// Both forms of the first statement of `query`.
inline std::string statement_json(const std::string& query) {
  auto q = engine::syn::parse(query);
  if (!q) return "does not parse: " + q.error().message();
  if (q->statements.empty()) return "no statement";
  return both(q->statements.front());
}

}  // namespace sdk::json::test
