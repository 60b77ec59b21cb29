// Statements that would run for many seconds or build gigabytes end at
// their TIMEOUT, within as long again (at least half a second, which a
// loaded machine's scheduling can take), and stay under the query memory
// ceiling: run to the end, each takes from seconds to minutes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/resident_test_env.h"
#include "engine/ds/ds_test_env.h"

namespace engine::ds {
namespace {

using namespace std::chrono;

using base::test::kHeldAside;
using base::test::reset_peak;
using base::test::resident_now;
using base::test::resident_peak;

// A low ceiling, read once per process: this test sets it before anything
// reads it and takes the value actually in force.
std::uint64_t ceiling(const char* bytes = "268435456") {
  ::setenv(cnf::QUERY_MEMORY_LIMIT.variable(), bytes, 0);
  return cnf::QUERY_MEMORY_LIMIT.get();
}

constexpr std::string_view kTimedOut = "error: The query was not executed because it exceeded the timeout";

struct Case {
  const char* what;
  std::string query;
  milliseconds deadline;
  // The last response's text starts with this.
  std::string_view answer;
};

TEST(Deadline, LongStatementsEndAtTheirTimeoutUnderTheCeiling) {
  const std::uint64_t most = ceiling();
  fixture::Engine e;
  const std::string a = "string::repeat('ab', 50000)", b = "string::repeat('ba', 50000)";
  const std::string deep = "string::repeat('<div>', 100000)";
  const Case cases[] = {
      {"a scan of a mock range", "SELECT * FROM |t:10000000| TIMEOUT 1s", 1000ms, kTimedOut},
      {"creating a mock range", "CREATE |t:10000000| RETURN NONE TIMEOUT 1s", 1000ms, kTimedOut},
      {"counting a mock range into one group", "SELECT count() FROM |t:2000000| GROUP ALL TIMEOUT 100ms", 100ms,
       kTimedOut},
      {"grouping a mock range by id", "SELECT id, count() FROM |t:2000000| GROUP BY id TIMEOUT 300ms", 300ms,
       kTimedOut},
      {"ordering a mock count", "SELECT * FROM |t:5000000| ORDER BY id TIMEOUT 300ms", 300ms, kTimedOut},
      {"Levenshtein under SELECT's TIMEOUT",
       "SELECT VALUE string::distance::levenshtein(" + a + ", " + b + ") FROM [1] TIMEOUT 500ms", 500ms, kTimedOut},
      {"Damerau-Levenshtein", "SELECT VALUE string::distance::damerau_levenshtein(" + a + ", " + b +
                                  ") FROM [1] TIMEOUT 300ms", 300ms, kTimedOut},
      {"optimal string alignment",
       "SELECT VALUE string::distance::osa_distance(" + a + ", " + b + ") FROM [1] TIMEOUT 300ms", 300ms, kTimedOut},
      {"fuzzy score of a 10,000-character pattern",
       "SELECT VALUE string::similarity::fuzzy(string::repeat('ab', 50000), string::repeat('ab', 5000)) FROM [1] "
       "TIMEOUT 300ms", 300ms, kTimedOut},
      {"normalised Levenshtein", "SELECT VALUE string::distance::normalized_levenshtein(" + a + ", " + b +
                                     ") FROM [1] TIMEOUT 300ms", 300ms, kTimedOut},
      // Linear now: it answers long before the deadline (its cost against
      // its size is HtmlSanitize's to check).
      {"sanitising 100,000 nested elements",
       "SELECT VALUE string::len(string::html::sanitize(" + deep + ")) FROM [1] TIMEOUT 10s", 10000ms, "[5632]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_peak();
    const std::uint64_t before = resident_now();
    const auto t0 = steady_clock::now();
    const fixture::Lines out = e.run(c.query);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().substr(0, c.answer.size()), c.answer) << out.back().substr(0, 300);
    const milliseconds slack = std::max<milliseconds>(c.deadline, 500ms);
    EXPECT_LE(took.count(), (c.deadline + slack).count()) << c.query;
    std::printf("%s: %lld ms (deadline %lld ms)\n", c.what, static_cast<long long>(took.count()),
                static_cast<long long>(c.deadline.count()));
    EXPECT_LT(resident_peak(), before + most) << "peak " << resident_peak() << " from " << before;
  }
}

// A statement that would build a value past the ceiling ends with an error
// that names the ceiling, whatever its deadline.
TEST(Deadline, ValuesPastTheCeilingEndTheStatement) {
  const std::uint64_t most = ceiling();
  fixture::Engine e;
  const std::string limit_text = "error: Failed to allocate space for \"";
  const std::string setting = "MARQUEE_QUERY_MEMORY_LIMIT";
  std::string turns = "[";
  for (int i = 0; i < 30; ++i) turns += (i ? ", " : "") + std::to_string(i);
  turns += "]";
  struct Row {
    const char* what;
    std::string query;
    // The peak may pass the resident size before by this many ceilings.
    std::uint64_t ceilings;
  };
  const Row rows[] = {
      // Each turn doubles the text: from 1 MiB, 30 turns would make a
      // petabyte. The sum counts with its parts, but the fold still holds
      // its accumulator beside them.
      {"a text doubled in a loop",
       "RETURN string::len(array::fold(" + turns + ", string::repeat('x', 1048576), |$acc, $i| $acc + $acc));", 3},
      // A gigabyte of rows, a megabyte each.
      {"a thousand rows of a megabyte",
       "SELECT string::repeat('x', 1048576) AS s FROM array::repeat(1, 1000)", 2},
      {"ten million targets listed for EXPLAIN", "SELECT * FROM |t:10000000| EXPLAIN FULL", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_peak();
    const std::uint64_t before = resident_now();
    const fixture::Lines out = e.run(r.query);
    ASSERT_FALSE(out.empty());
    bool refused = false;
    for (const std::string& l : out)
      refused |= l.starts_with(limit_text) && l.find(setting) != std::string::npos;
    EXPECT_TRUE(refused) << out.back().substr(0, 300);
    EXPECT_LT(resident_peak(), before + r.ceilings * most) << "peak " << resident_peak() << " from " << before;
    std::printf("%s: peak %llu MiB from %llu MiB\n", r.what, static_cast<unsigned long long>(resident_peak() >> 20),
                static_cast<unsigned long long>(before >> 20));
  }
}

// One built-in step whose arguments set an output far past the ceiling (a
// gigabyte to a terabyte): each stops as it builds, a small grain past the
// ceiling, with the ceiling's error, and the process's peak stays within
// the ceiling and 64 MiB of where it started. The generation limit is
// raised so that the functions it guards meet the ceiling instead; where
// another test of the process read it first, their own output error is
// the answer.
TEST(Deadline, OneStepStopsAtTheCeilingAsItBuilds) {
  ::setenv(cnf::GENERATION_ALLOCATION_LIMIT_EXPONENT.variable(), "40", 0);
  const std::uint64_t most = ceiling("67108864");
  const bool guarded = cnf::GENERATION_ALLOCATION_LIMIT.get() < (std::uint64_t{1} << 40);
  fixture::Engine e;
  // Texts of 8 or 16 MiB, doubled from one of a MiB (which the default
  // generation limit allows); one of a MiB; an array of 320 kB. Texts are
  // shared where they are copied, arrays are not.
  auto doubled = [](std::string_view unit, std::size_t times, int turns) {
    std::string q = "LET $s = string::repeat('" + std::string(unit) + "', " + std::to_string(times) + ");";
    for (int i = 0; i < turns; ++i) q += " LET $s = $s + $s;";
    return q;
  };
  const std::string chars = doubled("a", 1048576, 4), commas = doubled("a,", 524288, 4),
                    spaced = doubled("a ", 524288, 4), quotes = doubled("\"", 1048576, 3),
                    iotas = doubled("ΐ", 524288, 3);
  const std::string mib = "LET $m = string::repeat('x', 1048576);";
  const std::string list = "LET $a = array::range(0, 10000);";
  std::string numbers;
  for (int i = 0; i < 300; ++i) numbers += ", " + std::to_string(i);
  struct Row {
    const char* what;
    std::string query;
  };
  const Row rows[] = {
      {"string::replace with a regular expression",
       "RETURN string::len(string::replace(string::repeat('a', 100000), /a/, string::repeat('b', 100000)));"},
      {"string::replace with a text", "RETURN string::len(string::replace(string::repeat('a', 1000000), 'a', "
                                      "string::repeat('b', 1000)));"},
      {"string::replace at every character",
       mib + " RETURN string::len(string::replace($m, '', string::repeat('y', 1000)));"},
      {"string::split into characters", chars + " RETURN array::len(string::split($s, ''));"},
      {"string::split on commas", commas + " RETURN array::len(string::split($s, ','));"},
      {"string::words", spaced + " RETURN array::len(string::words($s));"},
      {"string::repeat", "RETURN string::len(string::repeat('abc', 10000000000));"},
      {"string::join", mib + " RETURN string::len(string::join($m" + numbers + "));"},
      {"string::html::encode", quotes + " RETURN string::len(string::html::encode($s));"},
      {"string::uppercase", iotas + " RETURN string::len(string::uppercase($s));"},
      {"array::repeat", list + " RETURN array::len(array::repeat($a, 1000));"},
      {"array::range", "RETURN array::len(array::range(0, 1000000000));"},
      {"array::fill", list + " RETURN array::len(array::fill(array::range(0, 1000), $a));"},
      {"array::combine", list + " RETURN array::len(array::combine([$a], array::range(0, 1000)));"},
      {"array::windows", "RETURN array::len(array::windows(array::range(0, 8192), 4096));"},
      {"array::join", mib + " RETURN string::len(array::join(array::range(0, 100000), $m));"},
      {"array::clump", "RETURN array::len(array::clump(array::range(0, 1000000), 1));"},
      {"type::array of a range", "RETURN array::len(type::array(0..1000000000));"},
  };
  const std::string ceiling_error = "error: Failed to allocate space for \"";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    base::test::settle_give_backs();
    reset_peak();
    const std::uint64_t before = resident_now();
    const auto t0 = steady_clock::now();
    const fixture::Lines out = e.run(r.query);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0);
    ASSERT_FALSE(out.empty());
    const std::string& last = out.back();
    const bool past_ceiling = last.starts_with(ceiling_error) && last.find("MARQUEE_QUERY_MEMORY_LIMIT") != std::string::npos;
    const bool past_guard = guarded && last.find("Output must not exceed") != std::string::npos;
    EXPECT_TRUE(past_ceiling || past_guard) << last.substr(0, 300);
    EXPECT_LT(resident_peak(), before + most + (std::uint64_t{64} << 20) + kHeldAside)
        << "peak " << resident_peak() << " from " << before;
    std::printf("%s: peak %llu MiB from %llu MiB, %lld ms: %s\n", r.what,
                static_cast<unsigned long long>(resident_peak() >> 20), static_cast<unsigned long long>(before >> 20),
                static_cast<long long>(took.count()), last.substr(0, 150).c_str());
    std::fflush(stdout);
    EXPECT_EQ(e.run("RETURN 1").back(), "1");
  }
}

// Every step that builds for its own work (a function's tables and rows,
// a format, a value's text, an analysis, a parse tree, a list of changes)
// past a ceiling of 16 MiB, in a process of its own: each row builds from
// a few MiB held in variables to many times the ceiling. The rows' texts
// double from a MiB, which the default generation limit allows.
struct RefusedRow {
  const char* what;
  std::string query;
  // An error of the step's own that may answer instead of the ceiling's.
  std::string_view own = {};
};

// Made once before rows run at once, which would otherwise define them
// together.
constexpr std::string_view kAnalyzers =
    "DEFINE ANALYZER IF NOT EXISTS words TOKENIZERS blank FILTERS lowercase;"
    " DEFINE ANALYZER IF NOT EXISTS grams TOKENIZERS blank FILTERS edgengram(1, 200);"
    " DEFINE INDEX IF NOT EXISTS body ON doc FIELDS body SEARCH ANALYZER words BM25;";

// The store the rows run on, made by RefusedStepsBody.DISABLED_Prepare
// under the default ceiling: a record of 1 MiB of one word in an index with
// highlights, whose indexing a ceiling of 16 MiB would refuse.
std::string prepared_store() {
  const char* path = std::getenv("PINEBOX_REFUSED_STORE");
  return path ? path : "";
}

TEST(RefusedStepsBody, DISABLED_Prepare) {
  ASSERT_FALSE(prepared_store().empty());
  fixture::Engine e(prepared_store());
  const fixture::Lines out = e.run(
      std::string(kAnalyzers) +
      " DEFINE INDEX hl_body ON hl FIELDS body SEARCH ANALYZER words BM25 HIGHLIGHTS;"
      " LET $w = string::repeat('x ', 262144); CREATE hl:1 SET body = $w + $w RETURN NONE;");
  for (const std::string& line : out) EXPECT_FALSE(line.starts_with("error")) << line;
  std::printf("<<<>>>");
}

std::vector<RefusedRow> refused_rows() {
  auto doubled = [](std::string_view unit, std::size_t times, int turns, const char* name = "$s") {
    std::string q = "LET " + std::string(name) + " = string::repeat('" + std::string(unit) + "', " +
                    std::to_string(times) + ");";
    for (int i = 0; i < turns; ++i) q += " LET " + std::string(name) + " = " + name + " + " + name + ";";
    return q;
  };
  // 4096 distinct characters, 12 KiB, to 2 MiB: a table of positions by
  // character would take hundreds of MiB.
  std::string distinct;
  for (char32_t c = 0x4E00; c < 0x5E00; ++c) {
    distinct += static_cast<char>(0xE0 | (c >> 12));
    distinct += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    distinct += static_cast<char>(0x80 | (c & 0x3F));
  }
  const std::string jaro_texts = doubled(distinct, 85, 1) + " LET $t = $s + 'x';";
  // 2 MiB each: the distances' characters and rows take several times
  // that. (A text of a MiB or more is held again for each copy, as in the
  // call's arguments.)
  const std::string pair = doubled("ab", 524288, 1, "$a") + doubled("ba", 524288, 1, "$b");
  // 128 copies of a text of 512 KiB, which copies share: 64 MiB of text.
  const std::string half = "LET $s = string::repeat('a', 524288);";
  std::string copies = "[$s";
  for (int i = 1; i < 128; ++i) copies += ", $s";
  copies += "]";
  const std::string words = doubled("a ", 524288, 1, "$w");
  const std::string grams = "LET $g = string::repeat(string::repeat('abcdefghij', 30) + ' ', 3000);";
  const std::string html = doubled("<p>x</p>", 131072, 1, "$h");
  // 160,000 numbers each, different at each index.
  std::string lists = "LET $x = array::range(0, 10000); LET $y = array::range(1, 10001);";
  for (int i = 0; i < 4; ++i) lists += " LET $x = array::concat($x, $x); LET $y = array::concat($y, $y);";
  const char* kTimeout = " TIMEOUT 60s";
  // Over the prepared record's 524,288 matches: their marked text with a
  // prefix of a KiB, and their offsets.
  const std::string prefix = "LET $p = string::repeat('<', 1024);";
  return {
      {"search::highlight with a 1 KiB prefix over 1 MiB of indexed words",
       prefix + " SELECT VALUE string::len(search::highlight($p, '</b>', 1)) FROM hl WHERE body @1@ 'x';"},
      {"search::offsets over 1 MiB of indexed words",
       "SELECT VALUE array::len(search::offsets(1)) FROM hl WHERE body @1@ 'x';"},
      {"the compile of a 1 MB pattern of counted repeats",
       "RETURN string::matches('aa', string::repeat('(a{2,100})', 100000));"},
      {"jaro of texts of many distinct characters",
       jaro_texts + " SELECT VALUE string::similarity::jaro($s, $t) FROM [1]" + kTimeout + ";"},
      {"levenshtein", pair + " SELECT VALUE string::distance::levenshtein($a, $b) FROM [1]" + kTimeout + ";"},
      {"damerau-levenshtein",
       pair + " SELECT VALUE string::distance::damerau_levenshtein($a, $b) FROM [1]" + kTimeout + ";"},
      {"fuzzy", pair + " SELECT VALUE string::similarity::fuzzy($a, $b) FROM [1]" + kTimeout + ";"},
      {"time::format with a long format",
       doubled("%c", 524288, 2, "$f") + " RETURN string::len(time::format(d'2021-01-01T00:00:00Z', $f));"},
      {"<string> of a large value", half + " RETURN string::len(<string> " + copies + ");"},
      {"string::concat of an array", half + " RETURN string::len(string::concat(" + copies + "));"},
      {"a conversion error showing a large value", half + " RETURN <int> " + copies + ";",
       "error: Expected a int but cannot convert ['"},
      {"search::analyze", std::string(kAnalyzers) + words + " RETURN array::len(search::analyze('words', $w));"},
      {"search::analyze with edgengram(1, 200)",
       std::string(kAnalyzers) + grams + " RETURN array::len(search::analyze('grams', $g));",
       "The n-grams of the text would take more than"},
      {"creating a record in a table with a search index",
       std::string(kAnalyzers) + words + " CREATE doc:1 SET body = $w RETURN NONE;"},
      {"string::html::sanitize", html + " RETURN string::len(string::html::sanitize($h));"},
      {"value::diff", lists + " RETURN array::len(value::diff($x, $y));"},
  };
}

// What a row's answer is: the ceiling's error, the row's own, or neither.
bool refused_as_expected(const RefusedRow& r, const std::string& last) {
  const bool ceiling = last.starts_with("error: Failed to allocate space for \"") &&
                       (last.find("MARQUEE_QUERY_MEMORY_LIMIT") != std::string::npos ||
                        last.find("MARQUEE_ALL_QUERIES_MEMORY_LIMIT") != std::string::npos);
  return ceiling || (!r.own.empty() && last.find(r.own) != std::string::npos);
}

// One line a row: its name, the process's rise above where it started, the
// length of the last answer, whether the answer was as expected, whether
// the next query was answered, and the start of the answer.
std::string report_row(const RefusedRow& r, std::uint64_t rise, const std::string& last, bool answered) {
  std::string head = last.substr(0, 160);
  std::ranges::replace_if(head, [](char c) { return c == '\t' || c == '\n' || c == '<' || c == '>'; }, ' ');
  return std::string(r.what) + "\t" + std::to_string(rise) + "\t" + std::to_string(last.size()) + "\t" +
         (refused_as_expected(r, last) ? "1" : "0") + "\t" + (answered ? "1" : "0") + "\t" + head + "\n";
}

TEST(RefusedStepsBody, DISABLED_OneAtATime) {
  fixture::Engine e(prepared_store());
  std::string report;
  for (const RefusedRow& r : refused_rows()) {
    reset_peak();
    const std::uint64_t before = resident_now();
    const fixture::Lines out = e.run(r.query);
    const std::uint64_t peak = resident_peak();
    const std::string last = out.empty() ? "" : out.back();
    const bool answered = e.run("RETURN 1").back() == "1";
    report += report_row(r, peak > before ? peak - before : 0, last, answered);
  }
  std::printf("<<<%s>>>", report.c_str());
}

// Four rows at once, each on a thread of its own, under the ceiling of all
// running queries; the process's rise is the peak of all four.
TEST(RefusedStepsBody, DISABLED_FourAtOnce) {
  fixture::Engine e(prepared_store());
  e.run(std::string(kAnalyzers));
  const std::vector<RefusedRow> rows = refused_rows();
  std::string report;
  for (std::size_t first = 0; first + 4 <= rows.size(); first += 4) {
    reset_peak();
    const std::uint64_t before = resident_now();
    std::string last[4];
    std::vector<std::thread> runs;
    for (std::size_t k = 0; k < 4; ++k)
      runs.emplace_back([&, k] {
        const fixture::Lines out = e.run(rows[first + k].query);
        last[k] = out.empty() ? "" : out.back();
      });
    for (std::thread& t : runs) t.join();
    const std::uint64_t peak = resident_peak();
    const bool answered = e.run("RETURN 1").back() == "1";
    for (std::size_t k = 0; k < 4; ++k)
      report += report_row(rows[first + k], peak > before ? peak - before : 0, last[k], answered);
  }
  std::printf("<<<%s>>>", report.c_str());
}

// The rows above, each failing with the ceiling's error (or its own) while
// the process's peak stays within the ceiling and 64 MiB of where it
// started, and the next query is answered: one at a time under a query's
// ceiling of 16 MiB, then four at once under a ceiling of all queries of
// 64 MiB (each query's being 32 MiB, so that the shared one refuses some).
// An error that shows a value it could
// not convert shows an excerpt of it.
TEST(Deadline, EveryStepIsRefusedAtTheCeiling) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  struct Run {
    const char* body;
    std::vector<std::pair<std::string, std::string>> env;
    std::uint64_t ceiling;
  };
  const Run runs[] = {
      {"RefusedStepsBody.DISABLED_OneAtATime",
       {{"MARQUEE_QUERY_MEMORY_LIMIT", "16777216"}, {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "67108864"}}, 16 * kMiB},
      {"RefusedStepsBody.DISABLED_FourAtOnce",
       {{"MARQUEE_QUERY_MEMORY_LIMIT", "33554432"}, {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "67108864"}}, 64 * kMiB},
  };
  const std::size_t rows = refused_rows().size();
  kvs::rocksdb::test::TempDir prepared;
  const std::string store = prepared / "db";
  ASSERT_TRUE(kvs::rocksdb::test::run_body("RefusedStepsBody.DISABLED_Prepare", {{"PINEBOX_REFUSED_STORE", store}}))
      << "the store was not prepared";
  for (Run run : runs) {
    SCOPED_TRACE(run.body);
    run.env.emplace_back("PINEBOX_REFUSED_STORE", store);
    const auto got = kvs::rocksdb::test::run_body(run.body, run.env);
    ASSERT_TRUE(got) << "the child did not end cleanly";
    std::size_t seen = 0;
    for (std::size_t at = 0; at < got->size();) {
      const std::size_t end = got->find('\n', at);
      const std::string line = got->substr(at, end - at);
      at = end == std::string::npos ? got->size() : end + 1;
      std::vector<std::string> f;
      for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        f.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      ASSERT_EQ(f.size(), 6u) << line;
      ++seen;
      SCOPED_TRACE(f[0]);
      const std::uint64_t rise = std::stoull(f[1]);
      EXPECT_EQ(f[3], "1") << "answered: " << f[5];
      EXPECT_EQ(f[4], "1") << "the next query was not answered";
      EXPECT_LT(rise, run.ceiling + 64 * kMiB + kHeldAside);
      EXPECT_LT(std::stoull(f[2]), 4096u) << "a long answer: " << f[5];
      std::printf("%s: rise %llu MiB: %s\n", f[0].c_str(), static_cast<unsigned long long>(rise >> 20),
                  f[5].substr(0, 110).c_str());
    }
    EXPECT_EQ(seen, run.body == runs[0].body ? rows : rows / 4 * 4);
    std::fflush(stdout);
  }
}

// Run by CeilingSettings in a process of its own, whose ceilings come from
// its environment: what the store said on standard error as it opened, the
// ceilings in force, and the answers to a plain query and to a 1 MiB build.
TEST(CeilingSettingsBody, DISABLED_OpenAndBuild) {
  testing::internal::CaptureStderr();
  fixture::Engine e;
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string one = e.run("RETURN 1").back();
  const std::string built = e.run("RETURN string::len(string::repeat('x', 1048576))").back();
  std::printf("<<<%llu %llu|%s|%s|%s>>>", static_cast<unsigned long long>(cnf::QUERY_MEMORY_LIMIT.get()),
              static_cast<unsigned long long>(cnf::ALL_QUERIES_MEMORY_LIMIT.get()), one.c_str(), built.c_str(),
              said.c_str());
}

// A ceiling of 0, or of 2^63 or more, is no ceiling: the account holds the largest
// it can instead of wrapping to a negative one that refused everything. A
// ceiling whose text does not read is the default, said once as the store
// opens.
TEST(Deadline, CeilingSettings) {
  const std::string query_default = std::to_string(cnf::query_memory_limit_default());
  const std::string all_default = std::to_string(cnf::queries_memory_limit_default());
  struct Case {
    const char* var;
    const char* text;
    std::string want;
  };
  const std::string answers = "|1|1048576|";
  const Case cases[] = {
      {"MARQUEE_QUERY_MEMORY_LIMIT", "9223372036854775808", "9223372036854775808 " + all_default + answers},
      {"MARQUEE_QUERY_MEMORY_LIMIT", "18446744073709551615", "18446744073709551615 " + all_default + answers},
      {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "9223372036854775808", query_default + " 9223372036854775808" + answers},
      {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "18446744073709551615", query_default + " 18446744073709551615" + answers},
      // 0 is the usual "no limit": no ceiling, not one of 0 bytes.
      {"MARQUEE_QUERY_MEMORY_LIMIT", "0", "0 " + all_default + answers},
      {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "0", query_default + " 0" + answers},
      {"MARQUEE_QUERY_MEMORY_LIMIT", "abc",
       query_default + " " + all_default + answers + "MARQUEE_QUERY_MEMORY_LIMIT: \"abc\" is not an unsigned 64-bit integer; " +
           query_default + " is used instead\n"},
      {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "abc",
       query_default + " " + all_default + answers +
           "MARQUEE_ALL_QUERIES_MEMORY_LIMIT: \"abc\" is not an unsigned 64-bit integer; " + all_default +
           " is used instead\n"},
  };
  for (const Case& c : cases) {
    const auto got = kvs::rocksdb::test::run_body("CeilingSettingsBody.DISABLED_OpenAndBuild", {{c.var, c.text}});
    ASSERT_TRUE(got) << c.var << "=" << c.text << ": the child did not end cleanly";
    EXPECT_EQ(*got, c.want) << c.var << "=" << c.text;
  }
}

// The same for what a query builds and keeps, however it builds it: each
// statement of a chain doubles what the one before left in a variable, a
// recursion keeps every level's argument, a sort holds its rows. The query
// ends with the ceiling's error, and the process stays up and within a
// few ceilings of where it started: a variable may hold a ceiling's worth
// while the next statement builds on it, and a sort holds its rows beside
// the numbers they come from and its own lists. Each row starts once what
// the rows before freed has gone back to the system, so that its peak is
// its own whole footprint (3.05 ceilings for the sorts), none of it found
// among blocks freed before.
TEST(Deadline, WhatAQueryHoldsCountsAgainstItsCeiling) {
  // The sanitizers' builds make every block many times dearer: there the
  // ceiling is a quarter as high and the rows hold a quarter as many
  // numbers, so that each query still builds past it, in a quarter of the
  // blocks.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kQuarterTurns = 2;
#else
  constexpr int kQuarterTurns = 0;
#endif
  const std::uint64_t most = ceiling(kQuarterTurns ? "33554432" : "134217728");
  fixture::Engine e;
  auto chain = [](const std::string& first, const std::string& step, int turns) {
    std::string q = "LET $a = " + first + ";";
    for (int i = 0; i < turns; ++i) q += " LET $a = " + step + ";";
    return q;
  };
  const std::string limit_text = "error: Failed to allocate space for \"";
  const std::string rows = chain("array::range(0, 16384)", "array::concat($a, $a)", 6 - kQuarterTurns);
  struct Row {
    const char* what;
    std::string query;
  };
  const Row cases[] = {
      {"array::concat of a variable with itself", chain("[1]", "array::concat($a, $a)", 28) + " RETURN 'built';"},
      {"an array literal naming a variable twice", chain("[1]", "[$a, $a]", 30) + " RETURN 'built';"},
      {"an object literal naming a variable twice", chain("{}", "{a: $a, b: $a}", 30) + " RETURN 'built';"},
      {"array::append of a variable to itself", chain("[1]", "array::append($a, $a)", 30) + " RETURN 'built';"},
      {"a recursive function doubling an array",
       "DEFINE FUNCTION fn::grow($a: array, $n: int) { IF $n == 0 { RETURN $a; }; RETURN fn::grow(array::concat($a, "
       "$a), $n - 1); }; RETURN array::len(fn::grow([1], 40));"},
      {"a recursive function doubling a text",
       "DEFINE FUNCTION fn::twice($s: string, $n: int) { IF $n == 0 { RETURN $s; }; RETURN fn::twice($s + $s, $n - "
       "1); }; RETURN string::len(fn::twice(string::repeat('x', 1048576), 40));"},
      // A million numbers fit under the ceiling; their rows and the sort's
      // own lists do not.
      {"ordering rows at random", rows + " SELECT * FROM $a ORDER BY rand();"},
      // The deadline is the sort's checked way, far enough off that a
      // loaded sanitizer build still meets the ceiling first.
      {"ordering rows at random, with a deadline", rows + " SELECT * FROM $a ORDER BY rand() TIMEOUT 1m;"},
      {"ordering rows by their value", rows + " SELECT $this AS v FROM $a ORDER BY v DESC;"},
      {"ordering rows by their value, with a deadline",
       rows + " SELECT $this AS v FROM $a ORDER BY v DESC TIMEOUT 1m;"},
  };
  for (const Row& r : cases) {
    SCOPED_TRACE(r.what);
    reset_peak();
    const std::uint64_t before = resident_now();
    const auto t0 = steady_clock::now();
    const fixture::Lines out = e.run(r.query);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0);
    ASSERT_FALSE(out.empty());
    bool refused = false;
    for (const std::string& l : out)
      refused |= l.starts_with(limit_text) && l.find("MARQUEE_QUERY_MEMORY_LIMIT") != std::string::npos;
    EXPECT_TRUE(refused) << out.back().substr(0, 300);
    EXPECT_LT(resident_peak(), before + 3 * most + most / 4 + kHeldAside)
        << "peak " << resident_peak() << " from " << before;
    std::printf("%s: peak %llu MiB from %llu MiB, %lld ms: %s\n", r.what,
                static_cast<unsigned long long>(resident_peak() >> 20), static_cast<unsigned long long>(before >> 20),
                static_cast<long long>(took.count()), out.back().substr(0, 120).c_str());
    std::fflush(stdout);
    // The process is still there and answers.
    EXPECT_EQ(e.run("RETURN 1").back(), "1");
  }
}

// A stop from another thread (the program closing) ends the same loops
// within a second, with the cancellation's error, where no TIMEOUT was
// given: run to the end, each would take many seconds.
TEST(Deadline, AStopEndsLongStatementsAtOnce) {
  const std::string a = "string::repeat('ab', 50000)", b = "string::repeat('ba', 50000)";
  const std::string queries[] = {
      "SELECT VALUE string::distance::levenshtein(" + a + ", " + b + ") FROM [1]",
      "SELECT * FROM |t:10000000|",
      "CREATE |t:10000000| RETURN NONE",
  };
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    fixture::Engine e;
    fixture::Lines out;
    std::thread run([&] { out = e.run(q); });
    std::this_thread::sleep_for(300ms);
    const auto t0 = steady_clock::now();
    e.ds->running_queries()->stop_all();
    run.join();
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "error: The query was not executed due to a cancelled transaction");
    EXPECT_LE(took.count(), 1000) << q;
    std::printf("stopped after %lld ms: %s\n", static_cast<long long>(took.count()), q.substr(0, 60).c_str());
  }
}

}  // namespace
}  // namespace engine::ds
