// Replays the table written by tools/decimal/oracle.py (Python's decimal
// module); regenerate it with /usr/bin/python3 tools/decimal/oracle.py.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/decimal/decimal.h"

namespace base::decimal {
namespace {

// Splits on runs of whitespace, so a field is never empty and a blank line gives an empty vector,
// which the main loop skips.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string w; in >> w;) f.push_back(w);
  return f;
}

// The expectations here are non-fatal: an operand that fails to parse is reported and zero takes
// its place, so the remaining rows still run.
Decimal dec(const std::string& text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  // Every operand is written in canonical form, so it must read back as is.
  if (d) {
    EXPECT_EQ(d->to_string(), text);
  }
  return d.value_or(Decimal());
}

// The overloads turn a result into the table's words: "none" for an empty optional, "error" for a
// failed parse.
std::string text(const std::optional<Decimal>& d) { return d ? d->to_string() : "none"; }
std::string text(const Result<Decimal>& d) { return d ? d->to_string() : "error"; }
std::string text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "none"; }

// Sixteen digits plus the terminator fill the buffer. Comparing bit patterns rather than values
// keeps 0.0 and -0.0 apart: the latter gives 8000000000000000.
std::string hex64(double v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return buf;
}

double from_hex64(const std::string& h) { return std::bit_cast<double>(std::stoull(h, nullptr, 16)); }

// The result the implementation gives for one row, in the table's notation.
std::string evaluate(const std::vector<std::string>& f) {
  // The operation comes first, then its operands, and the expected result last. Reading f[1] and
  // f[2] is in range because the caller asserts at least three fields.
  const std::string& op = f[0];
  if (op == "add") return text(dec(f[1]).add(dec(f[2])));
  if (op == "sub") return text(dec(f[1]).sub(dec(f[2])));
  if (op == "mul") return text(dec(f[1]).mul(dec(f[2])));
  if (op == "div") return text(dec(f[1]).div(dec(f[2])));
  if (op == "rem") return text(dec(f[1]).rem(dec(f[2])));
  if (op == "cmp") {
    Decimal a = dec(f[1]), b = dec(f[2]);
    int c = Decimal::cmp(a, b);
    // Equal values must share their hash words, and only they.
    EXPECT_EQ(c == 0, a.hash_words() == b.hash_words()) << f[1] << " " << f[2];
    EXPECT_EQ(c == 0, a == b);
    EXPECT_EQ(c < 0, a < b);
    // The number itself is compared as text, so a row matches only when cmp returns the very
    // integer in the table, not merely one of the same sign.
    return std::to_string(c);
  }
  if (op == "round") return dec(f[1]).round_dp(static_cast<std::uint32_t>(std::stoul(f[2]))).to_string();
  if (op == "trunc") return dec(f[1]).trunc().to_string();
  if (op == "fract") return dec(f[1]).fract().to_string();
  if (op == "floor") return dec(f[1]).floor().to_string();
  if (op == "ceil") return dec(f[1]).ceil().to_string();
  if (op == "norm") return dec(f[1]).normalize().to_string();
  if (op == "isint") return dec(f[1]).is_integer() ? "1" : "0";
  if (op == "toi64") return text(dec(f[1]).to_i64());
  if (op == "trunci64") return text(dec(f[1]).trunc_to_i64());
  if (op == "tof64") return hex64(dec(f[1]).to_f64());
  if (op == "fromf64") return text(Decimal::from_f64(from_hex64(f[1])));
  // The parsing rows pass the raw field instead of going through dec(), since their input may be
  // malformed or not canonical.
  if (op == "parse") return text(Decimal::parse(f[1]));
  if (op == "sci") return text(Decimal::parse_scientific(f[1]));
  if (op == "powi") return text(dec(f[1]).powi(std::stoll(f[2])));
  if (op == "powd") return text(dec(f[1]).powd(dec(f[2])));
  ADD_FAILURE() << "unknown operation " << op;
  // An empty string can't equal an expected field, so the row also counts as a mismatch.
  return "";
}

TEST(DecimalOracle, MatchesPythonDecimal) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/base/decimal/testdata/oracle_cases.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot open " << path;
  std::map<std::string, int> rows, failures;
  int line_no = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_no;
    auto f = split(line);
    if (f.empty()) continue;
    ASSERT_GE(f.size(), 3u) << "line " << line_no;
    ++rows[f[0]];
    std::string got = evaluate(f);
    // The count rises on each mismatch, but only the first five per operation are printed in full.
    // The map gains an entry only when a row fails, so the summary loop below stays silent for
    // operations that match.
    if (got != f.back() && ++failures[f[0]] <= 5)
      ADD_FAILURE() << "line " << line_no << ": " << line << "\n  got " << got;
  }
  for (auto& [op, n] : failures) ADD_FAILURE() << op << ": " << n << " of " << rows[op] << " rows differ";
  // Guards against a truncated table passing silently.
  EXPECT_GT(line_no, 5000);
  // One for each operation name evaluate() handles, so an operation missing from the table is
  // noticed. Adding one there means raising this number.
  EXPECT_EQ(rows.size(), 21u);
}

}  // namespace
}  // namespace base::decimal
