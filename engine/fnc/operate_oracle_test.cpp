// Replays the tables written by tools/operate/oracle.py (Python's decimal,
// integers, floats and datetime); regenerate them with /usr/bin/python3
// tools/operate/oracle.py.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fnc/operate_test_util.h"

namespace engine::fnc::operate::testing {
namespace {

// An empty field between two tabs is kept, but one after the last tab is not: a row with an empty
// last column yields three fields and stops at the size check in replay.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string w; std::getline(in, w, '\t');) f.push_back(w);
  return f;
}

// Failures become text as well, so a table can state an expected error in the same column as a
// value.
std::string apply(const std::string& op, sql::Value l, sql::Value r) {
  // Starts as a failure, so an operator that no branch below takes shows up as a differing row.
  Result<sql::Value> got = fail(err::Unreachable("unknown operator " + op));
  if (op == "+") got = try_add(std::move(l), std::move(r));
  else if (op == "-") got = try_sub(std::move(l), std::move(r));
  else if (op == "*") got = try_mul(std::move(l), std::move(r));
  else if (op == "/") got = div(std::move(l), std::move(r));
  else if (op == "%") got = try_rem(std::move(l), std::move(r));
  else if (op == "**") got = try_pow(std::move(l), std::move(r));
  return got ? got->to_string() : "error: " + got.error().message();
}

// A row holds the operator, the left and right operands and the wanted text. The ASSERT checks
// return from here at once, leaving the rest of the table unread, while a differing answer lets
// the replay go on.
void replay(std::string_view table, int min_rows, std::size_t operators) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  // Without the environment variable the path is taken from the current directory.
  const std::string path = std::string(root ? root : ".") + "/engine/fnc/testdata/" + std::string(table);
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot open " << path;
  std::map<std::string, int> rows, failures;
  int line_no = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank lines count too, so the numbers reported match the file; they also count towards
    // min_rows.
    ++line_no;
    if (line.empty()) continue;
    auto f = fields(line);
    ASSERT_EQ(f.size(), 4u) << "line " << line_no;
    auto l = syn::value(f[1]);
    auto r = syn::value(f[2]);
    ASSERT_TRUE(l && r) << "line " << line_no << ": " << line;
    // Decimal and integer operands are written as the engine writes them,
    // so they read back whole.
    for (const auto& [v, t] : {std::pair{&*l, &f[1]}, std::pair{&*r, &f[2]}})
      if (!v->is_number() || !v->as_number().is_float()) {
        EXPECT_EQ(v->to_string(), *t) << "line " << line_no;
      }
    ++rows[f[0]];
    // The operands are moved away here, so the messages below quote the fields instead.
    const std::string got = apply(f[0], std::move(*l), std::move(*r));
    // Only differing rows raise the counter, and the first five of each operator are shown in
    // full: 12 differences give five details and one total.
    if (got != f[3] && ++failures[f[0]] <= 5)
      ADD_FAILURE() << "line " << line_no << ": " << f[1] << " " << f[0] << " " << f[2] << "\n  want " << f[3]
                    << "\n  got  " << got;
  }
  for (auto& [op, n] : failures) ADD_FAILURE() << op << ": " << n << " of " << rows[op] << " rows differ";
  // Guards against a truncated table passing silently.
  EXPECT_GT(line_no, min_rows);
  // Counts distinct operators, so a table that lost all rows of one fails even when it is long
  // enough.
  EXPECT_EQ(rows.size(), operators);
}

TEST(OperateOracle, DecimalsMatchPythonDecimal) { replay("decimal_cases.txt", 3000, 6); }

TEST(OperateOracle, IntegersMatchPythonIntegers) { replay("integer_cases.txt", 2000, 6); }

TEST(OperateOracle, FloatsMatchPythonFloats) { replay("float_cases.txt", 2000, 6); }

TEST(OperateOracle, DatetimesAndDurationsMatchPythonDatetime) { replay("time_cases.txt", 1500, 2); }

}  // namespace
}  // namespace engine::fnc::operate::testing
