// The generated fuzz seeds, and the names the stored form's groups list.
#include <filesystem>
#include <fstream>

#include "sdk/content/read_write.h"
#include "sdk/json/write.h"
#include "tests/forms/forms_env.h"

namespace forms {

// Odd instances are queries and even ones values, at most 12 of each, all drawn from one
// generator: the same seed writes the same files again, and a change in the order of the draws
// changes the later ones.
void write_content_seeds(const std::string& dir, std::uint32_t seed) {
  const std::filesystem::path at = std::filesystem::path(dir) / "fuzz_content_read";
  std::filesystem::create_directories(at);
  engine::sql::DescribedGen g(seed);
  for (int i = 0; i < 24; ++i) {
    auto w = i % 2 ? sdk::content::write(g.make<engine::sql::Query>(), false)
                   : sdk::content::write(g.make<engine::sql::Value>(), false);
    // A failed write leaves a gap in the numbering: if instance 5 fails, generated_4 is followed
    // by generated_6.
    if (!w) continue;
    std::ofstream(at / ("generated_" + std::to_string(i))) << '!' << sdk::content::render(*w, true);
  }
}

void write_json_seeds(const std::string& dir, std::uint32_t seed) {
  const std::filesystem::path at = std::filesystem::path(dir) / "fuzz_json_read";
  std::filesystem::create_directories(at);
  // The second argument is the one the JSON leg gives its generator, so the seeds are made the way
  // that leg's values are.
  engine::sql::DescribedGen g(seed, true);
  for (int i = 0; i < 24; ++i) {
    std::string out;
    auto w = i % 2 ? sdk::json::json_write(out, g.make<engine::sql::Query>())
                   : sdk::json::json_write(out, g.make<engine::sql::Value>());
    if (w) std::ofstream(at / ("generated_" + std::to_string(i))) << out;
  }
}

// type_name also spells the registry's keys, so a test can look these names up there unchanged.
std::vector<std::string> stored_group_types() {
  std::vector<std::string> out;
#define FORMS_NAME_(T) out.push_back(type_name<engine::sql::T>());
#define FORMS_GROUP_(G) G(FORMS_NAME_)
  PINEBOX_GROUPS_(FORMS_GROUP_)
#undef FORMS_GROUP_
#undef FORMS_NAME_
  return out;
}

}  // namespace forms
