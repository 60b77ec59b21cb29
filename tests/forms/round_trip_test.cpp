// Every described engine type, generated from its description, written and
// read back in every form: content under both human-readable settings, the
// stored form and JSON. Seeded: a failure names its seed and shows the
// value's diagnostic text. FORMS_SEED and FORMS_COUNT change the run;
// FORMS_SEEDS_DIR writes generated instances there as fuzz seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

}  // namespace
}  // namespace forms
