// Replays testdata/oracle_cases.txt, the answers Python's ipaddress,
// urllib.parse, email.utils, str and unicodedata give (tools/strings/oracle.py).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/fnc/dispatch.h"
#include "engine/fnc/oracle_test_env.h"

namespace engine::fnc {
namespace {

using fixture::fields;

// PINEBOX_SOURCE_DIR must point at the source root when the test runs elsewhere; without it the
// path is taken from the current directory.
TEST(StringOracle, AgreesWithPython) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") + "/engine/fnc/string/testdata/oracle_cases.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int lineno = 0, cases = 0;
  while (std::getline(in, line)) {
    ++lineno;
    auto f = fields(line);
    ASSERT_GE(f.size(), 3u) << path << ":" << lineno;
    std::vector<sql::Value> args;
    // A line holds the function name, its arguments and, last, the expected answer, so the loop
    // stops one field early. Arguments are passed as Strands.
    for (std::size_t i = 1; i + 1 < f.size(); ++i) args.emplace_back(sql::Strand(f[i]));
    Call c{.name = f[0]};
    auto r = dispatch_builtin(c, std::move(args));
    // The s: prefix keeps a text of 1 apart from the number 1.
    std::string got = !r ? "error: " + r.error().message() : r->is_strand() ? "s:" + r->as_strand() : r->to_string();
    EXPECT_EQ(got, f.back()) << path << ":" << lineno << ": " << line;
    ++cases;
  }
  // An empty case file would otherwise pass without testing anything.
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace engine::fnc
