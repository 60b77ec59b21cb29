#include <gtest/gtest.h>

#include "engine/sql/described_gen_test_env.h"
#include "sdk/content/read_back_test_env.h"

// Apart from the other read-back tests: generating from the descriptions
// instantiates the generator for the whole statement tree, and in one unit
// with them it passed 1.5 GB.
namespace sdk::content {
namespace {

namespace sql = engine::sql;

// The definitions, removals, alterations, ACCESS, LIVE, INFO and KILL,
// built from their descriptions with every field, variant and text kind.
TEST(ContentReadBack, GeneratedDefinitionsAndAdministrationStatementsReadBackEqual) {
  sql::DescribedGen g(20261219);
  constexpr std::size_t kAt[] = {8, 12, 14, 15, 19, 29, 30};
  for (std::size_t i = 0; i < 60 * std::size(kAt); ++i) {
    sql::Query q;
    q.statements.push_back(g.make_at<sql::Statement>(kAt[i % std::size(kAt)]));
    ASSERT_NO_FATAL_FAILURE(expect_query_reads_back(q));
  }
}

}  // namespace
}  // namespace sdk::content
