#pragma once
// The three legs every registered type is checked by: content, read(write(v))
// under both human-readable settings; stored, read(write(v)) in the stored
// form, every byte consumed; JSON, read(write(v)) through the JSON text.
//
// Left out of the JSON leg: NaN and the infinities (written as null, which no
// float reads), the explicit NONE of a two-level option (null reads as "not
// changed"), and redacted fields, which are written as "[REDACTED]": those
// compare as that text, in the diagnostic text and the JSON written again.
// Include only in the family units (forms_<family>.cpp).
#include "sdk/content/read_write.h"
#include "sdk/json/parse.h"
#include "sdk/json/read_walk.h"
#include "sdk/json/write.h"
#include "tests/forms/forms_env.h"

namespace forms {

namespace {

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
      const std::string node = ct::render(*w, true);
      auto back = ct::read<T>(std::move(*w), ct::Settings{human, false});
      if (!back) return failure(leg, seed, i, "read failed: " + back.error().message() + "\n  node: " + node, text);
      if (base::debug_text(*back) != text)
        return failure(leg, seed, i, "read back as " + base::debug_text(*back), text);
      if constexpr (kComparable<T>) {
        if (!(*back == v)) return failure(leg, seed, i, "read back unequal", text);
      }
      // No secret shows in the text of a failed read of the same node.
      if (auto w2 = ct::write(v, human)) {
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

template <class T>
std::string stored_check(std::uint32_t seed, int count) {
  engine::sql::DescribedGen g(seed);
  for (int i = 0; i < count; ++i) {
    const T v = g.make<T>();
    const std::string text = base::debug_text(v);
    engine::rev::Out out;
    if (auto w = engine::rev::write<T>(out, v); !w) return failure("stored", seed, i, "write failed", text);
    engine::rev::Input in(out);
    auto back = engine::rev::read<T>(in);
    if (!back) return failure("stored", seed, i, "read failed", text);
    if (in.remaining() != 0) return failure("stored", seed, i, std::to_string(in.remaining()) + " bytes left", text);
    if (base::debug_text(*back) != text) return failure("stored", seed, i, "read back as " + base::debug_text(*back), text);
    if constexpr (kComparable<T>) {
      if (!(*back == v)) return failure("stored", seed, i, "read back unequal", text);
    }
    engine::rev::Out again;
    if (auto w = engine::rev::write<T>(again, *back); !w || again != out)
      return failure("stored", seed, i, "written again differently", text);
  }
  return {};
}

// One walker type for every root, so that the walk is compiled once for each
// type it meets rather than once for each root and type.
struct SecretLook {
  bool* found;
  template <class U, bool>
  void operator()() const {
    if constexpr (base::describe::Described<U>) {
      base::describe::for_each_field_desc<U>([&](const auto& d) {
        if constexpr (std::remove_cvref_t<decltype(d)>::redacted) *found = true;
      });
    }
  }
};

template <class T>
bool has_secret() {
  static const bool any = [] {
    bool found = false;
    SecretLook look{&found};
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

// Registers the three legs of every type of family F.
template <Family F>
void add_family_legs() {
  add_family<F>([]<class T>(Type& t) {
    t.legs["content"] = &content_check<T>;
    t.legs["stored"] = &stored_check<T>;
    t.legs["JSON"] = &json_check<T>;
  });
}

}  // namespace

}  // namespace forms
