// Replays testdata/oracle_cases.txt, the answers Python's ipaddress,
// urllib.parse, email.utils, str and unicodedata give (tools/strings/oracle.py).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/fnc/dispatch.h"

namespace engine::fnc {
namespace {

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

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
    for (std::size_t i = 1; i + 1 < f.size(); ++i) args.emplace_back(sql::Strand(f[i]));
    Call c{.name = f[0]};
    auto r = dispatch_builtin(c, std::move(args));
    std::string got = !r ? "error: " + r.error().message() : r->is_strand() ? "s:" + r->as_strand() : r->to_string();
    EXPECT_EQ(got, f.back()) << path << ":" << lineno << ": " << line;
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace engine::fnc
