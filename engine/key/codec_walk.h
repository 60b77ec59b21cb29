#pragma once
// The generic key walk over type descriptions. Include only in the codec's
// .cpp files: the walk instantiates every field type. The types that codec.h
// declares are walked out of line: a walk that meets one elsewhere stops at
// the declared function, so each is instantiated once, in its own file.
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "base/describe.h"
#include "base/stack.h"
#include "base/traits.h"
#include "engine/key/codec.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"

namespace engine::key::walk {

using base::traits::kIsMap;
using base::traits::kIsOptional;
using base::traits::kIsPair;
using base::traits::kIsVariant;
using base::traits::kIsVector;

template <class T>
struct IsBound : std::false_type {};
template <class T>
struct IsBound<sql::Bound<T>> : std::true_type {};

template <class T, class... U>
constexpr bool kOneOf = (std::is_same_v<T, U> || ...);

// Walked out of line (codec.h).
template <class T>
constexpr bool kStop = kOneOf<T, sql::Value, sql::Id, sql::Thing, sql::Number, sql::Geometry, sql::Idiom, sql::Kind,
                              sql::Statement, sql::BlockEntry, sql::Subquery, sql::Block, sql::Query,
                              sql::DefineStatement,
                              sql::SelectStatement, sql::CreateStatement, sql::UpdateStatement, sql::UpsertStatement,
                              sql::DeleteStatement, sql::InsertStatement, sql::RelateStatement, sql::LiveStatement,
                              sql::RemoveStatement, sql::AlterStatement, sql::AccessStatement, sql::InfoStatement>;

// One level of nesting; fails when too deep or when the stack runs low.
template <class IO>
class Nest {
 public:
  explicit Nest(IO& io) : io_(io), ok_(io.enter() && !base::stack::low()) {}
  ~Nest() { io_.leave(); }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  bool ok() const { return ok_; }

 private:
  IO& io_;
  bool ok_;
};
inline Error too_deep_encode() { return encode_error("values nest too deeply"); }
inline Error too_deep_decode() { return decode_error("values nest too deeply"); }

// A value to read into: default-constructed where possible, otherwise with
// its boxes filled.
template <class T>
T make() {
  if constexpr (sql::kIsBox<T>) {
    using U = std::remove_cvref_t<decltype(*std::declval<T&>())>;
    return T(new U(make<U>()));
  } else if constexpr (requires { T(); }) {
    // Not the trait: it can be cached false for a nested type with member
    // initialisers before its enclosing class is complete.
    return T();
  } else if constexpr (base::describe::DescribedVariant<T>) {
    using V = std::remove_cvref_t<decltype(base::describe::variant_of(std::declval<T&>()))>;
    return T{V(std::in_place_index<0>, make<std::variant_alternative_t<0, V>>())};
  } else {
    static_assert(base::describe::Described<T>, "no way to build this type for reading");
    return T::describe_fields(
        [](const auto&... d) { return T{make<typename std::remove_cvref_t<decltype(d)>::Type>()...}; });
  }
}

template <class T>
Result<void> put(KeyWriter& w, const T& v);
template <class T>
Result<void> get(KeyReader& r, T& v);

template <class E>
std::uint32_t enum_index(E e) {
  if (auto* d = base::describe::enumerator_desc(e)) return d->index;
  return static_cast<std::uint32_t>(e);
}

template <class... A>
Result<void> put_alternatives(KeyWriter& w, const std::variant<A...>& v) {
  return std::visit(
      [&](const auto& a) -> Result<void> {
        if constexpr (std::is_base_of_v<base::describe::Unit, std::remove_cvref_t<decltype(a)>>) return {};
        else return put(w, a);
      },
      v);
}

template <std::size_t I, class V>
Result<void> get_emplace(KeyReader& r, V& var) {
  using A = std::variant_alternative_t<I, V>;
  auto& a = var.template emplace<I>(make<A>());
  if constexpr (std::is_base_of_v<base::describe::Unit, A>) return {};
  else return get(r, a);
}
template <class V, std::size_t... I>
Result<void> get_alternative(KeyReader& r, V& var, std::size_t pos, std::index_sequence<I...>) {
  Result<void> res;
  (void)((pos == I ? (res = get_emplace<I>(r, var), true) : false) || ...);
  return res;
}
template <class V>
Result<void> get_alternative(KeyReader& r, V& var, std::size_t pos) {
  return get_alternative(r, var, pos, std::make_index_sequence<std::variant_size_v<V>>{});
}

// The walk of T itself; put and get go through the out-of-line functions for
// the types of codec.h.
template <class T>
Result<void> put_body(KeyWriter& w, const T& v) {
  using namespace base::describe;
  if constexpr (std::is_same_v<T, sql::Value>) {
    Nest n(w);
    if (!n.ok()) return fail(too_deep_encode());
    w.index(static_cast<std::uint32_t>(v.kind_index()));
    return put_alternatives(w, v.variant());
  } else if constexpr (std::is_same_v<T, sql::Id>) {
    // A string id is a name: 0x00 in it is refused.
    if (auto* s = std::get_if<std::string>(&v.v)) {
      w.index(variants_of<T>[v.v.index()].index);
      return w.name(*s);
    }
    Nest n(w);
    if (!n.ok()) return fail(too_deep_encode());
    w.index(variants_of<T>[v.v.index()].index);
    return put_alternatives(w, v.v);
  } else if constexpr (std::is_same_v<T, sql::Thing>) {
    TRY(w.name(v.tb));
    return put(w, v.id);
  } else if constexpr (std::is_same_v<T, sql::Regex>) {
    w.string(v.pattern);
    return {};
  } else if constexpr (std::is_same_v<T, sql::Bytes>) {
    w.bytes(v.data);
    return {};
  } else if constexpr (std::is_same_v<T, sql::Duration>) {
    w.u64(v.secs());
    w.u32(v.subsec_nanos());
    return {};
  } else if constexpr (std::is_same_v<T, sql::Datetime>) {
    std::string text;
    v.append_rfc3339(text);
    w.string(text);
    return {};
  } else if constexpr (std::is_same_v<T, sql::Uuid>) {
    w.bytes(v.bytes());
    return {};
  } else if constexpr (std::is_same_v<T, sql::Decimal>) {
    std::string text;
    v.append_to(text);
    w.string(text);
    return {};
  } else if constexpr (IsBound<T>::value) {
    // Unbounded first, unlike the declaration.
    if (auto* i = std::get_if<0>(&v.v)) {
      w.index(1);
      return put(w, i->value);
    }
    if (auto* e = std::get_if<1>(&v.v)) {
      w.index(2);
      return put(w, e->value);
    }
    w.index(0);
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
    return {};
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(DescribedEnum<T>, "describe the enumeration");
    w.index(enum_index(v));
    return {};
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    w.byte(v);
    return {};
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    w.u16(v);
    return {};
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    w.u32(v);
    return {};
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    w.u64(v);
    return {};
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    w.s16(v);
    return {};
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    w.s32(v);
    return {};
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.s64(v);
    return {};
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(v);
    return {};
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(v);
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
    return {};
  } else if constexpr (std::is_base_of_v<Unit, T>) {
    return {};
  } else if constexpr (sql::kIsBox<T>) {
    return put(w, *v);
  } else if constexpr (kIsOptional<T>) {
    if (!v) {
      w.byte(0);
      return {};
    }
    w.byte(1);
    return put(w, *v);
  } else if constexpr (kIsVector<T> || std::is_same_v<T, sql::Array>) {
    for (const auto& e : v) TRY(put(w, e));
    w.end();
    return {};
  } else if constexpr (kIsMap<T> || std::is_same_v<T, sql::Object>) {
    for (const auto& [k, e] : v) {
      TRY(put(w, k));
      TRY(put(w, e));
    }
    w.end();
    return {};
  } else if constexpr (kIsPair<T>) {
    TRY(put(w, v.first));
    return put(w, v.second);
  } else if constexpr (kIsVariant<T>) {
    w.index(static_cast<std::uint32_t>(v.index()));
    return put_alternatives(w, v);
  } else if constexpr (DescribedVariant<T>) {
    Nest n(w);
    if (!n.ok()) return fail(too_deep_encode());
    const auto& var = variant_of(v);
    w.index(variants_of<T>[var.index()].index);
    return put_alternatives(w, var);
  } else if constexpr (Described<T>) {
    Result<void> res;
    for_each_field(v, [&](const auto&, const auto& f) {
      if (res) res = put(w, f);
    });
    return res;
  } else {
    static_assert(sizeof(T) == 0, "no key form for this type: describe it");
  }
}

template <class T>
Result<void> get_body(KeyReader& r, T& v) {
  using namespace base::describe;
  if constexpr (std::is_same_v<T, sql::Value>) {
    Nest n(r);
    if (!n.ok()) return fail(too_deep_decode());
    auto i = TRY(r.index(sql::kValueKindCount));
    return get_alternative(r, v.variant(), i);
  } else if constexpr (std::is_same_v<T, sql::Thing>) {
    v.tb = TRY(r.string());
    return get(r, v.id);
  } else if constexpr (std::is_same_v<T, sql::Regex>) {
    auto pattern = TRY(r.string());
    auto re = sql::Regex::parse(pattern);
    if (!re) return fail(decode_error("invalid regex"));
    v = std::move(*re);
    return {};
  } else if constexpr (std::is_same_v<T, sql::Bytes>) {
    auto b = TRY(r.bytes());
    v.data.assign(b.begin(), b.end());
    return {};
  } else if constexpr (std::is_same_v<T, sql::Duration>) {
    auto secs = TRY(r.u64());
    auto nanos = TRY(r.u32());
    auto d = sql::Duration::from_parts(secs, nanos);
    if (!d) return fail(decode_error("overflow deserializing Duration"));
    v = *d;
    return {};
  } else if constexpr (std::is_same_v<T, sql::Datetime>) {
    auto text = TRY(r.string());
    auto d = sql::Datetime::parse_rfc3339(text);
    if (!d) return fail(decode_error(d.error()));
    v = *d;
    return {};
  } else if constexpr (std::is_same_v<T, sql::Uuid>) {
    auto b = TRY(r.bytes());
    if (b.size() != 16)
      return fail(decode_error("UUID parsing failed: invalid length: expected 16 bytes, found " +
                               std::to_string(b.size())));
    base::uuid::Bytes16 a{};
    std::copy(b.begin(), b.end(), a.begin());
    v = sql::Uuid(a);
    return {};
  } else if constexpr (std::is_same_v<T, sql::Decimal>) {
    auto text = TRY(r.string());
    auto d = sql::Decimal::parse(text);
    if (!d) d = sql::Decimal::parse_scientific(text);
    if (!d)
      return fail(invalid_value("string \"" + std::string(text) + "\"",
                                "a Decimal type representing a fixed-point number"));
    v = *d;
    return {};
  } else if constexpr (IsBound<T>::value) {
    auto i = TRY(r.u32());
    if (i > 2) return fail(invalid_value("integer `" + std::to_string(i) + "`", "`Unbounded`, `Included` or `Excluded`"));
    if (i == 0) {
      v.v.template emplace<2>();
      return {};
    }
    using X = std::remove_cvref_t<decltype(std::get<0>(v.v).value)>;
    auto x = make<X>();
    TRY(get(r, x));
    if (i == 1) v.v.template emplace<0>(std::move(x));
    else v.v.template emplace<1>(std::move(x));
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    v = TRY(r.boolean());
    return {};
  } else if constexpr (std::is_enum_v<T>) {
    constexpr auto& all = enumerators_of<T>;
    auto i = TRY(r.index(static_cast<std::uint32_t>(all.size())));
    for (const auto& d : all)
      if (d.index == i) {
        v = d.value;
        return {};
      }
    return fail(invalid_index(i, static_cast<std::uint32_t>(all.size())));
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    v = TRY(r.byte());
    return {};
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    v = TRY(r.u16());
    return {};
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    v = TRY(r.u32());
    return {};
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    v = TRY(r.u64());
    return {};
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    v = TRY(r.s16());
    return {};
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    v = TRY(r.s32());
    return {};
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    v = TRY(r.s64());
    return {};
  } else if constexpr (std::is_same_v<T, float>) {
    v = TRY(r.f32());
    return {};
  } else if constexpr (std::is_same_v<T, double>) {
    v = TRY(r.f64());
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = TRY(r.string());
    return {};
  } else if constexpr (std::is_base_of_v<Unit, T>) {
    return {};
  } else if constexpr (sql::kIsBox<T>) {
    return get(r, *v);
  } else if constexpr (kIsOptional<T>) {
    if (!TRY(r.option_tag())) {
      v.reset();
      return {};
    }
    v.emplace(make<typename T::value_type>());
    return get(r, *v);
  } else if constexpr (kIsVector<T> || std::is_same_v<T, sql::Array>) {
    v.clear();
    while (!r.empty() && !r.take_end()) {
      v.push_back(make<typename T::value_type>());
      TRY(get(r, v.back()));
    }
    return {};
  } else if constexpr (kIsMap<T> || std::is_same_v<T, sql::Object>) {
    v.clear();
    while (!r.take_end()) {
      typename T::key_type k = make<typename T::key_type>();
      TRY(get(r, k));
      auto e = make<typename T::mapped_type>();
      TRY(get(r, e));
      v.insert_or_assign(std::move(k), std::move(e));
    }
    return {};
  } else if constexpr (kIsPair<T>) {
    TRY(get(r, v.first));
    return get(r, v.second);
  } else if constexpr (kIsVariant<T>) {
    auto i = TRY(r.index(static_cast<std::uint32_t>(std::variant_size_v<T>)));
    return get_alternative(r, v, i);
  } else if constexpr (DescribedVariant<T>) {
    Nest n(r);
    if (!n.ok()) return fail(too_deep_decode());
    constexpr auto& all = variants_of<T>;
    auto i = TRY(r.index(static_cast<std::uint32_t>(all.size())));
    for (std::size_t p = 0; p < all.size(); ++p)
      if (all[p].index == i) return get_alternative(r, variant_of(v), p);
    return fail(invalid_index(i, static_cast<std::uint32_t>(all.size())));
  } else if constexpr (Described<T>) {
    Result<void> res;
    for_each_field(v, [&](const auto&, auto& f) {
      if (res) res = get(r, f);
    });
    return res;
  } else {
    static_assert(sizeof(T) == 0, "no key form for this type: describe it");
  }
}

template <class T>
Result<void> put(KeyWriter& w, const T& v) {
  if constexpr (kStop<T>) return key::encode(w, v);
  else return put_body(w, v);
}
template <class T>
Result<void> get(KeyReader& r, T& v) {
  if constexpr (kStop<T>) return key::decode_into(r, v);
  else return get_body(r, v);
}

}  // namespace engine::key::walk

// Defines encode and decode_into of T (codec.h) as the walk of T.
#define PINEBOX_KEY_CODEC_DEFINE(T)                                                                 \
  Result<void> encode(KeyWriter& w, const T& v) { return ::engine::key::walk::put_body(w, v); }    \
  Result<void> decode_into(KeyReader& r, T& out) { return ::engine::key::walk::get_body(r, out); }
