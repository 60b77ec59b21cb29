// Replays testdata/oracle_cases.txt, the answers Python's datetime, glibc's
// strftime, calendar and uuid give (tools/time/oracle.py).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/fnc/dispatch.h"
#include "engine/fnc/oracle_test_env.h"

namespace engine::fnc {
namespace {

// Lets a case hold a line break, which std::getline would otherwise take for the end of the case.
// An escaped character other than t or n stands for itself, and a lone backslash at the end is
// kept.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c);
  }
  return out;
}

using fixture::fields;

// "d:", "s:", "i:", "n:" (duration in nanoseconds) or "u:" and the text.
std::optional<sql::Value> argument(const std::string& f) {
  // The field needs its two-character prefix; substr throws on anything shorter.
  const std::string body = f.substr(2);
  switch (f[0]) {
    case 'd': {
      auto t = sql::Datetime::parse_rfc3339(body);
      if (!t) return std::nullopt;
      return sql::Value(*t);
    }
    case 's': return sql::Value(sql::Strand(unescape(body)));
    case 'i': return sql::Value(static_cast<std::int64_t>(std::stoll(body)));
    case 'n': return sql::Value(sql::Duration::from_nanos(std::stoull(body)));
    case 'u': {
      auto u = sql::Uuid::parse(body);
      if (!u) return std::nullopt;
      return sql::Value(*u);
    }
  }
  // An unknown prefix ends up here and stops the test with "bad argument".
  return std::nullopt;
}

// Writes a result in the file's notation. Failures become text too, so a case can expect an error;
// integers and booleans carry no prefix, unlike integer arguments.
std::string shown(const Result<sql::Value>& r) {
  if (!r) return "error: " + r.error().message();
  if (r->is_strand()) return "s:" + r->as_strand();
  if (const auto* t = r->get_if<sql::Datetime>()) return "d:" + t->to_rfc3339();
  return r->to_string();
}

TEST(TimeOracle, AgreesWithPython) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") + "/engine/fnc/time/testdata/oracle_cases.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int lineno = 0, cases = 0;
  while (std::getline(in, line)) {
    ++lineno;
    auto f = fields(line);
    // A name, at least one argument and the expected answer.
    ASSERT_GE(f.size(), 3u) << path << ":" << lineno;
    std::vector<sql::Value> args;
    // Stops before the last field, which is the answer.
    for (std::size_t i = 1; i + 1 < f.size(); ++i) {
      auto v = argument(f[i]);
      ASSERT_TRUE(v) << path << ":" << lineno << ": bad argument " << f[i];
      args.push_back(std::move(*v));
    }
    Call c{.name = f[0]};
    // Text answers are unescaped because shown() returns the raw text.
    const auto want = f.back().starts_with("s:") ? "s:" + unescape(f.back().substr(2)) : f.back();
    EXPECT_EQ(shown(dispatch_builtin(c, std::move(args))), want) << path << ":" << lineno << ": " << line;
    ++cases;
  }
  // Without this a file with no cases would pass.
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace engine::fnc
