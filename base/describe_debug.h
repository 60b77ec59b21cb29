#pragma once
// The structural diagnostic text of any described type, by walking its
// description. A type with its own `void debug(base::DebugOut&) const`
// member writes itself instead (the hook for forms that depart).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_text.h"
#include "base/describe.h"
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
void fields(DebugOut& o, std::string_view name, const T& v) {
  auto one = [&](const auto& d, const auto& f, auto&& put) {
    if constexpr (std::remove_cvref_t<decltype(d)>::redacted) put([&] { o.write(describe::kRedacted); });
    else put([&] { debug(o, f); });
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
  } else if constexpr (std::is_floating_point_v<T>) {
    o.f64(v);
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
            t.item([&] { debug(o, alt); });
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

template <class T>
std::string debug_text(const T& v, bool pretty = false) {
  std::string out;
  DebugOut o(out, pretty);
  debug(o, v);
  return out;
}

}  // namespace base
