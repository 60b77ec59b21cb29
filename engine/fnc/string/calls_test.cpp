// Calls of the string and parse functions through the dispatcher, read from
// testdata/calls.txt: "call ==> expected", where the expected text is the
// result's MarqueeQL text or "error: " and the message.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/fnc/dispatch.h"
#include "engine/syn/expr.h"

namespace engine::fnc {
namespace {

// A built-in call of literals, nested calls answered first.
Result<sql::Value> run(const sql::Value& v) {
  const auto* f = v.get_if<sql::Function>();
  const auto* normal = f ? std::get_if<sql::Function::Normal>(&f->v) : nullptr;
  if (!normal) return v;
  std::vector<sql::Value> args;
  for (const sql::Value& a : normal->args) args.push_back(TRY(run(a)));
  Call c{.name = normal->name};
  return dispatch_builtin(c, std::move(args));
}

std::string answer(std::string_view call) {
  auto parsed = syn::expr(call);
  if (!parsed) return "parse error: " + parsed.error().message();
  if (!parsed->get_if<sql::Function>()) return "not a built-in call";
  auto r = run(*parsed);
  return r ? r->to_string() : "error: " + r.error().message();
}

TEST(StringCalls, AnswerAsTheFileSays) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") + "/engine/fnc/string/testdata/calls.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int lineno = 0, cases = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t arrow = line.find(" ==> ");
    ASSERT_NE(arrow, std::string::npos) << path << ":" << lineno;
    ++cases;
    EXPECT_EQ(answer(line.substr(0, arrow)), line.substr(arrow + 5)) << path << ":" << lineno;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace engine::fnc
