/*
 * Checks the clause functions against tables of clause texts and expected texts. The run_ helpers
 * parse the input, evaluate it in a context from Query, and flatten either outcome into one
 * string, with failures as "error: " and the message, so that a row can expect success or failure
 * alike. Version results are also compared with counts computed by a Python script, so python3
 * must be on the path for that test.
 */
#include "engine/eval/clauses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <sstream>

#include "engine/eval/clauses_test_env.h"
#include "engine/sql/fmt.h"

namespace engine::eval {
namespace {

using namespace clause_testing;

struct FetchCase {
  // The entries, separated by "; ".
  const char* clause;
  // Values are themselves parsed as value texts, so a string needs its own quotes inside the C++
  // ones, as in "'author.name'".
  std::map<std::string, std::string> params;
  // The paths appended, each in its text, joined by " | "; then, after a
  // failure, "error: " and the message.
  const char* expected;
};

// All entries append to one vector and the run stops at the first failure, which lets a row show
// both the paths kept and the error that followed them.
std::string run_fetch(const FetchCase& c) {
  Query q;
  const auto ctx = q.context(c.params);
  std::vector<sql::Fetch> entries;
  // For "a; 5; b" this yields a, 5 and b. When no separator is left, substr takes the whole
  // remainder and rest becomes empty, which ends the loop. An entry that itself contains "; "
  // would be split in two.
  for (std::string_view rest = c.clause; !rest.empty();) {
    const auto at = rest.find("; ");
    entries.push_back(sql::Fetch{val(rest.substr(0, at))});
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 2);
  }
  std::vector<sql::Idiom> paths;
  std::string error;
  for (const sql::Fetch& f : entries) {
    auto r = fetch_paths(f, ctx, q.opt, paths);
    if (!r) {
      error = "error: " + r.error().message();
      break;
    }
  }
  std::string out;
  for (const auto& p : paths) {
    if (!out.empty()) out += " | ";
    std::string t;
    sql::fmt(t, p);
    // The part count separates a single field whose name contains a dot, shown as (1), from a path
    // of two fields, shown as (2).
    out += t + " (" + std::to_string(p.parts.size()) + ")";
  }
  if (!error.empty()) out += (out.empty() ? "" : " | ") + error;
  return out;
}

// The same text gives different paths by where it stands: 'a.b' is one part under type::field and
// two under type::fields. The fn:: rows show that a custom function of either name is read the
// same way.
TEST(FetchPaths, EntriesBecomePaths) {
  const FetchCase cases[] = {
      {"author", {}, "author (1)"},
      {"author; tags.*", {}, "author (1) | tags[*] (2)"},
      // A string names one field of its whole text, never a path.
      {"$p", {{"p", "'author.name'"}}, "`author.name` (1)"},
      {"type::field('a.b')", {}, "`a.b` (1)"},
      {"type::field($p)", {{"p", "'author.name'"}}, "`author.name` (1)"},
      {"fn::type::field('a')", {}, "a (1)"},
      // type::fields reads its strings as paths.
      {"type::fields(['author.name'])", {}, "author.name (2)"},
      {"type::fields(['a', $b, c.d])", {{"b", "'x.y'"}}, "a (1) | `x.y` (1) | c.d (2)"},
      {"type::fields($list)", {{"list", "['a', 'b[0]', 'c.*']"}}, "a (1) | b[0] (2) | c[*] (2)"},
      {"fn::type::fields(['a.b'])", {}, "a.b (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_fetch(c), c.expected) << c.clause;
}

// The reported value is the one that could not be used: the evaluated 5 for $n, the argument for
// type::field(5), but the whole call when type::field has no argument.
TEST(FetchPaths, WhatNamesNoPathFails) {
  const FetchCase cases[] = {
      {"5", {}, "error: Found 5 on FETCH CLAUSE, but FETCH expects an idiom, a string or fields"},
      {"$n", {{"n", "5"}}, "error: Found 5 on FETCH CLAUSE, but FETCH expects an idiom, a string or fields"},
      {"string::lowercase('A')", {},
       "error: Found string::lowercase('A') on FETCH CLAUSE, but FETCH expects an idiom, a string or fields"},
      {"type::field()", {}, "error: Found type::field() on FETCH CLAUSE, but FETCH expects an idiom, a string or fields"},
      {"type::field(5)", {}, "error: Found 5 on FETCH CLAUSE, but FETCH expects an idiom, a string or fields"},
      {"type::fields('a')", {}, "error: Cannot convert from ''a'' to 'Vec<Value>'"},
      // The paths before the failing element stay.
      {"type::fields($list)", {{"list", "['a', 'b', 3, 'c']"}},
       "a (1) | b (1) | error: Found 3 on FETCH CLAUSE, but FETCH expects an idiom, a string or fields"},
      {"a; 5; b", {}, "a (1) | error: Found 5 on FETCH CLAUSE, but FETCH expects an idiom, a string or fields"},
      {"type::fields(['a..'])", {}, "error: Parse error"},
  };
  for (const auto& c : cases) {
    const std::string got = run_fetch(c);
    // Only the beginning is compared, because a row may give just the start of a message, as
    // "Parse error" does.
    EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.clause << " gave " << got;
  }
}

// Text held by a parameter is data: it names fields, positions and `*`, and
// nothing that would evaluate.
TEST(FetchPaths, TextFromParametersNamesPlainPathsOnly) {
  const char* unsafe[] = {"a[WHERE x > 1]", "a->likes->post", "a.len()", "a[$i]", "a.{b, c}", "a.@", "a.{1..3}",
                          "a[(SELECT * FROM b)]"};
  for (const char* t : unsafe) {
    // Printing the text through Value quotes and escapes it, so it enters the list as one string
    // literal. The leading 'ok' shows that a path appended before the refusal stays.
    const FetchCase c{"type::fields($list)", {{"list", std::string("['ok', ") + sql::Value(t).to_string() + "]"}}, ""};
    const std::string got = run_fetch(c);
    EXPECT_TRUE(got.starts_with("ok (1) | error: Incorrect arguments for function type::fields(). The path '"))
        << t << " gave " << got;
  }
  // Written in the query itself, the same text is the author's path.
  EXPECT_EQ(run_fetch({"type::fields(['a[WHERE x > 1]'])", {}, ""}), "a[WHERE x > 1] (2)");
}

// The version tests reuse this type, with the nanosecond count as the expected text.
struct CountCase {
  const char* expr;
  const char* expected;  // the count, or "error: " and the message
};

// The expression is parsed inside a whole SELECT, so the clause objects come from the real parser.
// The three parameters are bound for every row, whether or not it uses them.
std::string run_count(const char* clause, const char* expr) {
  Query q;
  const auto ctx = q.context({{"n", "10"}, {"s", "'5'"}, {"u", "u'0190d7c4-6c1a-7b7e-8c3a-7f1e2d3c4b5a'"}});
  const sql::SelectStatement s = select(std::string("SELECT * FROM t ") + clause + " " + expr);
  // Any clause other than "LIMIT" is read from s.start, so callers must pass exactly LIMIT or
  // START.
  Result<std::uint32_t> r = std::string_view(clause) == "LIMIT" ? process_limit(*s.limit, ctx, q.opt)
                                                                 : process_start(*s.start, ctx, q.opt);
  return r ? std::to_string(*r) : "error: " + r.error().message();
}

// The rows around 4294967295 fix the upper bound. The largest 64-bit integer is there too: cut to
// 32 bits it would pass as 4294967295. For $s the message shows 5 without quotes, since the error
// carries the raw text.
TEST(LimitStart, IntegersInRangeAreCounts) {
  const CountCase cases[] = {
      {"0", "0"},
      {"4294967295", "4294967295"},
      {"$n", "10"},
      {"fn::ret(3)", "3"},
      {"4294967296", "error: Found 4294967296 but the LIMIT clause must evaluate to a positive integer"},
      {"9223372036854775807", "error: Found 9223372036854775807 but the LIMIT clause must evaluate to a positive integer"},
      {"-1", "error: Found -1 but the LIMIT clause must evaluate to a positive integer"},
      {"1.0", "error: Found 1f but the LIMIT clause must evaluate to a positive integer"},
      {"1dec", "error: Found 1dec but the LIMIT clause must evaluate to a positive integer"},
      {"$s", "error: Found 5 but the LIMIT clause must evaluate to a positive integer"},
      {"NONE", "error: Found NONE but the LIMIT clause must evaluate to a positive integer"},
      {"$u", "error: Found 0190d7c4-6c1a-7b7e-8c3a-7f1e2d3c4b5a but the LIMIT clause must evaluate to a positive integer"},
      {"d'2024-01-02T03:04:05Z'",
       "error: Found 2024-01-02T03:04:05Z but the LIMIT clause must evaluate to a positive integer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_count("LIMIT", c.expr), c.expected) << c.expr;
    std::string start = c.expected;
    // Both clauses share one table, as their messages differ only in the clause name. A row that
    // expects a plain count contains no "LIMIT" and is left unchanged.
    if (auto at = start.find("LIMIT"); at != std::string::npos) start.replace(at, 5, "START");
    EXPECT_EQ(run_count("START", c.expr), start) << c.expr;
  }
}

std::string run_version(const char* expr, const std::map<std::string, std::string>& params = {}) {
  Query q;
  const auto ctx = q.context(params);
  const sql::SelectStatement s = select(std::string("SELECT * FROM t VERSION ") + expr);
  auto r = compute_version(*s.version, ctx, q.opt, nullptr);
  return r ? std::to_string(*r) : "error: " + r.error().message();
}

// Instants before the epoch wrap modulo 2^64: one nanosecond before gives 2^64 - 1, one second
// before gives 2^64 - 1000000000. The bounds are those of a signed 64-bit count,
// 9223372036854775807 and -9223372036854775808, the latter shown as 9223372036854775808. One
// nanosecond beyond either end must fail.
TEST(Version, DatetimesBecomeNanosecondsSinceTheEpoch) {
  const CountCase cases[] = {
      {"d'1970-01-01T00:00:00Z'", "0"},
      {"d'1970-01-01T00:00:01Z'", "1000000000"},
      {"d'1969-12-31T23:59:59.999999999Z'", "18446744073709551615"},
      {"d'1969-12-31T23:59:59Z'", "18446744072709551616"},
      {"d'2262-04-11T23:47:16.854775807Z'", "9223372036854775807"},
      {"d'1677-09-21T00:12:43.145224192Z'", "9223372036854775808"},
      {"fn::ret(d'1970-01-01T00:00:02Z')", "2000000000"},
      // Too far from the epoch to count: no version, never a read as of 1970.
      {"d'2262-04-11T23:47:16.854775808Z'",
       "error: Error while computing version: expected a datetime, but found d'2262-04-11T23:47:16.854775808Z'"},
      {"d'3000-01-01T00:00:00Z'",
       "error: Error while computing version: expected a datetime, but found d'3000-01-01T00:00:00Z'"},
      {"d'1677-09-21T00:12:43.145224191Z'",
       "error: Error while computing version: expected a datetime, but found d'1677-09-21T00:12:43.145224191Z'"},
      {"'1970-01-01T00:00:00Z'",
       "error: Error while computing version: expected a datetime, but found '1970-01-01T00:00:00Z'"},
      {"$none", "error: Error while computing version: expected a datetime, but found NONE"},
      {"5", "error: Error while computing version: expected a datetime, but found 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_version(c.expr), c.expected) << c.expr;
  EXPECT_EQ(run_version("$at", {{"at", "d'2001-02-03T04:05:06.789Z'"}}), "981173106789000000");
}

// The nanosecond counts of generated instants agree with Python's datetime.
TEST(Version, AgreesWithPythonDatetime) {
  // The seconds are bounded so that, with up to 999999 microseconds added, each instant still fits
  // a signed 64-bit nanosecond count. The arithmetic stays in integers, and the final modulo gives
  // the same wrapped value as the cast in compute_version. The fixed seed repeats the same
  // instants on each run.
  const char* script =
      "import datetime, random\n"
      "random.seed(7)\n"
      "epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)\n"
      "for _ in range(200):\n"
      "    s = random.randint(-9223372036, 9223372035)\n"
      "    us = random.randint(0, 999999)\n"
      "    d = epoch + datetime.timedelta(seconds=s, microseconds=us)\n"
      "    ns = (d - epoch) // datetime.timedelta(microseconds=1) * 1000\n"
      "    print(d.strftime('%Y-%m-%dT%H:%M:%S.%fZ'), ns % (1 << 64))\n";
  // The script is placed inside double quotes for the shell, so it must not contain double quotes,
  // dollar signs or backquotes; its Python strings use single quotes for that reason.
  FILE* p = popen(("python3 -c \"" + std::string(script) + "\"").c_str(), "r");
  ASSERT_NE(p, nullptr) << "python3 is needed";
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // popen succeeds once the shell starts, so a missing python3 shows up only here, as a non-zero
  // exit status.
  ASSERT_EQ(pclose(p), 0) << "python3 is needed";
  std::istringstream lines(out);
  std::string when, ns;
  int seen = 0;
  while (lines >> when >> ns) {
    EXPECT_EQ(run_version(("d'" + when + "'").c_str()), ns) << when;
    ++seen;
  }
  // Without this count, empty or cut-off output would let the loop pass with little or nothing
  // compared.
  EXPECT_EQ(seen, 200);
}

}  // namespace
}  // namespace engine::eval
