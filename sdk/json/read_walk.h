#pragma once
// The generic reader of described types from the JSON tree:
//   struct      an object of field names (other keys passed over unread) or
//               an array in field order; a struct without fields from null
//   tuple       one field: the field itself; more: an array in field order
//   variant     the name alone, or an object whose one key names it with the
//               content: a unit takes null, a newtype its payload, a tuple
//               alternative declared inside the variant an array, a struct
//               alternative declared there an object
//   enum        the name alone, or its one-key object with null
// and the containers (lists, options, boxes, text-keyed maps, pairs). A type
// departs from the rule with a specialisation of Reader<T> holding
//   static Read<T> read(const Json&);
// (FromJson is the walk of base/describe_walk.h, those specialisations its
// hook.)
// Include only in .cpp files: the walk instantiates every field type. The
// groups and the value parts of engine/sql/groups.h are instantiated once,
// in their unit; elsewhere the walk stops at their declaration.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "base/describe.h"
#include "base/describe_walk.h"
#include "base/stack.h"
#include "base/traits.h"
#include "engine/sql/box.h"
#include "engine/sql/boxed.h"
#include "engine/sql/path.h"
#include "engine/sql/value.h"
#include "engine/sql/groups.h"
#include "sdk/json/read.h"
#include "sdk/json/read_messages.h"
#include "sdk/nesting.h"

namespace sdk::json {

template <class T>
struct Reader;

// The value model and the parts below the groups' roots (read_values.cpp,
// the parts of engine/sql/groups.h); the engine's heavy types are read in
// their group's unit (read_<group>.cpp, the groups of engine/sql/groups.h).
#define SDK_JSON_READ_EXTERN_SQL_(T) extern template Read<engine::sql::T> read<engine::sql::T>(const Json&);
#define SDK_JSON_READ_EXTERN_GROUP_(G) G(SDK_JSON_READ_EXTERN_SQL_)
PINEBOX_GROUPS_(SDK_JSON_READ_EXTERN_GROUP_)
PINEBOX_PARTS_VALUES_(SDK_JSON_READ_EXTERN_SQL_)
#undef SDK_JSON_READ_EXTERN_GROUP_
#undef SDK_JSON_READ_EXTERN_SQL_
#define SDK_JSON_READ_INSTANTIATE_SQL_(T) template Read<engine::sql::T> read<engine::sql::T>(const Json&);

// The types whose form departs from the rule (read_values.cpp).
#define SDK_JSON_READ_HOOK_(T)                \
  template <>                            \
  struct Reader<T> {                     \
    static Read<T> read(const Json& j);  \
  };
SDK_JSON_READ_HOOK_(engine::sql::Value)
SDK_JSON_READ_HOOK_(engine::sql::Decimal)
SDK_JSON_READ_HOOK_(engine::sql::Array)
SDK_JSON_READ_HOOK_(engine::sql::Object)
SDK_JSON_READ_HOOK_(engine::sql::Table)
SDK_JSON_READ_HOOK_(engine::sql::Param)
SDK_JSON_READ_HOOK_(engine::sql::Bytes)
SDK_JSON_READ_HOOK_(engine::sql::Regex)
SDK_JSON_READ_HOOK_(base::time::Duration)
SDK_JSON_READ_HOOK_(base::time::DateTime)
SDK_JSON_READ_HOOK_(base::uuid::Uuid)
#undef SDK_JSON_READ_HOOK_

namespace walk {

using base::describe::TextKind;
using base::traits::kIsOptional;

// Only maps keyed by text read from a JSON object.
template <class T>
inline constexpr bool kIsTextMap = false;
template <class V, class C, class A>
inline constexpr bool kIsTextMap<std::map<std::string, V, C, A>> = true;

template <class T>
concept HasReader = requires(const Json& j) { Reader<T>::read(j); };

template <class T>
constexpr std::string_view type_name() {
  if constexpr (requires { T::describe_name(); }) {
    return T::describe_name();
  } else {
    std::string_view s = base::describe::qualified_name<T>();
    s = s.substr(0, s.find('<'));
    const auto colon = s.rfind("::");
    if (colon != std::string_view::npos) s.remove_prefix(colon + 2);
    return s;
  }
}

// A nested alternative holds its fields inline.
using base::describe::nested_in;

// What a message calls the type: "struct Thing", "tuple variant Operator::Knn".
struct Label {
  std::string_view kind, owner, name;
  std::string text() const {
    std::string s(kind);
    s += ' ';
    if (!owner.empty()) s.append(owner).append("::");
    return s.append(name);
  }
  std::string with(std::size_t n) const { return msg::with_elements(text(), n); }
};

// The names the unknown-variant message lists, in the type's declared order
// unless the type says otherwise.
template <class T>
struct VariantNames {
  static constexpr auto get() {
    constexpr auto& vs = base::describe::variants_of<T>;
    std::array<std::string_view, vs.size()> a{};
    for (std::size_t i = 0; i < vs.size(); ++i) a[i] = vs[i].name;
    return a;
  }
  static constexpr auto names = get();
};
// The stored order of bounds differs from the order their form is known by.
template <class T>
struct VariantNames<engine::sql::Bound<T>> {
  static constexpr std::array<std::string_view, 3> names{"Unbounded", "Included", "Excluded"};
};

inline ReadError no_room() { return msg::text(kNestingExceeded); }

template <class T>
constexpr std::string_view width_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, float>) return "f32";
  else return "f64";
}

template <class T>
Read<T> integer(const Json& j) {
  constexpr auto name = width_name<T>();
  if (j.is_u64()) {
    if (j.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(msg::invalid_value(j, name));
    return static_cast<T>(j.as_u64());
  }
  if (j.is_i64()) {
    if constexpr (std::is_unsigned_v<T>) {
      return std::unexpected(msg::invalid_value(j, name));
    } else {
      if (j.as_i64() < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return std::unexpected(msg::invalid_value(j, name));
      return static_cast<T>(j.as_i64());
    }
  }
  return std::unexpected(msg::invalid_type(j, name));
}

template <class T>
Read<T> floating(const Json& j) {
  if (j.is_f64()) return static_cast<T>(j.as_f64());
  if (j.is_u64()) return static_cast<T>(j.as_u64());
  if (j.is_i64()) return static_cast<T>(j.as_i64());
  return std::unexpected(msg::invalid_type(j, width_name<T>()));
}

// Text that refuses NUL: identifiers and string values.
Read<std::string> text_without_nul(const Json& j);

// Elements worth 1 MiB at most, however long the array says it is.
template <class E>
constexpr std::size_t reserve_for(std::size_t n) {
  constexpr std::size_t cap = (std::size_t(1) << 20) / sizeof(E);
  return n < cap ? n : cap;
}

// A pair from an array of exactly two; the first takes the text kind.
template <class M, TextKind K>
Read<M> pair(const Json& j);

template <class T>
using As = std::type_identity<T>;

// A field's texts by the field's text kind: the texts of lists, options and
// the first half of pairs; anything else by its own form.
template <TextKind K>
struct KindText {
  Read<std::string> leaf(As<std::string>, const Json& j) const { return text_without_nul(j); }
  template <class M>
  Read<M> list(As<M>, const Json& j) const {
    if (!j.is_array()) return std::unexpected(msg::invalid_type(j, "a sequence"));
    M v;
    v.reserve(reserve_for<typename M::value_type>(j.as_array().size()));
    for (const auto& e : j.as_array()) {
      auto r = base::describe::visit_shape<typename M::value_type>(*this, e);
      if (!r) return std::unexpected(std::move(r.error()));
      v.push_back(std::move(*r));
    }
    return v;
  }
  template <class M>
  Read<M> optional(As<M>, const Json& j) const {
    if (j.is_null()) return M{};
    auto r = base::describe::visit_shape<typename M::value_type>(*this, j);
    if (!r) return std::unexpected(std::move(r.error()));
    return M{std::move(*r)};
  }
  template <class M>
  Read<M> pair(As<M>, const Json& j) const { return walk::pair<M, K>(j); }
  template <class M>
  Read<M> other(As<M>, const Json& j) const { return read<M>(j); }
};

// A field's content by the field's text kind.
template <class M, TextKind K>
Read<M> field(const Json& j) {
  if constexpr (K == TextKind::Plain) return read<M>(j);
  else return base::describe::visit_shape<M>(KindText<K>{}, j);
}

template <class M, TextKind K>
Read<M> pair(const Json& j) {
  if (!j.is_array()) return std::unexpected(msg::invalid_type(j, "a tuple of size 2"));
  const auto& a = j.as_array();
  if (a.empty()) return std::unexpected(msg::invalid_length(0, "a tuple of size 2"));
  auto f = field<typename M::first_type, K>(a[0]);
  if (!f) return std::unexpected(std::move(f.error()));
  if (a.size() < 2) return std::unexpected(msg::invalid_length(1, "a tuple of size 2"));
  auto s = read<typename M::second_type>(a[1]);
  if (!s) return std::unexpected(std::move(s.error()));
  if (a.size() > 2) return std::unexpected(msg::invalid_length(a.size(), msg::kFewer));
  return M{std::move(*f), std::move(*s)};
}

template <class D>
constexpr bool active() {
  return !D::gone && !D::skipped;
}

// Owners whose plain texts still refuse a NUL byte: a method's name and a
// script's source.
template <class Owner>
inline constexpr bool kNulFreeText = false;
template <>
inline constexpr bool kNulFreeText<engine::sql::Part::Method> = true;
template <>
inline constexpr bool kNulFreeText<engine::sql::Script> = true;

template <class D>
Read<typename D::Type> read_field(const Json& j) {
  if constexpr (kNulFreeText<typename D::Owner> && std::is_same_v<typename D::Type, std::string>)
    return text_without_nul(j);
  else
    return field<typename D::Type, D::text_kind>(j);
}

// The fields of T from an object: keys are matched exactly, others passed
// over; then the first field not met, in declared order, is missing unless
// it is optional.
template <class T>
Read<T> fields_from_object(const Object& o) {
  return T::describe_fields([&](const auto&... d) -> Read<T> {
    base::describe::Slots<T> slots;
    std::optional<ReadError> fail;
    for (const auto& [key, value] : o) {
      auto one = [&](const auto& desc, auto& slot) {
        using Dd = std::remove_cvref_t<decltype(desc)>;
        if constexpr (active<Dd>()) {
          if (fail || slot || desc.end != 0 || desc.name != key) return;
          auto r = read_field<Dd>(value);
          if (!r) fail = std::move(r.error());
          else slot = std::move(*r);
        }
      };
      std::apply([&](auto&... slot) { (one(d, slot), ...); }, slots);
      if (fail) return std::unexpected(std::move(*fail));
    }
    auto check = [&](const auto& desc, auto& slot) {
      using Dd = std::remove_cvref_t<decltype(desc)>;
      if constexpr (active<Dd>()) {
        if (fail || slot || desc.end != 0) return;
        if constexpr (kIsOptional<typename Dd::Type>) slot.emplace();
        else fail = msg::missing_field(desc.name);
      }
    };
    std::apply([&](auto&... slot) { (check(d, slot), ...); }, slots);
    if (fail) return std::unexpected(std::move(*fail));
    return base::describe::assemble<T>(slots);
  });
}

// The fields of T from an array, in declared order: each element is read
// before the length is checked where the next one would be.
template <class T>
Read<T> fields_from_array(const json::Array& a, const Label& label) {
  constexpr std::size_t n = base::describe::live_count<T>();
  return T::describe_fields([&](const auto&... d) -> Read<T> {
    base::describe::Slots<T> slots;
    std::optional<ReadError> fail;
    std::size_t at = 0;
    auto one = [&](const auto& desc, auto& slot) {
      using Dd = std::remove_cvref_t<decltype(desc)>;
      if constexpr (active<Dd>()) {
        if (fail || desc.end != 0) return;
        if (at >= a.size()) return void(fail = msg::invalid_length(a.size(), label.with(n)));
        auto r = read_field<Dd>(a[at++]);
        if (!r) fail = std::move(r.error());
        else slot = std::move(*r);
      }
    };
    std::apply([&](auto&... slot) { (one(d, slot), ...); }, slots);
    if (fail) return std::unexpected(std::move(*fail));
    if (a.size() > n) return std::unexpected(msg::invalid_length(a.size(), msg::kFewer));
    return base::describe::assemble<T>(slots);
  });
}

// The one field of a wrapper, read as the wrapped type.
template <class T>
Read<T> wrapped(const Json& j) {
  return T::describe_fields([&](const auto&... d) -> Read<T> {
    base::describe::Slots<T> slots;
    std::optional<ReadError> fail;
    auto one = [&](const auto& desc, auto& slot) {
      using Dd = std::remove_cvref_t<decltype(desc)>;
      if constexpr (active<Dd>()) {
        auto r = read_field<Dd>(j);
        if (!r) fail = std::move(r.error());
        else slot = std::move(*r);
      }
    };
    std::apply([&](auto&... slot) { (one(d, slot), ...); }, slots);
    if (fail) return std::unexpected(std::move(*fail));
    return base::describe::assemble<T>(slots);
  });
}

template <class T>
Read<T> record(const Json& j) {
  constexpr std::size_t n = base::describe::live_count<T>();
  const Label label{T::describe_tuple() ? "tuple struct" : "struct", {}, type_name<T>()};
  if constexpr (n == 0) {
    if (!j.is_null()) return std::unexpected(msg::invalid_type(j, Label{"unit struct", {}, type_name<T>()}.text()));
    return T{};
  } else if constexpr (T::describe_tuple()) {
    if constexpr (n == 1) {
      return wrapped<T>(j);
    } else {
      if (!j.is_array()) return std::unexpected(msg::invalid_type(j, label.text()));
      return fields_from_array<T>(j.as_array(), label);
    }
  } else {
    if (j.is_object()) return fields_from_object<T>(j.as_object());
    if (j.is_array()) return fields_from_array<T>(j.as_array(), label);
    return std::unexpected(msg::invalid_type(j, label.text()));
  }
}

// A name and, in the keyed form, its content.
struct Tagged {
  std::string_view name;
  const Json* content;
};
Read<Tagged> tagged(const Json& j);

// A variant's alternative from the content its name keys (none for the
// name alone).
template <class Owner>
struct Alternative {
  template <class A>
  Read<A> unit_alternative(As<A>, const Json* content, std::string_view) const {
    if (content && !content->is_null()) return std::unexpected(msg::invalid_type(*content, "unit"));
    return A{};
  }
  template <class A>
  Read<A> inline_alternative(As<A>, const Json* content, std::string_view variant) const {
    constexpr std::size_t n = base::describe::live_count<A>();
    if constexpr (A::describe_tuple() && n == 1) {
      if (!content) return std::unexpected(msg::invalid_type_words("unit variant", "newtype variant"));
      return wrapped<A>(*content);
    } else if constexpr (A::describe_tuple()) {
      if (!content) return std::unexpected(msg::invalid_type_words("unit variant", "tuple variant"));
      const Label label{"tuple variant", type_name<Owner>(), variant};
      if (!content->is_array()) return std::unexpected(msg::invalid_type(*content, "tuple variant"));
      if (content->as_array().empty()) return std::unexpected(msg::invalid_type_words("null", label.text()));
      return fields_from_array<A>(content->as_array(), label);
    } else {
      if (!content) return std::unexpected(msg::invalid_type_words("unit variant", "struct variant"));
      if (!content->is_object()) return std::unexpected(msg::invalid_type(*content, "struct variant"));
      return fields_from_object<A>(content->as_object());
    }
  }
  template <class A>
  Read<A> newtype_alternative(As<A>, const Json* content, std::string_view) const {
    if (!content) return std::unexpected(msg::invalid_type_words("unit variant", "newtype variant"));
    return read<A>(*content);
  }
};

template <class T>
Read<T> variant(const Json& j) {
  auto t = tagged(j);
  if (!t) return std::unexpected(std::move(t.error()));
  const auto& vs = base::describe::variants_of<T>;
  for (std::size_t i = 0; i < vs.size(); ++i) {
    if (vs[i].name != t->name) continue;
    return base::describe::read_alternative<T>(i, [&]<class A>(As<A>) {
      return base::describe::visit_alternative<T, A>(Alternative<T>{}, t->content, vs[i].name);
    });
  }
  return std::unexpected(msg::unknown_variant(t->name, VariantNames<T>::names));
}

template <class E>
Read<E> enumeration(const Json& j) {
  auto t = tagged(j);
  if (!t) return std::unexpected(std::move(t.error()));
  constexpr auto& es = base::describe::enumerators_of<E>;
  for (const auto& e : es) {
    if (e.name != t->name) continue;
    if (t->content && !t->content->is_null()) return std::unexpected(msg::invalid_type(*t->content, "unit"));
    return e.value;
  }
  static constexpr auto names = [] {
    constexpr auto& all = base::describe::enumerators_of<E>;
    std::array<std::string_view, all.size()> a{};
    for (std::size_t i = 0; i < all.size(); ++i) a[i] = all[i].name;
    return a;
  }();
  return std::unexpected(msg::unknown_variant(t->name, names));
}

struct FromJson {
  template <class T>
    requires HasReader<T>
  Read<T> hook(As<T>, const Json& j) const {
    return Reader<T>::read(j);
  }
  Read<bool> leaf(As<bool>, const Json& j) const {
    if (!j.is_bool()) return std::unexpected(msg::invalid_type(j, "a boolean"));
    return j.as_bool();
  }
  template <class T>
    requires std::is_integral_v<T>
  Read<T> leaf(As<T>, const Json& j) const {
    return integer<T>(j);
  }
  template <class T>
    requires std::is_floating_point_v<T>
  Read<T> leaf(As<T>, const Json& j) const {
    return floating<T>(j);
  }
  Read<std::string> leaf(As<std::string>, const Json& j) const {
    if (!j.is_string()) return std::unexpected(msg::invalid_type(j, "a string"));
    return j.as_string();
  }
  template <class A, class B, class C>
  Read<std::tuple<A, B, C>> leaf(As<std::tuple<A, B, C>>, const Json& j) const {
    constexpr std::string_view size3 = "a tuple of size 3";
    if (!j.is_array()) return std::unexpected(msg::invalid_type(j, size3));
    const auto& a = j.as_array();
    if (a.empty()) return std::unexpected(msg::invalid_length(0, size3));
    auto x = read<A>(a[0]);
    if (!x) return std::unexpected(std::move(x.error()));
    if (a.size() < 2) return std::unexpected(msg::invalid_length(1, size3));
    auto y = read<B>(a[1]);
    if (!y) return std::unexpected(std::move(y.error()));
    if (a.size() < 3) return std::unexpected(msg::invalid_length(2, size3));
    auto z = read<C>(a[2]);
    if (!z) return std::unexpected(std::move(z.error()));
    if (a.size() > 3) return std::unexpected(msg::invalid_length(a.size(), msg::kFewer));
    return std::tuple<A, B, C>{std::move(*x), std::move(*y), std::move(*z)};
  }
  template <class T>
  Read<T> list(As<T>, const Json& j) const {
    using E = typename T::value_type;
    if (!j.is_array()) return std::unexpected(msg::invalid_type(j, "a sequence"));
    T v;
    v.reserve(reserve_for<E>(j.as_array().size()));
    for (const auto& e : j.as_array()) {
      auto r = read<E>(e);
      if (!r) return std::unexpected(std::move(r.error()));
      v.push_back(std::move(*r));
    }
    return v;
  }
  template <class T>
  Read<T> optional(As<T>, const Json& j) const {
    if (j.is_null()) return T{};
    auto r = read<typename T::value_type>(j);
    if (!r) return std::unexpected(std::move(r.error()));
    return T{std::move(*r)};
  }
  template <class T>
  Read<T> box(As<T>, const Json& j) const {
    using E = std::remove_cvref_t<decltype(*std::declval<const T&>())>;
    auto r = read<E>(j);
    if (!r) return std::unexpected(std::move(r.error()));
    return T(new E(std::move(*r)));
  }
  // Only maps keyed by text read from a JSON object.
  template <class T>
    requires kIsTextMap<T>
  Read<T> map(As<T>, const Json& j) const {
    if (!j.is_object()) return std::unexpected(msg::invalid_type(j, "a map"));
    T m;
    for (const auto& [k, e] : j.as_object()) {
      auto r = read<typename T::mapped_type>(e);
      if (!r) return std::unexpected(std::move(r.error()));
      m.insert_or_assign(k, std::move(*r));
    }
    return m;
  }
  template <class T>
  Read<T> pair(As<T>, const Json& j) const { return walk::pair<T, TextKind::Plain>(j); }
  template <class T>
  Read<T> enumeration(As<T>, const Json& j) const { return walk::enumeration<T>(j); }
  template <class T>
  Read<T> described_variant(As<T>, const Json& j) const { return walk::variant<T>(j); }
  template <class T>
  Read<T> unit(As<T>, const Json& j) const {
    if (!j.is_null()) return std::unexpected(msg::invalid_type(j, Label{"unit struct", {}, type_name<T>()}.text()));
    return T{};
  }
  template <class T>
  Read<T> described_struct(As<T>, const Json& j) const { return walk::record<T>(j); }
};

// The leaves read on this stack: no level of the tree below them.
template <class T>
inline constexpr bool kFlat = std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_floating_point_v<T> ||
                              (std::is_same_v<T, std::string> && !HasReader<T>);

}  // namespace walk

template <class T>
Read<T> read(const Json& j) {
  if constexpr (walk::kFlat<T>) {
    return base::describe::visit<T>(walk::FromJson{}, j);
  } else {
    // One level of the tree: on a fresh stack when this one runs low.
    auto r = base::stack::deep([&] { return base::describe::visit<T>(walk::FromJson{}, j); });
    if (!r) return std::unexpected(walk::no_room());
    return std::move(*r);
  }
}

}  // namespace sdk::json
