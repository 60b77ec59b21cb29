#pragma once
// The one seam where application values become engine values and back.
// An engine value passes unchanged; other types convert through the
// content tree.
#include <type_traits>
#include <utility>

#include "engine/sql/value.h"
#include "sdk/error.h"

namespace sdk {

template <class T>
struct FromValue {
  static_assert(std::is_same_v<T, engine::sql::Value>, "no conversion from an engine value to this type");
  static Result<T> convert(engine::sql::Value v) { return v; }
};

template <class T>
struct IntoValue {
  static_assert(std::is_same_v<std::remove_cvref_t<T>, engine::sql::Value>,
                "no conversion from this type to an engine value");
  static Result<engine::sql::Value> convert(const T& v) { return v; }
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
