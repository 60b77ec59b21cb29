// The content leg: read(write(v)) under both human-readable settings.
#include <filesystem>
#include <fstream>

#include "sdk/content/content_walks.h"
#include "tests/forms/forms_env.h"

namespace forms {

namespace {

// Returns at the first difference, or an empty string when all instances pass. One generator runs
// through the whole loop, so instance i depends on the seed and the draws before it: replaying a
// failure takes the same seed and a count of at least i + 1.
template <class T>
std::string content_check(std::uint32_t seed, int count) {
  namespace ct = sdk::content;
  engine::sql::DescribedGen g(seed);
  for (int i = 0; i < count; ++i) {
    const T v = g.make<T>();
    const std::string text = base::debug_text(v);
    if (text.find(engine::sql::DescribedGen::kSecretMarker) != std::string::npos)
      return failure("diagnostic text", seed, i, "a secret in the diagnostic text", text);
    for (const bool human : {false, true}) {
      const std::string leg = human ? "content (human-readable)" : "content";
      auto w = ct::write(v, human);
      if (!w) return failure(leg, seed, i, "write failed: " + w.error().message(), text);
      // Rendered before the read below moves the node out of w; the text is needed again to
      // compare with the second write.
      const std::string node = ct::render(*w, true);
      auto back = ct::read<T>(std::move(*w), ct::Settings{human, false});
      if (!back) return failure(leg, seed, i, "read failed: " + back.error().message() + "\n  node: " + node, text);
      if (base::debug_text(*back) != text)
        return failure(leg, seed, i, "read back as " + base::debug_text(*back), text);
      // Types that kComparable leaves out rest on the debug text compared above.
      if constexpr (kComparable<T>) {
        if (!(*back == v)) return failure(leg, seed, i, "read back unequal", text);
      }
      // No secret shows in the text of a failed read of the same node.
      if (auto w2 = ct::write(v, human)) {
        // Puts the node under A in a map of two entries, with unit under B. If T reads even that,
        // nothing is checked, as only an error message is searched.
        std::vector<ct::Entry> two;
        two.emplace_back(ct::Content::string("A"), std::move(*w2));
        two.emplace_back(ct::Content::string("B"), ct::Content::unit());
        auto bad = ct::read<T>(ct::Content::map(std::move(two)), ct::Settings{human, false});
        if (!bad && bad.error().message().find(engine::sql::DescribedGen::kSecretMarker) != std::string::npos)
          return failure(leg, seed, i, "a secret in the error text: " + bad.error().message(), text);
      }
      auto again = ct::write(*back, human);
      if (!again || ct::render(*again, true) != node)
        return failure(leg, seed, i, "written again differently: " + (again ? ct::render(*again, true) : "") +
                                         "\n  first: " + node, text);
    }
  }
  return {};
}

}  // namespace

void write_content_seeds(const std::string& dir, std::uint32_t seed) {
  const std::filesystem::path at = std::filesystem::path(dir) / "fuzz_content_read";
  std::filesystem::create_directories(at);
  engine::sql::DescribedGen g(seed);
  for (int i = 0; i < 24; ++i) {
    // Odd i draws a Query and even i a Value, so 24 rounds give at most 12 files of each; a failed
    // write leaves a gap in the numbers.
    auto w = i % 2 ? sdk::content::write(g.make<engine::sql::Query>(), false)
                   : sdk::content::write(g.make<engine::sql::Value>(), false);
    if (!w) continue;
    std::ofstream(at / ("generated_" + std::to_string(i))) << '!' << sdk::content::render(*w, true);
  }
}

void add_content_legs() {
  // A template lambda, so that the leg can be made for a T chosen by the caller; the function
  // pointer converts to a Leg.
  auto make = []<class T>() -> Leg { return &content_check<T>; };
  add_legs("content", make);
}

}  // namespace forms
