// The array calls of testdata/oracle_cases.txt (written by
// tools/arrays/oracle.py from a Python model of the index, fill, chunk,
// range, sort and truth rules) answered through the dispatcher.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/fnc/dispatch.h"
#include "engine/syn/expr.h"

namespace engine::fnc {
namespace {

std::string answer(std::string_view call) {
  auto parsed = syn::expr(call);
  if (!parsed) return "parse error: " + parsed.error().message();
  const auto* f = parsed->get_if<sql::Function>();
  const auto* normal = f ? std::get_if<sql::Function::Normal>(&f->v) : nullptr;
  if (!normal) return "not a built-in call";
  std::vector<sql::Value> args(normal->args.begin(), normal->args.end());
  Call c{.name = normal->name};
  auto r = dispatch_builtin(c, std::move(args));
  return r ? r->to_string() : "error: " + r.error().message();
}

TEST(ArrayOracle, AnswersAsThePythonModel) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") + "/engine/fnc/array/testdata/oracle_cases.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int lineno = 0, cases = 0;
  while (std::getline(in, line)) {
    ++lineno;
    const std::size_t arrow = line.find(" ==> ");
    ASSERT_NE(arrow, std::string::npos) << path << ":" << lineno;
    ++cases;
    EXPECT_EQ(answer(line.substr(0, arrow)), line.substr(arrow + 5)) << path << ":" << lineno;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace engine::fnc
