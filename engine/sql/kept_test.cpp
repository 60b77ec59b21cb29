/*
 * Holds the list of what outlives a query against the README's text and against the accounts its
 * measured lines use. The README test turns both sides into strings of one shape and compares
 * them, and it needs PINEBOX_SOURCE_DIR in the environment. The other tests check that the
 * measured lines and the accounts pair off one to one, and that memory taken under a holder's
 * account shows in its line and not in the query running on the thread.
 */
#include "engine/sql/kept.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace engine::sql::kept {
namespace {

// "1,944" as 1944.
std::uint64_t number(std::string text) {
  std::erase(text, ',');
  return std::stoull(text);
}

// The README's list of what outlives a query, and its sum, are the list's.
TEST(Kept, TheReadmeListsWhatTheListHolds) {
  const char* source = std::getenv("PINEBOX_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "PINEBOX_SOURCE_DIR names the source tree";
  std::ifstream in(std::string(source) + "/README.md");
  ASSERT_TRUE(in) << "no README.md in " << source;
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string readme = whole.str();
  const auto at = readme.find("What outlives a query");
  ASSERT_NE(at, std::string::npos) << "the README says nothing of what outlives a query";

  // A line such as "- the compiled regular expressions: 128 MiB for the process, measured" matches
  // in four groups; the last is empty when the line does not say measured.
  const std::regex budget(R"(^- (.+?): ([0-9,]+) MiB (for the process|per datastore)(, measured)?\b.*$)");
  const std::regex none(R"(^- (.+?): no budget\b.*$)");
  const std::regex together(R"(^Together ([0-9,]+) MiB with one datastore)");
  std::vector<std::string> listed;
  std::optional<std::uint64_t> total;
  // Reading starts at the heading and stops at the first "Together" line, so bullets elsewhere in
  // the README are not taken for holders.
  std::istringstream lines(readme.substr(at));
  for (std::string line; std::getline(lines, line) && !total;) {
    std::smatch m;
    if (std::regex_match(line, m, budget)) {
      listed.push_back(m[1].str() + ": " + std::to_string(number(m[2].str())) + " MiB " + m[3].str() + m[4].str());
    } else if (std::regex_match(line, m, none)) {
      listed.push_back(m[1].str() + ": no budget");
    } else if (std::regex_search(line, m, together)) {
      total = number(m[1].str());
    }
  }
  std::vector<std::string> held;
  for (const Holder& h : holders())
    held.push_back(std::string(h.name) + ": " +
                   (h.bytes == 0 ? std::string("no budget")
                                 : std::to_string(h.bytes / kMiB) + " MiB " +
                                       (h.per == Per::Process ? "for the process" : "per datastore") +
                                       (h.measured ? ", measured" : "")));
  // Vectors compare element by element, so the README must also keep the list's order.
  EXPECT_EQ(listed, held);
  ASSERT_TRUE(total) << "no \"Together ... MiB with one datastore\" after the list";
  // The sum is divided once at the end, so parts of a MiB cut from single lines above can still
  // count here.
  EXPECT_EQ(*total, sum(1) / kMiB);
}

// Each account under what outlives the work is one line's: every measured
// line has its own, and a measured line has a budget to be measured against.
TEST(Kept, EachAccountIsOneLines) {
  std::map<Measured, std::vector<std::string_view>> lines;
  for (const Holder& h : holders()) {
    if (!h.measured) continue;
    lines[*h.measured].push_back(h.name);
    EXPECT_NE(h.bytes, 0u) << h.name << " is measured against no budget";
  }
  // Indexing the map creates an empty entry for an account that no holder names, so a forgotten
  // one fails with size 0 instead of being passed over.
  for (std::size_t i = 0; i < kMeasured; ++i)
    EXPECT_EQ(lines[static_cast<Measured>(i)].size(), 1u)
        << "account " << i << " is on " << ::testing::PrintToString(lines[static_cast<Measured>(i)]);
}

// What a holder makes under an account from its line counts in the line's
// account, and in no query's, even on a query's thread.
TEST(Kept, WhatAHolderMakesCountsInItsLineAndNoQuery) {
  using base::memory::Account;
  using base::memory::Charging;
  constexpr std::size_t kBlock = 4 << 20;
  for (std::size_t i = 0; i < kMeasured; ++i) {
    const auto m = static_cast<Measured>(i);
    const base::memory::AccountRef query = Account::make(64 << 20, nullptr, base::memory::Holds::Work);
    const Charging on_query(query);
    const base::memory::AccountRef holder = account(m);
    // Only the growth from here on is compared, since the lines live as long as the process and
    // may already hold something.
    const std::int64_t line_before = line_account(m).used();
    void* held = nullptr;
    {
      const Charging on_holder(holder);
      held = std::memset(::operator new(kBlock), 1, kBlock);
    }
    EXPECT_GE(line_account(m).used() - line_before, static_cast<std::int64_t>(kBlock)) << "line " << i;
    // The query's account is still the outer one on this thread, so a block charged to the wrong
    // place would show here.
    EXPECT_LT(query->used(), static_cast<std::int64_t>(kBlock)) << "line " << i;
    {
      // The block is given back under the account it was taken under, and the line's growth must
      // then fall below the block's size again.
      const Charging on_holder(holder);
      ::operator delete(held);
    }
    EXPECT_LT(line_account(m).used() - line_before, static_cast<std::int64_t>(kBlock)) << "line " << i;
  }
}

}  // namespace
}  // namespace engine::sql::kept
