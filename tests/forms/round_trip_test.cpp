// Every described engine type, generated from its description, written and
// read back in every form: content under both human-readable settings, the
// stored form and JSON. Seeded: a failure names its seed and shows the
// value's diagnostic text. FORMS_SEED and FORMS_COUNT change the run;
// FORMS_SEEDS_DIR writes generated instances there as fuzz seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/forms/forms.h"

namespace forms {

std::map<std::string, Type>& registry() {
  static std::map<std::string, Type> r;
  return r;
}

namespace {

const std::map<std::string, Type>& filled() {
  static const bool once = [] {
    add_values_legs();
    add_code_legs();
    add_clauses_legs();
    add_statements_legs();
    add_definitions_legs();
    add_table_definitions_legs();
    add_alter_legs();
    add_access_legs();
    add_grants_legs();
    add_values_digests();
    add_code_digests();
    add_clauses_digests();
    add_statements_digests();
    add_definitions_digests();
    add_table_definitions_digests();
    add_alter_digests();
    add_access_digests();
    add_grants_digests();
    return true;
  }();
  (void)once;
  return registry();
}

std::uint32_t env_number(const char* name, std::uint32_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10)) : fallback;
}

TEST(Forms, EveryStoredTypeIsRegisteredWithAllThreeLegs) {
  const auto& r = filled();
  EXPECT_GT(r.size(), 150u);
  for (const auto& name : stored_group_types()) {
    auto t = r.find(name);
    ASSERT_NE(t, r.end()) << name << " is described but not in the registry";
  }
  for (const auto& [name, t] : r)
    for (const char* leg : {"content", "stored", "JSON"}) EXPECT_TRUE(t.legs.count(leg)) << name << " has no " << leg << " leg";
}

TEST(Forms, EveryRegisteredTypeReadsBackInEveryForm) {
  const std::uint32_t seed = env_number("FORMS_SEED", 20261220);
  const int count = static_cast<int>(env_number("FORMS_COUNT", 200));
  std::size_t checked = 0;
  for (const auto& [name, t] : filled()) {
    for (const auto& [leg, check] : t.legs) {
      const std::string failure = check(seed + static_cast<std::uint32_t>(checked), count);
      EXPECT_TRUE(failure.empty()) << name << "\n" << failure;
    }
    ++checked;
  }
  if (const char* dir = std::getenv("FORMS_SEEDS_DIR")) {
    write_content_seeds(dir, seed);
    write_json_seeds(dir, seed);
  }
}

// Every form's bytes stay as they were: the digests of a fixed run against
// testdata/digests.txt. After a deliberate change of a form, FORMS_DIGESTS_OUT
// names a file to write the new digests to, for review and to replace the
// kept ones.
TEST(Forms, EveryFormKeepsItsBytes) {
  std::string now;
  for (const auto& [name, t] : filled()) {
    ASSERT_TRUE(t.digest) << name << " has no digest";
    now += t.digest(20260101, 96);
  }
  if (const char* out = std::getenv("FORMS_DIGESTS_OUT")) std::ofstream(out) << now;
  std::ifstream kept_file(std::string(PINEBOX_SOURCE_DIR) + "/tests/forms/testdata/digests.txt");
  ASSERT_TRUE(kept_file) << "tests/forms/testdata/digests.txt is missing";
  std::stringstream kept;
  kept << kept_file.rdbuf();
  std::map<std::string, std::string> before, after;
  auto split = [](const std::string& text, std::map<std::string, std::string>& into) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      const auto at = line.rfind(' ');
      if (at != std::string::npos) into[line.substr(0, at)] = line.substr(at + 1);
    }
  };
  split(kept.str(), before);
  split(now, after);
  std::string moved;
  for (const auto& [what, digest] : after) {
    auto b = before.find(what);
    if (b == before.end()) moved += "  new: " + what + "\n";
    else if (b->second != digest) moved += "  changed: " + what + "\n";
  }
  for (const auto& [what, digest] : before)
    if (!after.count(what)) moved += "  gone: " + what + "\n";
  EXPECT_TRUE(moved.empty()) << "forms whose bytes moved:\n" << moved;
}

}  // namespace
}  // namespace forms
