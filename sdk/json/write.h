#pragma once
// The JSON form of any described type, as compact text appended to a buffer
// (json_write) or as a tree (json_value); both give the same JSON but for
// 32-bit floats, which the tree holds widened.
//
//   struct            object of its fields in declared order; gone and
//                     skipped fields never written, redacted ones as kRedacted
//   unit struct       null
//   tuple             its one field bare, else an array of its fields
//   variant           "Name" for a unit alternative, else {"Name": form}
//   enum              its name
//   optional, box     null or the inner form; a box is transparent
//   vector, pair      arrays; a map (string keys) an object in its order
//   float             shortest round-trip digits; non-finite ones null
//
// Text and Tree are walks of base/describe_walk.h. The value kinds, UUIDs,
// date-times, decimals and regexes have hooks of their own (write.cpp,
// write_value.cpp). The walks of the engine's heavy types are instantiated
// once each, in the group units write_<group>.cpp (engine/sql/groups.h);
// a walk that meets one stops at its declaration below, so this header stays
// light enough for any described record to include.
//
// Both fail only with ComputationDepthExceeded, for a tree nested too deeply
// for any stack; the text appended so far is then of no use.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/describe.h"
#include "base/describe_walk.h"
#include "base/traits.h"
#include "engine/sql/stack.h"
#include "engine/sql/groups.h"
#include "sdk/json/json.h"

namespace base::uuid {
class Uuid;
}
namespace base::time {
class DateTime;
}
namespace base::decimal {
class Decimal;
}

namespace engine::sql {
class Value;
struct Array;
struct Object;
struct Regex;
}  // namespace engine::sql

namespace sdk::json {

namespace detail {

// The walks return false only where no stack is left.
template <class T>
bool text(std::string& out, const T& v);
template <class T>
bool tree(Json& slot, const T& v);

// Hooks: forms that depart from the description.
bool hook_text(std::string& out, const engine::sql::Value& v);
bool hook_tree(Json& slot, const engine::sql::Value& v);
bool hook_text(std::string& out, const engine::sql::Array& v);
bool hook_tree(Json& slot, const engine::sql::Array& v);
bool hook_text(std::string& out, const engine::sql::Object& v);
bool hook_tree(Json& slot, const engine::sql::Object& v);
bool hook_text(std::string& out, const engine::sql::Regex& v);
bool hook_tree(Json& slot, const engine::sql::Regex& v);
bool hook_text(std::string& out, const base::uuid::Uuid& v);
bool hook_tree(Json& slot, const base::uuid::Uuid& v);
bool hook_text(std::string& out, const base::time::DateTime& v);
bool hook_tree(Json& slot, const base::time::DateTime& v);
bool hook_text(std::string& out, const base::decimal::Decimal& v);
bool hook_tree(Json& slot, const base::decimal::Decimal& v);
// Rule-9 digits, or null when not finite.
void float_text(std::string& out, double x);
void float_text(std::string& out, float x);

template <class T>
inline constexpr bool kHooked =
    std::is_same_v<T, engine::sql::Value> || std::is_same_v<T, engine::sql::Array> ||
    std::is_same_v<T, engine::sql::Object> || std::is_same_v<T, engine::sql::Regex> ||
    std::is_same_v<T, base::uuid::Uuid> || std::is_same_v<T, base::time::DateTime> ||
    std::is_same_v<T, base::decimal::Decimal>;

// Field names and variant names are plain identifiers: no escaping needed.
inline void key(std::string& out, std::string_view name) {
  out.push_back('"');
  out.append(name);
  out.append("\":", 2);
}
inline void name_string(std::string& out, std::string_view name) {
  out.push_back('"');
  out.append(name);
  out.push_back('"');
}

template <class T>
bool fields_text(std::string& out, const T& v) {
  constexpr bool tuple = base::describe::shape_of<T>() == base::describe::Shape::Tuple;
  constexpr bool bare = tuple && base::describe::live_count<T>() == 1;
  if constexpr (!bare) out.push_back(tuple ? '[' : '{');
  bool ok = true, first = true;
  base::describe::for_each_field(v, [&](const auto& d, const auto& f) {
    if (!ok) return;
    if constexpr (!bare) {
      if (!first) out.push_back(',');
      first = false;
      if constexpr (!tuple) key(out, d.name);
    }
    if constexpr (std::remove_cvref_t<decltype(d)>::redacted) append_string(out, base::describe::kRedacted);
    else ok = text(out, f);
  });
  if constexpr (!bare) out.push_back(tuple ? ']' : '}');
  return ok;
}

template <class T>
bool fields_tree(Json& slot, const T& v) {
  constexpr bool tuple = base::describe::shape_of<T>() == base::describe::Shape::Tuple;
  constexpr std::size_t n = base::describe::live_count<T>();
  bool ok = true;
  if constexpr (tuple && n == 1) {
    base::describe::for_each_field(v, [&](const auto& d, const auto& f) {
      if constexpr (std::remove_cvref_t<decltype(d)>::redacted) slot = Json(base::describe::kRedacted);
      else ok = tree(slot, f);
    });
  } else if constexpr (tuple) {
    slot = Json(json::Array(n));
    auto& a = slot.as_array();
    std::size_t i = 0;
    base::describe::for_each_field(v, [&](const auto& d, const auto& f) {
      if (!ok) return;
      if constexpr (std::remove_cvref_t<decltype(d)>::redacted) a[i] = Json(base::describe::kRedacted);
      else ok = tree(a[i], f);
      ++i;
    });
  } else {
    slot = Json(json::Object());
    auto& entries = slot.as_object().entries();
    entries.reserve(n);
    base::describe::for_each_field(v, [&](const auto& d, const auto& f) {
      if (!ok) return;
      auto& e = entries.emplace_back(std::string(d.name), Json()).second;
      if constexpr (std::remove_cvref_t<decltype(d)>::redacted) e = Json(base::describe::kRedacted);
      else ok = tree(e, f);
    });
  }
  return ok;
}

template <class T>
using As = std::type_identity<T>;

struct Text {
  template <class T>
    requires kHooked<T>
  bool hook(As<T>, std::string& out, const T& v) const {
    return hook_text(out, v);
  }
  bool leaf(As<bool>, std::string& out, bool v) const {
    if (v) out.append("true", 4);
    else out.append("false", 5);
    return true;
  }
  template <class T>
    requires std::is_integral_v<T>
  bool leaf(As<T>, std::string& out, T v) const {
    char buf[24];
    if constexpr (std::is_signed_v<T>) out.append(buf, std::to_chars(buf, buf + sizeof buf, std::int64_t(v)).ptr);
    else out.append(buf, std::to_chars(buf, buf + sizeof buf, std::uint64_t(v)).ptr);
    return true;
  }
  template <class T>
    requires std::is_floating_point_v<T>
  bool leaf(As<T>, std::string& out, T v) const {
    float_text(out, v);
    return true;
  }
  template <class T>
    requires std::is_convertible_v<const T&, std::string_view>
  bool leaf(As<T>, std::string& out, const T& v) const {
    append_string(out, std::string_view(v));
    return true;
  }
  template <class T>
  bool enumeration(As<T>, std::string& out, T v) const {
    const auto* d = base::describe::enumerator_desc(v);
    if (d) name_string(out, d->name);
    else out.append("null", 4);
    return true;
  }
  template <class T>
  bool optional(As<T>, std::string& out, const T& v) const {
    if (!v) {
      out.append("null", 4);
      return true;
    }
    return text(out, *v);
  }
  template <class T>
  bool box(As<T>, std::string& out, const T& v) const { return text(out, *v); }
  template <class T>
  bool list(As<T>, std::string& out, const T& v) const {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      if (!text(out, v[i])) return false;
    }
    out.push_back(']');
    return true;
  }
  template <class T>
  bool map(As<T>, std::string& out, const T& v) const {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out.push_back(',');
      first = false;
      append_string(out, std::string_view(k));
      out.push_back(':');
      if (!text(out, e)) return false;
    }
    out.push_back('}');
    return true;
  }
  template <class T>
  bool pair(As<T>, std::string& out, const T& v) const {
    out.push_back('[');
    if (!text(out, v.first)) return false;
    out.push_back(',');
    if (!text(out, v.second)) return false;
    out.push_back(']');
    return true;
  }
  template <class T>
  bool described_variant(As<T>, std::string& out, const T& v) const {
    // Described trees nest through their variants: each level checks the stack.
    return engine::sql::deep_or(
        false, [&] { return base::describe::visit_held(*this, v, out, base::describe::variant_desc(v).name); });
  }
  template <class T>
  bool unit(As<T>, std::string& out, const T&) const {
    out.append("null", 4);
    return true;
  }
  template <class T>
  bool described_struct(As<T>, std::string& out, const T& v) const { return fields_text(out, v); }

  template <class A>
  bool unit_alternative(As<A>, std::string& out, std::string_view name, const A&) const {
    name_string(out, name);
    return true;
  }
  template <class A>
  bool newtype_alternative(As<A>, std::string& out, std::string_view name, const A& alt) const {
    out.push_back('{');
    key(out, name);
    if (!text(out, alt)) return false;
    out.push_back('}');
    return true;
  }
};

struct Tree {
  template <class T>
    requires kHooked<T>
  bool hook(As<T>, Json& slot, const T& v) const {
    return hook_tree(slot, v);
  }
  bool leaf(As<bool>, Json& slot, bool v) const {
    slot = Json(v);
    return true;
  }
  template <class T>
    requires std::is_integral_v<T>
  bool leaf(As<T>, Json& slot, T v) const {
    if constexpr (std::is_signed_v<T>) slot = Json(std::int64_t(v));
    else slot = Json(std::uint64_t(v));
    return true;
  }
  template <class T>
    requires std::is_floating_point_v<T>
  bool leaf(As<T>, Json& slot, T v) const {
    // A single is held widened: its text then shows the double's digits.
    const double d = static_cast<double>(v);
    slot = std::isfinite(d) ? Json(d) : Json();
    return true;
  }
  template <class T>
    requires std::is_convertible_v<const T&, std::string_view>
  bool leaf(As<T>, Json& slot, const T& v) const {
    slot = Json(std::string_view(v));
    return true;
  }
  template <class T>
  bool enumeration(As<T>, Json& slot, T v) const {
    const auto* d = base::describe::enumerator_desc(v);
    slot = d ? Json(d->name) : Json();
    return true;
  }
  template <class T>
  bool optional(As<T>, Json& slot, const T& v) const {
    if (!v) {
      slot = Json();
      return true;
    }
    return tree(slot, *v);
  }
  template <class T>
  bool box(As<T>, Json& slot, const T& v) const { return tree(slot, *v); }
  template <class T>
  bool list(As<T>, Json& slot, const T& v) const {
    slot = Json(json::Array(v.size()));
    auto& a = slot.as_array();
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!tree(a[i], v[i])) return false;
    return true;
  }
  template <class T>
  bool map(As<T>, Json& slot, const T& v) const {
    slot = Json(json::Object());
    auto& entries = slot.as_object().entries();
    entries.reserve(v.size());
    for (const auto& [k, e] : v)
      if (!tree(entries.emplace_back(std::string(k), Json()).second, e)) return false;
    return true;
  }
  template <class T>
  bool pair(As<T>, Json& slot, const T& v) const {
    slot = Json(json::Array(2));
    auto& a = slot.as_array();
    return tree(a[0], v.first) && tree(a[1], v.second);
  }
  template <class T>
  bool described_variant(As<T>, Json& slot, const T& v) const {
    return engine::sql::deep_or(
        false, [&] { return base::describe::visit_held(*this, v, slot, base::describe::variant_desc(v).name); });
  }
  template <class T>
  bool unit(As<T>, Json& slot, const T&) const {
    slot = Json();
    return true;
  }
  template <class T>
  bool described_struct(As<T>, Json& slot, const T& v) const { return fields_tree(slot, v); }

  template <class A>
  bool unit_alternative(As<A>, Json& slot, std::string_view name, const A&) const {
    slot = Json(name);
    return true;
  }
  template <class A>
  bool newtype_alternative(As<A>, Json& slot, std::string_view name, const A& alt) const {
    slot = Json(json::Object());
    auto& entries = slot.as_object().entries();
    entries.reserve(1);
    return tree(entries.emplace_back(std::string(name), Json()).second, alt);
  }
};

template <class T>
bool text(std::string& out, const T& v) {
  return base::describe::visit<T>(Text{}, out, v);
}
template <class T>
bool tree(Json& slot, const T& v) {
  return base::describe::visit<T>(Tree{}, slot, v);
}

#define SDK_JSON_EXTERN_(T)                                                     \
  extern template bool text<engine::sql::T>(std::string&, const engine::sql::T&); \
  extern template bool tree<engine::sql::T>(Json&, const engine::sql::T&);
#define SDK_JSON_EXTERN_GROUP_(G) G(SDK_JSON_EXTERN_)
PINEBOX_GROUPS_(SDK_JSON_EXTERN_GROUP_)
#undef SDK_JSON_EXTERN_GROUP_
#undef SDK_JSON_EXTERN_

}  // namespace detail

// Appends the compact JSON text of `v` to `out`; ComputationDepthExceeded
// where the tree nests too deeply for any stack (`out` then holds a partial
// text, which the caller drops).
template <class T>
engine::Result<void> json_write(std::string& out, const T& v) {
  if (!detail::text(out, v)) [[unlikely]]
    return engine::fail(engine::err::ComputationDepthExceeded());
  return {};
}

// The JSON tree of `v`; fails as json_write does.
template <class T>
engine::Result<Json> json_value(const T& v) {
  Json j;
  if (!detail::tree(j, v)) [[unlikely]]
    return engine::fail(engine::err::ComputationDepthExceeded());
  return j;
}

}  // namespace sdk::json
