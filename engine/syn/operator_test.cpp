/*
 * Runs parse_knn on short operator texts and compares the debug form of the result, or the
 * rendered error, with one string per case.
 */
#include "engine/syn/operator.h"

#include <gtest/gtest.h>

#include "base/describe_debug.h"

namespace engine::syn {
namespace {

TEST(Knn, Forms) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"<|5|>", "Knn(5, None)"},
      {"<|5,EUCLIDEAN|>", "Knn(5, Some(Euclidean))"},
      {"<| 5 , minkowski 3 |>", "Knn(5, Some(Minkowski(Int(3))))"},
      {"<|5,40|>", "Ann(5, 40)"},
      {"<|5,'x'|>",
       "- Unexpected token a strand expected a distance of an integer | The NN operator accepts either a "
       "distance or an EF value (integer)"},
      {"<|5,40)", "- Unexpected token `)` expected delimiter `|>` | expected this delimiter to close @1:1"},
      {"<|-1|>", "- Unexpected token `-` | Only positive integers allowed here"},
      {"<|5,1.5|>", "- Unexpected character `.` starting float, only integers are allowed here"},
  };
  for (const auto& c : cases) {
    auto p = Parser::with_fixed_limits(c.text);
    // parse_knn starts after the `<|`, so the test consumes that token and passes its span on.
    Token open = p.next();
    auto r = parse_knn(p, open.span);
    std::string got;
    if (r) {
      got = base::debug_text(*r);
    } else {
      auto rendered = r.error().render(c.text);
      got = "- " + rendered.errors.at(0);
      // For an unclosed operator the last snippet is the one at the opening delimiter. Its
      // position is added when there are several snippets, hence `@1:1` for `<|5,40)`.
      const Snippet& last = rendered.snippets.back();
      if (last.label) got += " | " + *last.label;
      if (rendered.snippets.size() > 1)
        got += " @" + std::to_string(last.location.line) + ":" + std::to_string(last.location.column);
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

}  // namespace
}  // namespace engine::syn
