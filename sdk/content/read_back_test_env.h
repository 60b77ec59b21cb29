#pragma once
// The read-back check of the generated statement tests: a query written
// under both switches reads back equal, or the failure shows what was
// written and what came back.
#include <gtest/gtest.h>

#include <string>

#include "base/describe_debug.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/statement_ops.h"
#include "sdk/content/value.h"

namespace sdk::content {

inline void expect_query_reads_back(const engine::sql::Query& q) {
  for (const bool human : {false, true}) {
    auto w = write(q, human);
    ASSERT_TRUE(w);
    const std::string node = render(*w);
    auto back = read<engine::sql::Query>(std::move(*w), Settings{human, false});
    ASSERT_TRUE(back) << base::debug_text(q) << "\nnode: " << node << "\n" << back.error().message();
    EXPECT_EQ(base::debug_text(*back), base::debug_text(q));
    EXPECT_TRUE(engine::sql::ops::eq(*back, q)) << base::debug_text(q);
  }
}

}  // namespace sdk::content
