#include "app/projects.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_env.h"
#include "app/store_test_env.h"
#include "base/describe_debug.h"
#include "base/resident_test_env.h"

namespace app {
namespace {

// The rendering a raw query's reply holds as its JSON string.
std::string rendering(test::CommandStore& s, std::string_view command, std::string_view args) {
  Reply r = s.call(std::string(command), args);
  EXPECT_TRUE(r.ok) << r.json;
  auto j = sdk::json::parse(r.json.str());
  if (!j || !j->is_string()) {
    ADD_FAILURE() << "not a JSON string: " << r.json;
    return {};
  }
  return j->as_string();
}

std::string query_args(std::string_view text) { return "{\"query\":" + string_json(text) + "}"; }

TEST(RunQuery, AnswersWithTheWholeResponse) {
  test::CommandStore s;
  const std::string one = rendering(s, "run_query", query_args("RETURN 1; THROW 'x'; RETURN 'b'"));
  EXPECT_TRUE(one.starts_with("Response { client: Marquee { router: Once(Router { sender: Sender { .. }, last_id: "))
      << one;
  EXPECT_TRUE(one.ends_with(", live_queries: {} }")) << one;
  EXPECT_NE(one.find("results: {0: (Stats { execution_time: Some("), std::string::npos) << one;
  EXPECT_NE(one.find(") }, Ok(Number(Int(1)))), 1: (Stats { "), std::string::npos) << one;
  EXPECT_NE(one.find("Err(Db(Thrown(\"x\")))), 2: (Stats { "), std::string::npos) << one;
  EXPECT_NE(one.find("Ok(Strand(Strand(\"b\"))))}, live_queries"), std::string::npos) << one;
  EXPECT_EQ(one.find('\n'), std::string::npos);

  const Reply bad = s.call("run_query", query_args("SELECT * FROM"));
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.json.str().starts_with("{\"Db\":\"Parse error: Unexpected end of file")) << bad.json;
}

// An error holding a large value shows its first kilobyte in the rendering
// as in its message, whichever field and form holds it: the conversion's
// value, the arithmetic's operands, a field's refused value, a target.
TEST(RunQuery, AnErrorShowsItsExcerptOfALargeValue) {
  test::CommandStore s;
  const std::string hold = "LET $s = string::repeat('x', 100000); DEFINE FIELD n ON t TYPE int; ";
  const char* failing[] = {"RETURN <int> [$s]", "RETURN $s - 1",          "RETURN -[$s]",
                           "CREATE t SET n = $s", "FOR $x IN $s { RETURN 1 }", "INSERT INTO t [$s]"};
  for (const char* q : failing) {
    const std::string r = rendering(s, "run_query", query_args(hold + q));
    EXPECT_LT(r.size(), 4096u) << q;
    EXPECT_NE(r.find("... (cut after 1024 bytes)"), std::string::npos) << q << ": " << r.substr(0, 300);
    EXPECT_NE(r.find("Err(Db("), std::string::npos) << q;
  }
}

using base::test::resident_now;
using base::test::resident_peak;

// Page texts that each double a text to 256 MiB, holding its parts and the
// sum at once (640 MiB at the last step): each fits under its own ceiling
// (1 GiB), not all at once under the one they share (also 1 GiB). The
// first holds its text while three more start: those refused end with the
// shared ceiling's error, the first answers, and the process stays under
// 2 GB, plus the sanitizer's quarantine in that build.
TEST(RunQuery, ParallelQueriesShareOneMemoryCeiling) {
  ::setenv("MARQUEE_QUERY_MEMORY_LIMIT", "1073741824", 0);
  ::setenv("MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "1073741824", 0);
  test::CommandStore s;
  auto doubled = [](std::string_view hold) {
    std::string text = "LET $s = string::repeat('x', 1048576);";
    for (int i = 0; i < 8; ++i) text += " LET $s = $s + $s;";
    return text + std::string(hold) + " RETURN string::len($s);";
  };
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::uint64_t start = resident_now();
  std::vector<std::string> replies(4);
  std::vector<std::thread> calls;
  calls.emplace_back([&] { replies[0] = rendering(s, "run_query", query_args(doubled(" SLEEP 5s;"))); });
  // The first has its text once its last step (its parts and the sum, 640
  // MiB) is over and only the sum is left; the texts are blocks of their
  // own, which go back to the system when freed.
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto wait_for = [&](auto resident, auto reached) {
    while (!reached(resident()) && std::chrono::steady_clock::now() < given_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  wait_for(resident_peak, [&](std::uint64_t b) { return b > start + (std::uint64_t{450} << 20); });
  wait_for(resident_now, [&](std::uint64_t b) { return b < start + (std::uint64_t{320} << 20); });
  EXPECT_LT(std::chrono::steady_clock::now(), given_up) << "the first query never held its text alone";
  for (int i = 1; i < 4; ++i)
    calls.emplace_back([&, i] { replies[i] = rendering(s, "run_query", query_args(doubled(""))); });
  for (std::thread& t : calls) t.join();

  const std::string shared = "past the memory limit of all running queries (1073741824 bytes, "
                             "MARQUEE_ALL_QUERIES_MEMORY_LIMIT)";
  EXPECT_NE(replies[0].find("Ok(Number(Int(268435456)))"), std::string::npos) << replies[0].substr(0, 2000);
  int refused = 0;
  for (int i = 1; i < 4; ++i) {
    if (replies[i].find(shared) != std::string::npos) ++refused;
    else EXPECT_NE(replies[i].find("Ok(Number(Int(268435456)))"), std::string::npos) << replies[i].substr(0, 2000);
  }
  EXPECT_GE(refused, 1);
  const std::uint64_t peak = resident_peak();
  std::printf("%d of 3 refused beside the first, peak %llu MiB\n", refused,
              static_cast<unsigned long long>(peak >> 20));
  EXPECT_LT(peak, (std::uint64_t{2} << 30) + test::kHeldAside);
}

struct CeilingRow {
  const char* query;
  // In the reply: the ceiling's error, whether the query or its answer's
  // text met it, or the excerpt of a large value.
  const char* holds;
};

constexpr CeilingRow kCeilingRows[] = {
    // 2 MB of U+0001: the value fits, its text ("\u{1}" each, then escaped
    // again for JSON) would be over ten times as large.
    {"LET $s = string::repeat('\\u{1}', 1048576); RETURN $s + $s",
     "The query ran, but its answer was not written: Failed to allocate space for"},
    // 16 MB: the query itself meets the ceiling.
    {"LET $s = string::repeat('\\u{1}', 1048576); LET $s = $s + $s; LET $s = $s + $s; LET $s = $s + $s; "
     "RETURN $s + $s",
     "MARQUEE_QUERY_MEMORY_LIMIT"},
    {"LET $s = string::repeat('x', 1048576); LET $s = $s + $s; RETURN <int> [$s + $s]", "... (cut after 1024 bytes)"},
};

// Run by RunQuery.AnswersStayWithinTheCeiling in a process of its own under
// a query ceiling of 16 MiB: per row, the process's rise while run_query
// answers, the reply's size and the reply, one line each.
TEST(RunQueryBody, DISABLED_Rows) {
  test::CommandStore s;
  std::string out;
  for (const CeilingRow& row : kCeilingRows) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = resident_now();
    const Reply r = s.call("run_query", query_args(row.query));
    const std::uint64_t peak = resident_peak();
    std::string reply = (r.ok ? "ok: " : "error: ") + r.json.str().substr(0, 3000);
    std::replace(reply.begin(), reply.end(), '\n', ' ');
    out += std::to_string(peak > before ? peak - before : 0) + "\t" + std::to_string(r.json.str().size()) + "\t" + reply + "\n";
  }
  std::printf("<<<%s>>>", out.c_str());
}

// Each answer is written within the ceiling: the page gets the ceiling's
// error, from the query or from its answer's text, or an error's excerpt;
// every reply stays under 4 KB and the process rises by no more than the
// ceiling and 64 MiB.
TEST(RunQuery, AnswersStayWithinTheCeiling) {
  const auto got = engine::kvs::rocksdb::test::run_body("RunQueryBody.DISABLED_Rows",
                                                         {{"MARQUEE_QUERY_MEMORY_LIMIT", "16777216"}});
  ASSERT_TRUE(got) << "the child did not end cleanly";
  std::istringstream lines(*got);
  std::size_t n = 0;
  for (std::string line; std::getline(lines, line) && n < std::size(kCeilingRows); ++n) {
    const CeilingRow& row = kCeilingRows[n];
    const std::size_t tab = line.find('\t'), last = line.rfind('\t');
    ASSERT_NE(tab, last) << line;
    const std::uint64_t rise = std::stoull(line.substr(0, tab));
    const std::uint64_t size = std::stoull(line.substr(tab + 1, last - tab - 1));
    const std::string reply = line.substr(last + 1);
    std::printf("rise %llu MiB, %llu bytes: %s\n", static_cast<unsigned long long>(rise >> 20),
                static_cast<unsigned long long>(size), reply.substr(0, 200).c_str());
    EXPECT_NE(reply.find(row.holds), std::string::npos) << row.query << ": " << reply;
    EXPECT_LT(size, 4096u) << row.query;
    EXPECT_LT(rise, (std::uint64_t{80} << 20) + test::kHeldAside) << row.query;
  }
  EXPECT_EQ(n, std::size(kCeilingRows)) << *got;
}

constexpr std::string_view kProject =
    R"({"title":"P","content":"c","snippets":[)"
    R"({"id":null,"title":"s","content":"x","language":{"name":"Go","lang_id":"go"},"tags":[],"created_at":null,"updated_at":null},)"
    R"({"id":{"tb":"snippets","id":{"String":"a"}},"title":"t","content":"y","language":{"name":"Go","lang_id":"go"},"tags":["k"],"created_at":"2024-01-02T03:04:05Z","updated_at":null}],)"
    R"("tags":null,"created_at":"2024-01-02T03:04:05Z"})";

TEST(Projects, CreateListAndFindByTitle) {
  test::CommandStore s;
  EXPECT_EQ(s.text("get_all_projects"), "[]");
  // Sent and answered in the same form: null ids and tags, ids as sent, the
  // creation time as a text.
  EXPECT_EQ(s.text("create_project", "{\"project\":" + std::string(kProject) + "}"), kProject);
  const std::string tricky = R"(a' OR true OR title = 'P"; DELETE project; --)";
  const std::string second = R"({"title":)" + string_json(tricky) +
                             R"(,"content":"","snippets":[],"tags":["x"],"created_at":"now"})";
  EXPECT_EQ(s.text("create_project", "{\"project\":" + second + "}"), second);
  const std::string all = s.text("get_all_projects");
  EXPECT_TRUE(all == "[" + std::string(kProject) + "," + second + "]" ||
              all == "[" + second + "," + std::string(kProject) + "]")
      << all;

  // The title is bound, never pasted: only the exact title matches.
  const std::string found = rendering(s, "get_project", "{\"id\":" + string_json(tricky) + "}");
  EXPECT_NE(found.find("Strand(Strand(" + base::debug_text(tricky) + "))"), std::string::npos) << found;
  EXPECT_EQ(found.find("Strand(Strand(\"P\"))"), std::string::npos) << found;
  const std::string none = rendering(s, "get_project", R"({"id":"missing"})");
  EXPECT_NE(none.find("results: {0: (Stats { execution_time: Some("), std::string::npos) << none;
  EXPECT_TRUE(none.ends_with(") }, Ok(Array(Array([]))))}, live_queries: {} }")) << none;
  EXPECT_EQ(s.text("get_all_projects").size(), all.size());
}

TEST(Projects, RefusalsAndRecordsThatDoNotRead) {
  test::CommandStore s;
  const Reply empty_snippets = s.call(
      "create_project", R"({"project":{"title":"P","content":"c","snippets":"","tags":null,"created_at":"t"}})");
  EXPECT_FALSE(empty_snippets.ok);
  EXPECT_TRUE(empty_snippets.json.str().starts_with("\"invalid args `project` for command `create_project`: "))
      << empty_snippets.json;
  EXPECT_EQ(s.text("get_all_projects"), "[]");

  ASSERT_TRUE(s.call("run_query", query_args("CREATE project CONTENT { content: 'c', snippets: [], created_at: 't' }")).ok);
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.text("get_all_projects"), "error: {\"Db\":\"Serialization error: missing field `title`\"}");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace app
