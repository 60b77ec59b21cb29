/*
 * Turns the described shape of a type into key bytes and back. put and get hand each part of a
 * type to a method of Put or Get, which calls put or get again for what lies inside. Hooks send
 * the codec.h types to encode and decode_into, and the irregular ones to PutOwn and GetOwn;
 * put_body and get_body are where encode and decode_into enter the walk. Put and Get have to
 * mirror each other step by step, because the bytes hold no type names to resynchronise on. The
 * depth kept in the writer or reader bounds the recursion.
 */
#pragma once
// The generic key walk over type descriptions. Include only in the codec's
// .cpp files: the walk instantiates every field type. The types that codec.h
// declares are walked out of line: a walk that meets one elsewhere stops at
// the declared function, so each is instantiated once, in its own file.
// Put and Get are walks of base/describe_walk.h; PutOwn and GetOwn hold the
// types whose key form departs from their description.
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "base/describe.h"
#include "base/describe_walk.h"
#include "base/stack.h"
#include "base/traits.h"
#include "engine/key/codec.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"

namespace engine::key::walk {

// Walked out of line (codec.h).
template <class T>
inline constexpr bool kStop = false;
#define PINEBOX_KEY_STOP_(T) \
  template <>                \
  inline constexpr bool kStop<T> = true;
// Has to stand before the first use of kStop for these types, since a specialisation may not
// follow an implicit instantiation.
PINEBOX_KEY_CODEC_TYPES_(PINEBOX_KEY_STOP_)
#undef PINEBOX_KEY_STOP_

// One level of nesting; fails when too deep or when the stack runs low.
template <class IO>
class Nest {
 public:
  // The stack is probed only if enter agrees. The destructor calls leave whatever the outcome, so
  // each enter is paired with one leave.
  explicit Nest(IO& io) : io_(io), ok_(io.enter() && !base::stack::low()) {}
  ~Nest() { io_.leave(); }
  // A copy would call leave twice for one enter.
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
  // A box gets a fresh object here, because Get::box reads through *v and relies on one being
  // there.
  if constexpr (sql::kIsBox<T>) {
    using U = std::remove_cvref_t<decltype(*std::declval<T&>())>;
    return T(new U(make<U>()));
  } else if constexpr (requires { T(); }) {
    // Not the trait: it can be cached false for a nested type with member
    // initialisers before its enclosing class is complete.
    return T();
  } else if constexpr (base::describe::DescribedVariant<T>) {
    using V = std::remove_cvref_t<decltype(base::describe::variant_of(std::declval<T&>()))>;
    // The first alternative is only a placeholder; described_variant replaces it once the index is
    // known.
    return T{V(std::in_place_index<0>, make<std::variant_alternative_t<0, V>>())};
  } else {
    static_assert(base::describe::Described<T>, "no way to build this type for reading");
    // Builds the struct from one make per described field, so the description has to list the
    // fields in the order T{...} takes them.
    return T::describe_fields(
        [](const auto&... d) { return T{make<typename std::remove_cvref_t<decltype(d)>::Type>()...}; });
  }
}

// Declared ahead because the structs below call back into put and get, whose bodies need Put and
// Get complete.
template <class T>
Result<void> put(KeyWriter& w, const T& v);
template <class T>
Result<void> get(KeyReader& r, T& v);

template <class E>
std::uint32_t enum_index(E e) {
  // The key holds the described index, not the enumerator's numeric value, so the C++ enum can be
  // renumbered while its description stays. The cast serves a value without a descriptor.
  if (auto* d = base::describe::enumerator_desc(e)) return d->index;
  return static_cast<std::uint32_t>(e);
}

// An empty tag that carries T through overload resolution. Tags of different types do not convert
// into each other, so a std::string cannot slip into the overload for sql::Value, which can be
// built from one.
template <class T>
using As = std::type_identity<T>;

template <class V>
Result<void> put_alternatives(KeyWriter& w, const V& var);
template <class V>
Result<void> get_alternative(KeyReader& r, V& var, std::size_t pos);

// The forms that depart from the description.
struct PutOwn {
  Result<void> own(As<sql::Value>, KeyWriter& w, const sql::Value& v) const {
    // Taken before the index, so a refused value has written nothing of its own.
    Nest n(w);
    if (!n.ok()) return fail(too_deep_encode());
    // GetOwn uses this number directly as the variant position, so kind_index has to agree with
    // the order of alternatives.
    w.index(static_cast<std::uint32_t>(v.kind_index()));
    return put_alternatives(w, v.variant());
  }
  Result<void> own(As<sql::Id>, KeyWriter& w, const sql::Id& v) const {
    // A string id is a name: 0x00 in it is refused.
    if (auto* s = std::get_if<std::string>(&v.v)) {
      // A string holds nothing nested, so this branch takes no level. Reading has no counterpart:
      // the string alternative is read like other text.
      w.index(base::describe::variants_of<sql::Id>[v.v.index()].index);
      return w.name(*s);
    }
    Nest n(w);
    if (!n.ok()) return fail(too_deep_encode());
    w.index(base::describe::variants_of<sql::Id>[v.v.index()].index);
    return put_alternatives(w, v.v);
  }
  Result<void> own(As<sql::Thing>, KeyWriter& w, const sql::Thing& v) const {
    // A refused name returns before the id is written. person:1 gives 70 65 72 73 6f 6e 00, then
    // id index 0 and the integer.
    TRY(w.name(v.tb));
    return put(w, v.id);
  }
  Result<void> own(As<sql::Regex>, KeyWriter& w, const sql::Regex& v) const {
    // Only the pattern text is kept; reading parses it again.
    w.string(v.pattern);
    return {};
  }
  Result<void> own(As<sql::Bytes>, KeyWriter& w, const sql::Bytes& v) const {
    // A 64-bit length stands before the data, so 0x00 and 0x01 inside cannot be taken for an end:
    // the single byte ab is written as length 1, then ab.
    w.bytes(v.data);
    return {};
  }
  Result<void> own(As<sql::Duration>, KeyWriter& w, const sql::Duration& v) const {
    // Seconds go first, so a longer duration compares higher byte by byte. 1.5 s is 1, then
    // 500,000,000.
    w.u64(v.secs());
    w.u32(v.subsec_nanos());
    return {};
  }
  Result<void> own(As<sql::Datetime>, KeyWriter& w, const sql::Datetime& v) const {
    std::string text;
    v.append_rfc3339(text);
    w.string(text);
    return {};
  }
  Result<void> own(As<sql::Uuid>, KeyWriter& w, const sql::Uuid& v) const {
    w.bytes(v.bytes());
    return {};
  }
  Result<void> own(As<sql::Decimal>, KeyWriter& w, const sql::Decimal& v) const {
    // Text keeps the scale: 1.50 stays apart from 1.5, and 0.000 keeps its three zeros.
    std::string text;
    v.append_to(text);
    w.string(text);
    return {};
  }
  template <class X>
  Result<void> own(As<sql::Bound<X>>, KeyWriter& w, const sql::Bound<X>& v) const {
    // Unbounded first, unlike the declaration.
    if (auto* i = std::get_if<0>(&v.v)) {
      // Position 0 is included with tag 1, position 1 excluded with tag 2, and position 2
      // unbounded with tag 0. The range 1..<5 writes tag 1 and 1, then tag 2 and 5.
      w.index(1);
      return put(w, i->value);
    }
    if (auto* e = std::get_if<1>(&v.v)) {
      w.index(2);
      return put(w, e->value);
    }
    w.index(0);
    return {};
  }

};
// True when PutOwn has an overload for exactly T. It stands after PutOwn because the answer for a
// type is settled the first time it is asked.
template <class T>
concept PutsOwn = requires(KeyWriter& w, const T& v) { PutOwn{}.own(As<T>{}, w, v); };

struct Put {
  // The types of codec.h are walked out of line.
  template <class T>
    requires kStop<T>
  Result<void> hook(As<T>, KeyWriter& w, const T& v) const {
    return key::encode(w, v);
  }
  // Value, Id and Thing belong to both groups; without !kStop<T> a call for them would match both
  // hooks and be ambiguous.
  template <class T>
    requires(!kStop<T> && PutsOwn<T>)
  Result<void> hook(As<T>, KeyWriter& w, const T& v) const {
    return PutOwn{}.own(As<T>{}, w, v);
  }

  // The comma runs the write, which reports no failure here, and then yields success.
  Result<void> leaf(As<bool>, KeyWriter& w, bool v) const { return w.boolean(v), ok(); }
  Result<void> leaf(As<std::uint8_t>, KeyWriter& w, std::uint8_t v) const { return w.byte(v), ok(); }
  Result<void> leaf(As<std::uint16_t>, KeyWriter& w, std::uint16_t v) const { return w.u16(v), ok(); }
  Result<void> leaf(As<std::uint32_t>, KeyWriter& w, std::uint32_t v) const { return w.u32(v), ok(); }
  Result<void> leaf(As<std::uint64_t>, KeyWriter& w, std::uint64_t v) const { return w.u64(v), ok(); }
  Result<void> leaf(As<std::int16_t>, KeyWriter& w, std::int16_t v) const { return w.s16(v), ok(); }
  Result<void> leaf(As<std::int32_t>, KeyWriter& w, std::int32_t v) const { return w.s32(v), ok(); }
  Result<void> leaf(As<std::int64_t>, KeyWriter& w, std::int64_t v) const { return w.s64(v), ok(); }
  Result<void> leaf(As<float>, KeyWriter& w, float v) const { return w.f32(v), ok(); }
  Result<void> leaf(As<double>, KeyWriter& w, double v) const { return w.f64(v), ok(); }
  Result<void> leaf(As<std::string>, KeyWriter& w, const std::string& v) const { return w.string(v), ok(); }

  template <class T>
  Result<void> enumeration(As<T>, KeyWriter& w, T v) const {
    static_assert(base::describe::DescribedEnum<T>, "describe the enumeration");
    w.index(enum_index(v));
    return {};
  }
  template <class T>
  Result<void> unit(As<T>, KeyWriter&, const T&) const { return {}; }
  // A box adds no bytes of its own, and it has to hold an object, since *v is read without a test.
  template <class T>
  Result<void> box(As<T>, KeyWriter& w, const T& v) const { return put(w, *v); }
  template <class T>
  Result<void> optional(As<T>, KeyWriter& w, const T& v) const {
    if (!v) {
      w.byte(0);
      return {};
    }
    w.byte(1);
    return put(w, *v);
  }
  template <class T>
  Result<void> list(As<T>, KeyWriter& w, const T& v) const {
    // No count is written, so an empty list is the end byte alone.
    for (const auto& e : v) TRY(put(w, e));
    w.end();
    return {};
  }
  template <class T>
  Result<void> map(As<T>, KeyWriter& w, const T& v) const {
    // Entries follow the container's order; with an ordered map, equal maps get equal keys.
    for (const auto& [k, e] : v) {
      TRY(put(w, k));
      TRY(put(w, e));
    }
    w.end();
    return {};
  }
  template <class T>
  Result<void> pair(As<T>, KeyWriter& w, const T& v) const {
    TRY(put(w, v.first));
    return put(w, v.second);
  }
  template <class T>
  Result<void> variant(As<T>, KeyWriter& w, const T& v) const {
    // A plain variant is written by position, so reordering its alternatives changes the key form.
    w.index(static_cast<std::uint32_t>(v.index()));
    return put_alternatives(w, v);
  }
  template <class T>
  Result<void> described_variant(As<T>, KeyWriter& w, const T& v) const {
    // Depth is counted at variants, not at lists, options, boxes or structs. A Value that holds a
    // described variant uses two levels.
    Nest n(w);
    if (!n.ok()) return fail(too_deep_encode());
    const auto& var = base::describe::variant_of(v);
    // The table is addressed by position and yields the index for the key, so the two may differ.
    w.index(base::describe::variants_of<T>[var.index()].index);
    return put_alternatives(w, var);
  }
  template <class T>
  Result<void> described_struct(As<T>, KeyWriter& w, const T& v) const {
    Result<void> res;
    base::describe::for_each_field(v, [&](const auto&, const auto& f) {
      // After the first failure the remaining fields are skipped, and that error is the one
      // returned.
      if (res) res = put(w, f);
    });
    return res;
  }

  template <class A>
  Result<void> unit_alternative(As<A>, KeyWriter&, const A&) const { return {}; }
  template <class A>
  Result<void> newtype_alternative(As<A>, KeyWriter& w, const A& a) const { return put(w, a); }

  static Result<void> ok() { return {}; }
};

struct GetOwn {
  Result<void> own(As<sql::Value>, KeyReader& r, sql::Value& v) const {
    Nest n(r);
    if (!n.ok()) return fail(too_deep_decode());
    // The bound keeps i in range for get_alternative, which takes it as a position without a
    // lookup.
    auto i = TRY(r.index(sql::kValueKindCount));
    return get_alternative(r, v.variant(), i);
  }
  Result<void> own(As<sql::Thing>, KeyReader& r, sql::Thing& v) const {
    // Reading stops at the first 0x00, so the name that comes back cannot hold that byte.
    v.tb = TRY(r.string());
    return get(r, v.id);
  }
  Result<void> own(As<sql::Regex>, KeyReader& r, sql::Regex& v) const {
    auto pattern = TRY(r.string());
    auto re = sql::Regex::parse(pattern);
    if (!re) return fail(decode_error("invalid regex"));
    v = std::move(*re);
    return {};
  }
  Result<void> own(As<sql::Bytes>, KeyReader& r, sql::Bytes& v) const {
    auto b = TRY(r.bytes());
    v.data.assign(b.begin(), b.end());
    return {};
  }
  Result<void> own(As<sql::Duration>, KeyReader& r, sql::Duration& v) const {
    auto secs = TRY(r.u64());
    auto nanos = TRY(r.u32());
    // Whole seconds in nanos are carried over: 1 and 1,500,000,000 give 2 and 500,000,000. If the
    // carry does not fit into 64 bits there is no result, and reading fails.
    auto d = sql::Duration::from_parts(secs, nanos);
    if (!d) return fail(decode_error("overflow deserializing Duration"));
    v = *d;
    return {};
  }
  Result<void> own(As<sql::Datetime>, KeyReader& r, sql::Datetime& v) const {
    auto text = TRY(r.string());
    auto d = sql::Datetime::parse_rfc3339(text);
    // The parser's own text becomes the message, so rewording it there changes this error too.
    if (!d) return fail(decode_error(d.error()));
    v = *d;
    return {};
  }
  Result<void> own(As<sql::Uuid>, KeyReader& r, sql::Uuid& v) const {
    auto b = TRY(r.bytes());
    // Has to come before the copy, which writes as many bytes as were read into an array of 16.
    if (b.size() != 16)
      return fail(decode_error("UUID parsing failed: invalid length: expected 16 bytes, found " +
                               std::to_string(b.size())));
    base::uuid::Bytes16 a{};
    std::copy(b.begin(), b.end(), a.begin());
    v = sql::Uuid(a);
    return {};
  }
  Result<void> own(As<sql::Decimal>, KeyReader& r, sql::Decimal& v) const {
    auto text = TRY(r.string());
    auto d = sql::Decimal::parse(text);
    // Plain notation is tried first. 1e2 fails there, is read here as 100, and would be written
    // back as 100.
    if (!d) d = sql::Decimal::parse_scientific(text);
    if (!d)
      return fail(invalid_value("string \"" + std::string(text) + "\"",
                                "a Decimal type representing a fixed-point number"));
    v = *d;
    return {};
  }
  template <class X>
  Result<void> own(As<sql::Bound<X>>, KeyReader& r, sql::Bound<X>& v) const {
    // Read as a bare number and not with index, because a bad tag is reported with the names of
    // the three bounds instead of a range.
    auto i = TRY(r.u32());
    if (i > 2) return fail(invalid_value("integer `" + std::to_string(i) + "`", "`Unbounded`, `Included` or `Excluded`"));
    if (i == 0) {
      v.v.template emplace<2>();
      return {};
    }
    // The value is read into x first, so v keeps its old bound if that fails.
    auto x = make<X>();
    TRY(get(r, x));
    if (i == 1) v.v.template emplace<0>(std::move(x));
    else v.v.template emplace<1>(std::move(x));
    return {};
  }

};
template <class T>
concept GetsOwn = requires(KeyReader& r, T& v) { GetOwn{}.own(As<T>{}, r, v); };

struct Get {
  template <class T>
    requires kStop<T>
  Result<void> hook(As<T>, KeyReader& r, T& v) const {
    return key::decode_into(r, v);
  }
  template <class T>
    requires(!kStop<T> && GetsOwn<T>)
  Result<void> hook(As<T>, KeyReader& r, T& v) const {
    return GetOwn{}.own(As<T>{}, r, v);
  }

  Result<void> leaf(As<bool>, KeyReader& r, bool& v) const { return take(r.boolean(), v); }
  Result<void> leaf(As<std::uint8_t>, KeyReader& r, std::uint8_t& v) const { return take(r.byte(), v); }
  Result<void> leaf(As<std::uint16_t>, KeyReader& r, std::uint16_t& v) const { return take(r.u16(), v); }
  Result<void> leaf(As<std::uint32_t>, KeyReader& r, std::uint32_t& v) const { return take(r.u32(), v); }
  Result<void> leaf(As<std::uint64_t>, KeyReader& r, std::uint64_t& v) const { return take(r.u64(), v); }
  Result<void> leaf(As<std::int16_t>, KeyReader& r, std::int16_t& v) const { return take(r.s16(), v); }
  Result<void> leaf(As<std::int32_t>, KeyReader& r, std::int32_t& v) const { return take(r.s32(), v); }
  Result<void> leaf(As<std::int64_t>, KeyReader& r, std::int64_t& v) const { return take(r.s64(), v); }
  Result<void> leaf(As<float>, KeyReader& r, float& v) const { return take(r.f32(), v); }
  Result<void> leaf(As<double>, KeyReader& r, double& v) const { return take(r.f64(), v); }
  Result<void> leaf(As<std::string>, KeyReader& r, std::string& v) const { return take(r.string(), v); }

  template <class T>
  Result<void> enumeration(As<T>, KeyReader& r, T& v) const {
    constexpr auto& all = base::describe::enumerators_of<T>;
    auto i = TRY(r.index(static_cast<std::uint32_t>(all.size())));
    // An enumerator's place in the list need not be its index, hence the search. The failure below
    // is reached only when no descriptor carries i.
    for (const auto& d : all)
      if (d.index == i) {
        v = d.value;
        return {};
      }
    return fail(invalid_index(i, static_cast<std::uint32_t>(all.size())));
  }
  template <class T>
  Result<void> unit(As<T>, KeyReader&, T&) const { return {}; }
  template <class T>
  Result<void> box(As<T>, KeyReader& r, T& v) const { return get(r, *v); }
  template <class T>
  Result<void> optional(As<T>, KeyReader& r, T& v) const {
    // A tag other than 0 or 1 is an error, not a present value.
    if (!TRY(r.option_tag())) {
      v.reset();
      return {};
    }
    v.emplace(make<typename T::value_type>());
    return get(r, *v);
  }
  template <class T>
  Result<void> list(As<T>, KeyReader& r, T& v) const {
    v.clear();
    // empty is tested first, so a list cut exactly between elements ends as if its 01 were there.
    // 00 00 00 08 00 00 00 01 reads as [NULL]; two more 00 bytes start an element that is cut
    // short, and get fails.
    while (!r.empty() && !r.take_end()) {
      // The element is added first and filled in place, so after an error v still holds the partly
      // read one.
      v.push_back(make<typename T::value_type>());
      TRY(get(r, v.back()));
    }
    return {};
  }
  template <class T>
  Result<void> map(As<T>, KeyReader& r, T& v) const {
    v.clear();
    // Unlike list, this loop does not ask whether the input is empty. At its end the read of the
    // next key fails, so an object without its 01 is an error.
    while (!r.take_end()) {
      typename T::key_type k = make<typename T::key_type>();
      TRY(get(r, k));
      auto e = make<typename T::mapped_type>();
      TRY(get(r, e));
      // A repeated key replaces the earlier entry, so the last one wins.
      v.insert_or_assign(std::move(k), std::move(e));
    }
    return {};
  }
  template <class T>
  Result<void> pair(As<T>, KeyReader& r, T& v) const {
    TRY(get(r, v.first));
    return get(r, v.second);
  }
  template <class T>
  Result<void> variant(As<T>, KeyReader& r, T& v) const {
    auto i = TRY(r.index(static_cast<std::uint32_t>(std::variant_size_v<T>)));
    return get_alternative(r, v, i);
  }
  template <class T>
  Result<void> described_variant(As<T>, KeyReader& r, T& v) const {
    Nest n(r);
    if (!n.ok()) return fail(too_deep_decode());
    constexpr auto& all = base::describe::variants_of<T>;
    auto i = TRY(r.index(static_cast<std::uint32_t>(all.size())));
    // Maps the index in the key back to a position in the variant, the reverse of what Put does.
    for (std::size_t p = 0; p < all.size(); ++p)
      if (all[p].index == i) return get_alternative(r, base::describe::variant_of(v), p);
    return fail(invalid_index(i, static_cast<std::uint32_t>(all.size())));
  }
  template <class T>
  Result<void> described_struct(As<T>, KeyReader& r, T& v) const {
    Result<void> res;
    base::describe::for_each_field(v, [&](const auto&, auto& f) {
      if (res) res = get(r, f);
    });
    return res;
  }

  template <class A>
  Result<void> unit_alternative(As<A>, KeyReader&, A&) const { return {}; }
  template <class A>
  Result<void> newtype_alternative(As<A>, KeyReader& r, A& a) const { return get(r, a); }

  template <class X>
  static Result<void> take(Result<X>&& got, auto& v) {
    // On failure the error passes on unchanged and v is left as it was.
    if (!got) return std::unexpected(std::move(got).error());
    v = std::move(*got);
    return {};
  }
};

// Whatever alternative the variant holds, as the variant's data.
template <class V>
Result<void> put_alternatives(KeyWriter& w, const V& var) {
  return std::visit(
      [&](const auto& a) { return base::describe::visit_alternative<V, std::remove_cvref_t<decltype(a)>>(Put{}, w, a); },
      var);
}
// The alternative at `pos` (below the variant's size), read in place.
template <class V>
Result<void> get_alternative(KeyReader& r, V& var, std::size_t pos) {
  // emplace needs its position at compile time, and at_position calls the lambda with the constant
  // that matches pos. The callers keep pos in range through r.index or by searching the variants.
  return base::describe::at_position<V>(pos, [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    using A = std::variant_alternative_t<I, V>;
    // The new alternative is in place before its content is read, so a failure leaves v changed
    // and partly filled; decode drops such an object.
    auto& a = var.template emplace<I>(make<A>());
    return base::describe::visit_alternative<V, A>(Get{}, r, a);
  });
}

// The walk of T itself; put and get go through the out-of-line functions for
// the types of codec.h.
template <class T>
Result<void> put_body(KeyWriter& w, const T& v) {
  // Must not go through put: for a codec.h type its hook calls encode, which comes back here,
  // without end.
  if constexpr (PutsOwn<T>) return PutOwn{}.own(As<T>{}, w, v);
  else return base::describe::visit_shape<T>(Put{}, w, v);
}
template <class T>
Result<void> get_body(KeyReader& r, T& v) {
  // Value and Thing take the first branch. Id has a form of its own only for writing and takes the
  // second.
  if constexpr (GetsOwn<T>) return GetOwn{}.own(As<T>{}, r, v);
  else return base::describe::visit_shape<T>(Get{}, r, v);
}

template <class T>
Result<void> put(KeyWriter& w, const T& v) {
  // The entry for nested parts. Starting with the hooks is what sends a codec.h type to its single
  // out-of-line walk.
  return base::describe::visit<T>(Put{}, w, v);
}
template <class T>
Result<void> get(KeyReader& r, T& v) {
  return base::describe::visit<T>(Get{}, r, v);
}

}  // namespace engine::key::walk

// Defines encode and decode_into of T (codec.h) as the walk of T.
#define PINEBOX_KEY_CODEC_DEFINE(T)                                                                 \
  Result<void> encode(KeyWriter& w, const T& v) { return ::engine::key::walk::put_body(w, v); }    \
  Result<void> decode_into(KeyReader& r, T& out) { return ::engine::key::walk::get_body(r, out); }
