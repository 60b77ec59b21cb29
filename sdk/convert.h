#pragma once
// The one seam where application values become engine values and back: an
// engine value passes unchanged; any other type goes through the content
// tree (written by its description, read with number coercion on).
#include <type_traits>
#include <utility>

#include "engine/sql/value.h"
#include "sdk/content/value.h"
#include "sdk/error.h"

namespace sdk {

template <class T>
struct FromValue {
  static Result<T> convert(engine::sql::Value v) {
    if constexpr (std::is_same_v<T, engine::sql::Value>) {
      return v;
    } else {
      auto r = content::from_value<T>(std::move(v));
      if (!r) return fail(std::move(r.error()));
      return std::move(*r);
    }
  }
};

template <class T>
struct IntoValue {
  static Result<engine::sql::Value> convert(const T& v) {
    if constexpr (std::is_same_v<T, engine::sql::Value>) {
      return v;
    } else {
      auto c = content::write<T>(v, false);
      if (!c) return fail(std::move(c.error()));
      auto r = content::from_content(std::move(*c));
      if (!r) return fail(std::move(r.error()));
      return std::move(*r);
    }
  }
};

template <class T>
Result<T> from_value(engine::sql::Value v) {
  return FromValue<T>::convert(std::move(v));
}

template <class T>
Result<engine::sql::Value> into_value(const T& v) {
  return IntoValue<std::remove_cvref_t<T>>::convert(v);
}

}  // namespace sdk
