#pragma once
// The structural diagnostic text of any described type, by walking its
// description. A type with its own `void debug(base::DebugOut&) const`
// member writes itself instead (the hook for forms that depart).
//
// Texts and newtypes: identifiers and string values are plain std::string
// and a span or instant is the platform type, so the wrapper's name lives in
// the description: a field marked `identifier` writes Ident("x"), one marked
// `strand` writes Strand("x"); a type with a `debug_newtype` name (Duration,
// Datetime, Uuid) writes that name around itself as a field or variant
// payload, unless the field is `raw`; a field given a
// `describe::field_newtype` writes that name around its content. Debug and
// Content are walks of base/describe_walk.h.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_text.h"
#include "base/describe.h"
#include "base/describe_walk.h"
#include "base/result.h"
#include "base/stack.h"
#include "base/traits.h"

namespace base {

template <class T>
void debug(DebugOut& o, const T& v);
// The form of T's description, whatever hook T has: what an out-of-line
// `debug` member writes.
template <class T>
void debug_described(DebugOut& o, const T& v);

namespace describe_detail {

template <class T>
concept HasDebug = requires(const T& t, DebugOut& o) { t.debug(o); };
template <class T>
concept Newtype = requires { std::string_view(T::debug_newtype); };

template <class T>
using As = std::type_identity<T>;

// A field's content: its texts by the field's text kind, a platform newtype
// under its name (unless the field is raw), through options, lists and
// pairs; anything else as itself.
template <describe::TextKind K, bool Raw>
struct Content {
  DebugOut& o;
  template <class T>
    requires((K != describe::TextKind::Plain && std::is_convertible_v<const T&, std::string_view>) ||
             (Newtype<T> && !Raw))
  void hook(As<T>, const T& v) const {
    if constexpr (K != describe::TextKind::Plain && std::is_convertible_v<const T&, std::string_view>) {
      DebugTuple t(o, K == describe::TextKind::Identifier ? "Ident" : "Strand");
      t.item([&] { o.quoted(std::string_view(v)); });
      t.finish();
    } else {
      DebugTuple t(o, T::debug_newtype);
      t.item([&] { debug(o, v); });
      t.finish();
    }
  }
  template <class T>
  void optional(As<T>, const T& v) const {
    if (!v) {
      o.write("None");
    } else {
      DebugTuple t(o, "Some");
      t.item([&] { describe::visit<typename T::value_type>(*this, *v); });
      t.finish();
    }
  }
  // A list type of its own (a value's array) writes itself.
  template <class T>
    requires traits::kIsVector<T>
  void list(As<T>, const T& v) const {
    DebugSeq s(o, DebugSeq::List);
    for (const auto& e : v) s.item([&] { describe::visit<typename T::value_type>(*this, e); });
    s.finish();
  }
  template <class T>
  void pair(As<T>, const T& v) const {
    DebugTuple t(o, "");
    t.item([&] { describe::visit<typename T::first_type>(*this, v.first); }).item([&] {
      describe::visit<typename T::second_type>(*this, v.second);
    });
    t.finish();
  }
  template <class T>
  void other(As<T>, const T& v) const {
    debug(o, v);
  }
};
template <describe::TextKind K, bool Raw, class T>
void content(DebugOut& o, const T& v) {
  describe::visit<T>(Content<K, Raw>{o}, v);
}

template <class D, class M>
void field(DebugOut& o, const M& f) {
  constexpr std::string_view wrap = describe::field_newtype<typename D::Owner, M>;
  if constexpr (D::redacted) {
    o.write(describe::kRedacted);
  } else if constexpr (!wrap.empty()) {
    DebugTuple t(o, wrap);
    t.item([&] { content<D::text_kind, D::is_raw>(o, f); });
    t.finish();
  } else {
    content<D::text_kind, D::is_raw>(o, f);
  }
}

template <class T>
void fields(DebugOut& o, std::string_view name, const T& v) {
  auto one = [&](const auto& d, const auto& f, auto&& put) {
    put([&] { field<std::remove_cvref_t<decltype(d)>>(o, f); });
  };
  if constexpr (describe::shape_of<T>() == describe::Shape::Tuple) {
    DebugTuple t(o, name);
    describe::for_each_field(v, [&](const auto& d, const auto& f) { one(d, f, [&](auto w) { t.item(w); }); });
    t.finish();
  } else {
    DebugStruct s(o, name);
    describe::for_each_field(v, [&](const auto& d, const auto& f) { one(d, f, [&](auto w) { s.field(d.name, w); }); });
    s.finish();
  }
}

}  // namespace describe_detail

namespace describe_detail {

struct Debug {
  DebugOut& o;
  template <HasDebug T>
  void hook(As<T>, const T& v) const {
    v.debug(o);
  }
  void leaf(As<bool>, bool v) const { o.boolean(v); }
  template <class T>
    requires std::is_integral_v<T>
  void leaf(As<T>, T v) const {
    if constexpr (std::is_signed_v<T>) o.i64(v);
    else o.u64(v);
  }
  void leaf(As<float>, float v) const { o.f32(v); }
  template <class T>
    requires std::is_floating_point_v<T>
  void leaf(As<T>, T v) const {
    o.f64(static_cast<double>(v));
  }
  template <class T>
    requires std::is_convertible_v<const T&, std::string_view>
  void leaf(As<T>, const T& v) const {
    o.quoted(std::string_view(v));
  }
  template <describe::DescribedEnum T>
  void enumeration(As<T>, T v) const {
    auto d = describe::enumerator_desc(v);
    o.write(d ? d->name : "?");
  }
  template <class T>
  void optional(As<T>, const T& v) const {
    if (!v) {
      o.write("None");
    } else {
      DebugTuple t(o, "Some");
      t.item([&] { debug(o, *v); });
      t.finish();
    }
  }
  template <class T>
  void box(As<T>, const T& v) const { debug(o, *v); }
  template <class T>
  void list(As<T>, const T& v) const {
    DebugSeq s(o, DebugSeq::List);
    for (const auto& e : v) s.item([&] { debug(o, e); });
    s.finish();
  }
  template <class T>
  void map(As<T>, const T& v) const {
    DebugSeq s(o, DebugSeq::Map);
    for (const auto& [k, e] : v) s.entry([&] { debug(o, k); }, [&] { debug(o, e); });
    s.finish();
  }
  template <class T>
  void pair(As<T>, const T& v) const {
    DebugTuple t(o, "");
    t.item([&] { debug(o, v.first); }).item([&] { debug(o, v.second); });
    t.finish();
  }
  template <describe::Described T>
  void unit(As<T>, const T&) const { o.write(T::describe_name()); }
  template <class T>
  void described_variant(As<T>, const T& v) const {
    // Variants are where described trees nest: each level checks the stack,
    // and the text stops where none is left.
    std::string_view name = describe::variant_desc(v).name;
    stack::deep([&] { describe::visit_held(*this, v, name); });
  }
  template <class T>
  void described_struct(As<T>, const T& v) const { fields(o, T::describe_name(), v); }

  template <class A>
  void unit_alternative(As<A>, std::string_view name, const A&) const { o.write(name); }
  // A described alternative writes its fields under the variant's name,
  // wherever it is declared.
  template <class A>
  void newtype_alternative(As<A>, std::string_view name, const A& alt) const {
    if constexpr (describe::Described<A>) {
      fields(o, name, alt);
    } else {
      DebugTuple t(o, name);
      t.item([&] { content<describe::TextKind::Plain, false>(o, alt); });
      t.finish();
    }
  }
};

}  // namespace describe_detail

template <class T>
void debug(DebugOut& o, const T& v) {
  describe::visit<T>(describe_detail::Debug{o}, v);
}

template <class T>
void debug_described(DebugOut& o, const T& v) {
  static_assert(describe::Described<T> || describe::DescribedVariant<T>, "debug_described needs a described type");
  describe::visit_shape<T>(describe_detail::Debug{o}, v);
}

// v as a field of its type writes it: a newtype with its name around it.
template <class T>
void debug_field(DebugOut& o, const T& v) {
  describe_detail::content<describe::TextKind::Plain, false>(o, v);
}

template <class T>
std::string debug_text(const T& v, bool pretty = false) {
  std::string out;
  DebugOut o(out, pretty);
  debug(o, v);
  return out;
}

// Writes the text into a stream; fails when the stream does, and then the
// text ends at the write that failed.
template <class T>
Result<void> debug_to(std::ostream& out, const T& v, bool pretty = false) {
  DebugOut o(out, pretty);
  debug(o, v);
  if (o.failed()) return fail("the diagnostic text could not be written");
  return {};
}

}  // namespace base
