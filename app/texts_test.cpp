/*
 * Parses each query text with the engine's own parser and compares statement counts, so a syntax
 * error or a lost statement shows without running a store.
 */
#include "app/texts.h"

#include <gtest/gtest.h>

#include "engine/syn/query.h"

namespace app {
namespace {

TEST(Texts, EveryTextParsesIntoItsStatements) {
  struct Case {
    std::string_view text;
    std::size_t statements;
  };
  const auto& more = texts::analyzer_and_indexes();
  const Case cases[] = {{texts::schema(), 13}, {more[0], 1}, {more[1], 1}, {more[2], 1},
                        {texts::all_snippets(), 1}, {texts::search(), 1}};
  for (const auto& c : cases) {
    auto q = engine::syn::parse(c.text);
    // ASSERT ends the test here, because q holds no statements to count after a failed parse.
    ASSERT_TRUE(q) << c.text << ": " << q.error().message();
    EXPECT_EQ(q->statements.size(), c.statements) << c.text;
  }
}

}  // namespace
}  // namespace app
