#include <gtest/gtest.h>

#include <string>

#include "engine/fnc/string/string.h"

namespace engine::fnc::string {
namespace {

// Nesting deep enough to exhaust a recursive walk's stack still comes out
// whole and balanced.
TEST(HtmlSanitize, DeepNestingIsWrittenOutWhole) {
  std::string in;
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) in += "<div>";
  in += "x";
  const std::string out = html_sanitize(in).as_strand();
  std::size_t opens = 0, closes = 0;
  for (std::size_t at = out.find("<div>"); at != std::string::npos; at = out.find("<div>", at + 1)) ++opens;
  for (std::size_t at = out.find("</div>"); at != std::string::npos; at = out.find("</div>", at + 1)) ++closes;
  EXPECT_EQ(opens, closes);
  EXPECT_GT(opens, 0u);
  EXPECT_NE(out.find('x'), std::string::npos);
}

}  // namespace
}  // namespace engine::fnc::string
