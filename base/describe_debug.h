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
// `describe::field_newtype` writes that name around its content.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_text.h"
#include "base/describe.h"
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

template <describe::TextKind K, bool Raw, class T>
void content(DebugOut& o, const T& v) {
  using describe::TextKind;
  if constexpr (K != TextKind::Plain && std::is_convertible_v<const T&, std::string_view>) {
    DebugTuple t(o, K == TextKind::Identifier ? "Ident" : "Strand");
    t.item([&] { o.quoted(std::string_view(v)); });
    t.finish();
  } else if constexpr (Newtype<T> && !Raw) {
    DebugTuple t(o, T::debug_newtype);
    t.item([&] { debug(o, v); });
    t.finish();
  } else if constexpr (traits::kIsOptional<T>) {
    if (!v) {
      o.write("None");
    } else {
      DebugTuple t(o, "Some");
      t.item([&] { content<K, Raw>(o, *v); });
      t.finish();
    }
  } else if constexpr (traits::kIsVector<T>) {
    DebugSeq s(o, DebugSeq::List);
    for (const auto& e : v) s.item([&] { content<K, Raw>(o, e); });
    s.finish();
  } else if constexpr (traits::kIsPair<T>) {
    DebugTuple t(o, "");
    t.item([&] { content<K, Raw>(o, v.first); }).item([&] { content<K, Raw>(o, v.second); });
    t.finish();
  } else {
    debug(o, v);
  }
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

template <class T>
void debug(DebugOut& o, const T& v) {
  using namespace describe_detail;
  if constexpr (HasDebug<T>) {
    v.debug(o);
  } else if constexpr (std::is_same_v<T, bool>) {
    o.boolean(v);
  } else if constexpr (std::is_enum_v<T> && describe::DescribedEnum<T>) {
    auto d = describe::enumerator_desc(v);
    o.write(d ? d->name : "?");
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    o.i64(v);
  } else if constexpr (std::is_integral_v<T>) {
    o.u64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    o.f32(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    o.f64(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    o.quoted(std::string_view(v));
  } else if constexpr (traits::kIsOptional<T>) {
    if (!v) {
      o.write("None");
    } else {
      DebugTuple t(o, "Some");
      t.item([&] { debug(o, *v); });
      t.finish();
    }
  } else if constexpr (traits::kIsPtr<T>) {
    debug(o, *v);
  } else if constexpr (traits::kIsVector<T>) {
    DebugSeq s(o, DebugSeq::List);
    for (const auto& e : v) s.item([&] { debug(o, e); });
    s.finish();
  } else if constexpr (traits::kIsMap<T>) {
    DebugSeq s(o, DebugSeq::Map);
    for (const auto& [k, e] : v) s.entry([&] { debug(o, k); }, [&] { debug(o, e); });
    s.finish();
  } else if constexpr (traits::kIsPair<T>) {
    DebugTuple t(o, "");
    t.item([&] { debug(o, v.first); }).item([&] { debug(o, v.second); });
    t.finish();
  } else if constexpr (describe::DescribedVariant<T> || describe::Described<T>) {
    debug_described(o, v);
  } else {
    static_assert(sizeof(T) == 0, "no diagnostic form for this type: describe it or give it debug()");
  }
}

template <class T>
void debug_described(DebugOut& o, const T& v) {
  using namespace describe_detail;
  if constexpr (describe::DescribedVariant<T>) {
    // Variants are where described trees nest: each level checks the stack,
    // and the text stops where none is left.
    std::string_view name = describe::variant_desc(v).name;
    stack::deep([&] { std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          constexpr auto shape = describe::shape_of<A>();
          if constexpr (shape == describe::Shape::Unit) {
            o.write(name);
          } else if constexpr (shape == describe::Shape::Newtype) {
            DebugTuple t(o, name);
            t.item([&] { content<describe::TextKind::Plain, false>(o, alt); });
            t.finish();
          } else {
            fields(o, name, alt);
          }
        },
        describe::variant_of(v)); });
  } else if constexpr (describe::Described<T>) {
    if constexpr (describe::shape_of<T>() == describe::Shape::Unit) o.write(T::describe_name());
    else fields(o, T::describe_name(), v);
  } else {
    static_assert(describe::Described<T>, "debug_described needs a described type");
  }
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
