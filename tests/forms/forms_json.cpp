// The JSON leg: read(write(v)) through the JSON text. Left out of this leg:
// NaN and the infinities (written as null, which no float reads), the
// explicit NONE of a two-level option (null reads as "not changed"), and
// redacted fields, which are written as "[REDACTED]": those compare as that
// text, in the diagnostic text and the JSON written again.
#include <filesystem>
#include <fstream>

#include "sdk/json/parse.h"
#include "sdk/json/read_walk.h"
#include "sdk/json/write.h"
#include "tests/forms/forms_env.h"

namespace forms {

namespace {

template <class T>
bool has_secret() {
  static const bool any = [] {
    bool found = false;
    auto look = [&]<class U, bool>() {
      if constexpr (base::describe::Described<U>) {
        base::describe::for_each_field_desc<U>([&](const auto& d) {
          if constexpr (std::remove_cvref_t<decltype(d)>::redacted) found = true;
        });
      }
    };
    sdk::reach::walk<T>(look);
    return found;
  }();
  return any;
}

template <class T>
std::string json_check(std::uint32_t seed, int count) {
  engine::sql::DescribedGen g(seed, true);
  for (int i = 0; i < count; ++i) {
    const T v = g.make<T>();
    const std::string text = base::debug_text(v);
    // The values the leaf generator builds may still hold a non-finite float.
    if (text.find("Float(inf)") != std::string::npos || text.find("Float(-inf)") != std::string::npos ||
        text.find("Float(NaN)") != std::string::npos)
      continue;
    std::string out;
    if (auto w = sdk::json::json_write(out, v); !w) return failure("JSON", seed, i, "write failed", text);
    if (out.find(engine::sql::DescribedGen::kSecretMarker) != std::string::npos)
      return failure("JSON", seed, i, "a secret in the JSON text: " + out, text);
    auto tree = sdk::json::parse(out);
    if (!tree) return failure("JSON", seed, i, "the text does not parse: " + out, text);
    auto back = sdk::json::read<T>(*tree);
    if (!back) return failure("JSON", seed, i, "read failed: " + back.error().message + "\n  text: " + out, text);
    if (base::debug_text(*back) != text)
      return failure("JSON", seed, i, "read back as " + base::debug_text(*back) + "\n  text: " + out, text);
    if constexpr (kComparable<T>) {
      if (!has_secret<T>() && !(*back == v)) return failure("JSON", seed, i, "read back unequal: " + out, text);
    }
    std::string again;
    if (auto w = sdk::json::json_write(again, *back); !w || again != out)
      return failure("JSON", seed, i, "written again differently: " + again + "\n  first: " + out, text);
    // No secret shows in the message of a failed read of the same text.
    if (auto bad = sdk::json::parse("[" + out + "," + out + "]")) {
      auto r = sdk::json::read<T>(*bad);
      if (!r && r.error().message.find(engine::sql::DescribedGen::kSecretMarker) != std::string::npos)
        return failure("JSON", seed, i, "a secret in the read message: " + r.error().message, text);
    }
  }
  return {};
}

}  // namespace

void write_json_seeds(const std::string& dir, std::uint32_t seed) {
  const std::filesystem::path at = std::filesystem::path(dir) / "fuzz_json_read";
  std::filesystem::create_directories(at);
  engine::sql::DescribedGen g(seed, true);
  for (int i = 0; i < 24; ++i) {
    std::string out;
    auto w = i % 2 ? sdk::json::json_write(out, g.make<engine::sql::Query>())
                   : sdk::json::json_write(out, g.make<engine::sql::Value>());
    if (w) std::ofstream(at / ("generated_" + std::to_string(i))) << out;
  }
}

void add_json_legs() {
  auto make = []<class T>() -> Leg { return &json_check<T>; };
  add_legs("JSON", make);
}

}  // namespace forms
