// Replays testdata/oracle_cases.txt, the answers Python's decimal module
// gives for the decimal math (tools/math/oracle.py): "call ==> expected".
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/fnc/dispatch.h"
#include "engine/syn/expr.h"

namespace engine::fnc {
namespace {

// Failures come back as text too: a call that parses but fails gives "error: " and its message, so
// a line of the file can expect an error like any other answer.
std::string answer(std::string_view call) {
  auto parsed = syn::expr(call);
  if (!parsed) return "parse error: " + parsed.error().message();
  const auto* f = parsed->get_if<sql::Function>();
  const auto* normal = f ? std::get_if<sql::Function::Normal>(&f->v) : nullptr;
  if (!normal) return "not a built-in call";
  Call c{.name = normal->name};
  auto r = dispatch_builtin(c, normal->args);
  return r ? r->to_string() : "error: " + r.error().message();
}

TEST(MathOracle, DecimalMathAgreesWithPython) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") + "/engine/fnc/math/testdata/oracle_cases.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int lineno = 0, cases = 0;
  while (std::getline(in, line)) {
    ++lineno;
    const std::size_t arrow = line.find(" ==> ");
    ASSERT_NE(arrow, std::string::npos) << path << ":" << lineno;
    ++cases;
    // The 5 skips the arrow with its spaces: in "a ==> b" the arrow is found at 1 and the answer
    // starts at 6.
    EXPECT_EQ(answer(line.substr(0, arrow)), line.substr(arrow + 5)) << path << ":" << lineno;
  }
  // A file with no lines would otherwise pass without a single check.
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace engine::fnc
