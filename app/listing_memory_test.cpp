// The snippet listing under a query ceiling: each row is written into the
// reply as the query makes it, so that the process holds the reply and
// about one snippet beside it, and a listing past the ceiling is refused
// with the ceiling's error before the process passes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_env.h"
#include "base/resident_test_env.h"
#include "sdk/json/parse.h"

namespace app {
namespace {

using base::test::kHeldAside;
using test::Page;
using base::test::reset_peak;
using base::test::resident_now;
using base::test::resident_peak;

constexpr std::uint64_t kListCeiling = std::uint64_t{64} << 20;
constexpr std::size_t kListSnippet = std::size_t{1} << 20;

std::string listing_path() { return std::getenv("PINEBOX_LIST_PATH"); }

Page open_listing_page() {
  auto c = sdk::Marquee::connect(sdk::Endpoint::parse("rocksdb://" + listing_path()));
  EXPECT_TRUE(c) << (c ? "" : c.error().message());
  EXPECT_TRUE(c->use_ns_db("main", "main"));
  return Page(std::move(*c));
}

std::string listing_text(Page& p, std::string name, std::string_view args = "{}") {
  const auto r = p.call_json(std::move(name), args, std::chrono::seconds(300));
  if (!r) return "error: no reply";
  return r->ok ? r->json.str() : "error: " + r->json.str();
}

// Child body: adds PINEBOX_LIST_ADD snippets of 1 MiB to the store, at the
// default ceiling.
TEST(ListingChild, DISABLED_Add) {
  Page p = open_listing_page();
  test::Printed quiet;
  std::string failure;
  if (listing_text(p, "get_all_languages") == "[]") {
    EXPECT_EQ(listing_text(p, "init_db"), "null");
    EXPECT_EQ(listing_text(p, "initialize_languages"), "null");
  }
  const int n = std::stoi(std::getenv("PINEBOX_LIST_ADD"));
  const std::string content(kListSnippet, 'x');
  for (int i = 0; i < n && failure.empty(); ++i) {
    const std::string r = listing_text(p, "create_snippet",
                                  "{\"snippet\":{\"title\":\"s" + std::to_string(i) + "\",\"content\":\"" + content +
                                      "\",\"language\":{\"name\":\"Go\",\"lang_id\":\"go\"},\"tags\":[\"shared\"]}}");
    if (!r.starts_with("{")) failure = r.substr(0, 300);
  }
  std::printf("<<<%s>>>", failure.c_str());
}

// The arguments of PINEBOX_LIST_COMMAND: for get_multiple_snippets, the
// ids of every snippet, as the page names a collection's; for search, the
// name of the tag every snippet has.
std::string listing_args(Page& p, const std::string& command) {
  if (command == "search") return "{\"query\":\"shared\"}";
  if (command != "get_multiple_snippets") return "{}";
  auto resp = p.query("SELECT VALUE record::id(id) FROM snippets");
  EXPECT_TRUE(resp) << (resp ? "" : resp.error().message());
  if (!resp) return "{}";
  auto keys = resp->take<std::vector<engine::sql::Value>>(0);
  EXPECT_TRUE(keys) << (keys ? "" : keys.error().message());
  std::string args = "{\"ids\":[";
  if (keys)
    for (const engine::sql::Value& k : *keys)
      args += (args.ends_with("[") ? "{\"id\":{\"String\":\"" : ",{\"id\":{\"String\":\"") +
              std::string(k.as_strand()) + "\"},\"tb\":\"snippets\"}";
  return args + "]}";
}

// Child body: PINEBOX_LIST_COMMAND (the listing when unset) under the
// test's ceiling: the process's rise while it is answered, its size, and
// its first bytes.
TEST(ListingChild, DISABLED_List) {
  Page p = open_listing_page();
  const char* named = std::getenv("PINEBOX_LIST_COMMAND");
  const std::string command = named ? named : "get_all_snippets";
  const std::string args = listing_args(p, command);
  reset_peak();
  const std::uint64_t before = resident_now();
  const auto r = p.call_json(command, args, std::chrono::seconds(300));
  const std::uint64_t peak = resident_peak();
  ASSERT_TRUE(r);
  std::printf("<<<%llu\t%zu\t%s%s>>>", static_cast<unsigned long long>(peak > before ? peak - before : 0),
              r->json.size(), r->ok ? "" : "error: ", r->json.str().substr(0, 300).c_str());
}

// Child body: three listings asked at once, each reply held by its asker
// until all three have come: the process's rise, how many answered, and
// the first refusal.
TEST(ListingChild, DISABLED_ThreeAtOnce) {
  Page p = open_listing_page();
  reset_peak();
  const std::uint64_t before = resident_now();
  std::optional<app::Reply> replies[3];
  {
    std::vector<std::thread> askers;
    for (auto& r : replies)
      askers.emplace_back([&p, &r] {
        if (auto got = p.call_json("get_all_snippets", "{}", std::chrono::seconds(300))) r.emplace(std::move(*got));
      });
    for (auto& t : askers) t.join();
  }
  const std::uint64_t peak = resident_peak();
  int answered = 0;
  std::string refused;
  for (const auto& r : replies) {
    if (r && r->ok && r->json.size() > kListCeiling / 2) ++answered;
    else if (r && refused.empty()) refused = r->json.str().substr(0, 300);
    else if (!r && refused.empty()) refused = "(no reply)";
  }
  std::printf("<<<%llu\t%d\t%s>>>", static_cast<unsigned long long>(peak > before ? peak - before : 0), answered,
              refused.c_str());
}

struct Listed {
  std::uint64_t rise = 0;
  std::size_t size = 0;
  std::string head;
};

Listed listed_under_ceiling(const std::string& path, const std::string& command = "get_all_snippets") {
  const auto got = engine::kvs::rocksdb::test::run_body(
      "ListingChild.DISABLED_List", {{"PINEBOX_LIST_PATH", path},
                                     {"MARQUEE_QUERY_MEMORY_LIMIT", std::to_string(kListCeiling)},
                                     {"PINEBOX_LIST_COMMAND", command},
                                     // Under the address sanitizer what the listing frees stays
                                     // resident in its quarantine: a smaller one keeps that, with
                                     // its size classes' rounding, within kHeldAside.
                                     {"ASAN_OPTIONS", "quarantine_size_mb=128"}});
  EXPECT_TRUE(got) << "the listing's child did not end cleanly";
  if (!got) return {};
  const std::size_t tab = got->find('\t'), last = got->find('\t', tab + 1);
  EXPECT_NE(last, std::string::npos) << *got;
  if (last == std::string::npos) return {};
  return {std::stoull(got->substr(0, tab)), std::stoull(got->substr(tab + 1, last - tab - 1)), got->substr(last + 1)};
}

void add_snippets(const std::string& path, int n) {
  const auto got = engine::kvs::rocksdb::test::run_body("ListingChild.DISABLED_Add",
                                                        {{"PINEBOX_LIST_PATH", path}, {"PINEBOX_LIST_ADD", std::to_string(n)}});
  ASSERT_TRUE(got) << "the adding child did not end cleanly";
  ASSERT_EQ(*got, "");
}

// Snippets of half the ceiling are answered with the process under the
// ceiling and a small margin; twice the ceiling is refused with its error,
// the process staying under it: the listing, the snippets of a
// collection, each of them read by a query of its own, and a search that
// every snippet matches, whose rows are ordered before the first is
// written.
TEST(Listing, HoldsTheReplyAndOneSnippetWithinTheCeiling) {
  test::TempDir dir;
  const std::string path = dir / "main.db";
  const int half = static_cast<int>(kListCeiling / 2 / kListSnippet);
  constexpr std::uint64_t kMargin = std::uint64_t{16} << 20;
  const char* const commands[] = {"get_all_snippets", "get_multiple_snippets", "search"};
  add_snippets(path, half);
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    const Listed within = listed_under_ceiling(path, command);
    std::printf("%s, half the ceiling: %zu bytes listed, rise %llu MiB\n", command, within.size,
                static_cast<unsigned long long>(within.rise >> 20));
    EXPECT_TRUE(within.head.starts_with("[{\"id\":")) << within.head;
    EXPECT_GT(within.size, kListCeiling / 2);
    EXPECT_LT(within.rise, kListCeiling + kMargin + kHeldAside);
  }

  add_snippets(path, 3 * half);
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    const Listed past = listed_under_ceiling(path, command);
    std::printf("%s, twice the ceiling: rise %llu MiB: %s\n", command,
                static_cast<unsigned long long>(past.rise >> 20), past.head.c_str());
    EXPECT_TRUE(past.head.starts_with("error: ")) << past.head;
    EXPECT_NE(past.head.find("MARQUEE_QUERY_MEMORY_LIMIT"), std::string::npos) << past.head;
    EXPECT_LT(past.rise, kListCeiling + kMargin + kHeldAside);
  }
}

// Replies count against the ceiling for all running queries until they are
// let go: three listings of half a query's ceiling asked at once, under an
// all-queries ceiling of a little more than two of them, hold no more than
// that ceiling; the one that would pass it is refused with its error.
TEST(Listing, ThreeAtOnceHoldNoMoreThanTheCeilingForAllQueries) {
  test::TempDir dir;
  const std::string path = dir / "main.db";
  constexpr std::uint64_t kAllCeiling = kListCeiling + kListCeiling / 4;
  constexpr std::uint64_t kMargin = std::uint64_t{16} << 20;
  add_snippets(path, static_cast<int>(kListCeiling / 2 / kListSnippet));
  const auto got = engine::kvs::rocksdb::test::run_body(
      "ListingChild.DISABLED_ThreeAtOnce", {{"PINEBOX_LIST_PATH", path},
                                            {"MARQUEE_QUERY_MEMORY_LIMIT", std::to_string(kListCeiling)},
                                            {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", std::to_string(kAllCeiling)}});
  ASSERT_TRUE(got) << "the listings' child did not end cleanly";
  std::printf("three at once: %s\n", got->c_str());
  const std::size_t tab = got->find('\t'), last = got->find('\t', tab + 1);
  ASSERT_NE(last, std::string::npos) << *got;
  const std::uint64_t rise = std::stoull(got->substr(0, tab));
  const int answered = std::stoi(got->substr(tab + 1, last - tab - 1));
  const std::string refused = got->substr(last + 1);
  EXPECT_GE(answered, 1) << *got;
  EXPECT_LE(answered, 2) << *got;
  EXPECT_NE(refused.find("MARQUEE_ALL_QUERIES_MEMORY_LIMIT"), std::string::npos) << *got;
  EXPECT_LT(rise, kAllCeiling + kMargin + kHeldAside) << *got;
}

}  // namespace
}  // namespace app
