#include "engine/sql/kept.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

  const std::regex budget(R"(^- (.+?): ([0-9,]+) MiB (for the process|per datastore)\b.*$)");
  const std::regex none(R"(^- (.+?): no budget\b.*$)");
  const std::regex together(R"(^Together ([0-9,]+) MiB with one datastore)");
  std::vector<std::string> listed;
  std::optional<std::uint64_t> total;
  std::istringstream lines(readme.substr(at));
  for (std::string line; std::getline(lines, line) && !total;) {
    std::smatch m;
    if (std::regex_match(line, m, budget)) {
      listed.push_back(m[1].str() + ": " + std::to_string(number(m[2].str())) + " MiB " + m[3].str());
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
                                       (h.per == Per::Process ? "for the process" : "per datastore")));
  EXPECT_EQ(listed, held);
  ASSERT_TRUE(total) << "no \"Together ... MiB with one datastore\" after the list";
  EXPECT_EQ(*total, sum(1) / kMiB);
}

}  // namespace
}  // namespace engine::sql::kept
