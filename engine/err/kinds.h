#pragma once
// The table of error kinds, built at compile time from kinds.def.
#include <array>
#include <cstdint>
#include <string_view>

namespace engine::err {

enum class Kind : std::uint16_t {
#define ERR(name, ...) name,
#include "engine/err/kinds.def"
#undef ERR
};

// How a field is held and written. Value, Thing, Idiom, Distance,
// SharedVector, Rendered and Nested are types of higher modules, held as a
// Payload (see error.h).
enum class FieldType : std::uint8_t {
  Text, U64, U32, U8, Bool, F64,
  Value, Thing, Idiom, Distance, SharedVector, Rendered, Nested,
};

struct FieldSpec {
  std::string_view name;  // empty for an unnamed field
  FieldType type;
};

struct KindSpec {
  std::string_view name;
  std::string_view tmpl;
  std::array<FieldSpec, 4> fields{};
  std::uint8_t count = 0;
};

namespace detail {
template <class... F>
constexpr KindSpec spec(std::string_view name, std::string_view tmpl, F... f) {
  static_assert(sizeof...(F) <= 4);
  return KindSpec{name, tmpl, {f...}, static_cast<std::uint8_t>(sizeof...(F))};
}
}  // namespace detail

inline constexpr KindSpec kKinds[] = {
#define N(n, T) FieldSpec{#n, FieldType::T}
#define P(T) FieldSpec{{}, FieldType::T}
#define ERR(name, tmpl, ...) detail::spec(#name, tmpl __VA_OPT__(, ) __VA_ARGS__),
#include "engine/err/kinds.def"
#undef ERR
#undef P
#undef N
};

inline constexpr std::size_t kKindCount = std::size(kKinds);
static_assert(kKindCount == 230, "the error kinds are a fixed set");
static_assert(static_cast<std::size_t>(Kind::InvalidVersion) == 229);

constexpr const KindSpec& spec_of(Kind k) { return kKinds[static_cast<std::size_t>(k)]; }

namespace detail {
// Index of the field a template placeholder names: its name, or its number.
constexpr int field_index(const KindSpec& s, std::string_view ref) {
  for (int i = 0; i < s.count; ++i) {
    if (s.fields[i].name.empty() ? ref.size() == 1 && ref[0] == '1' + i : s.fields[i].name == ref)
      return i;
  }
  return -1;
}

// Every placeholder of every template names a field of its kind, and no
// field is both named and unnamed within one kind.
constexpr bool templates_valid() {
  for (const auto& s : kKinds) {
    for (int i = 1; i < s.count; ++i)
      if (s.fields[i].name.empty() != s.fields[0].name.empty()) return false;
    std::string_view t = s.tmpl;
    for (std::size_t p = t.find('{'); p != t.npos; p = t.find('{', p + 1)) {
      auto e = t.find('}', p);
      if (e == t.npos) return false;
      auto ref = t.substr(p + 1, e - p - 1);
      auto cut = ref.find_first_of(":?");
      if (field_index(s, ref.substr(0, cut)) < 0) return false;
    }
  }
  return true;
}
static_assert(templates_valid(), "an error template names a field its kind lacks");
}  // namespace detail

}  // namespace engine::err
