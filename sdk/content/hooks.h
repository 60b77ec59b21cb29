#pragma once
// The types whose content form departs from the family rule. Their writers
// and readers live in convert.cpp and shapes.cpp; include walk.h's users see only these
// declarations.
#include <array>
#include <string_view>

#include "sdk/content/walk.h"

namespace sdk::content {

#define SDK_CONTENT_HOOK_(T)                                 \
  template <>                                                \
  struct Hook<T> {                                           \
    static Result<Content> write(const T& v, bool human);    \
    static Result<T> read(Content&& c, Ctx& ctx);            \
  };
SDK_CONTENT_HOOK_(engine::sql::Value)
SDK_CONTENT_HOOK_(engine::sql::Number)
SDK_CONTENT_HOOK_(base::time::Duration)
SDK_CONTENT_HOOK_(base::time::DateTime)
SDK_CONTENT_HOOK_(base::uuid::Uuid)
SDK_CONTENT_HOOK_(engine::sql::Array)
SDK_CONTENT_HOOK_(engine::sql::Object)
SDK_CONTENT_HOOK_(engine::sql::Bytes)
SDK_CONTENT_HOOK_(engine::sql::Regex)
SDK_CONTENT_HOOK_(engine::sql::Param)
SDK_CONTENT_HOOK_(engine::sql::Table)
// A query's statements inside the newtype struct Statements.
SDK_CONTENT_HOOK_(engine::sql::Query)
// Shapes by their own names (a line as LineString, a multi-line as
// MultiLineString, a point around its Coord); a collection is the bare
// sequence of whole geometries.
SDK_CONTENT_HOOK_(engine::sql::Geometry)
#undef SDK_CONTENT_HOOK_

// A script's text: its newtype layer optional, a NUL byte refused. Written
// by the family rule.
template <>
struct Hook<engine::sql::Script> {
  static Result<engine::sql::Script> read(Content&& c, Ctx& ctx);
};

// The application's JSON tree: null as unit, objects as maps in the tree's
// order. Written only.
template <>
struct Hook<json::Json> {
  static Result<Content> write(const json::Json& v, bool human);
};

// Bounds: Unbounded 0, Included 1, Excluded 2, whatever the variant's order.
template <class T>
struct Hook<engine::sql::Bound<T>> {
  static constexpr std::string_view kName = "Bound";
  static constexpr std::array<std::string_view, 3> kNames{"Unbounded", "Included", "Excluded"};
  static Result<Content> write(const engine::sql::Bound<T>& b, bool human) {
    if (b.is_unbounded()) return Content::unit_variant(kName, 0, kNames[0]);
    auto w = content::write(*b.value(), human);
    if (!w) return w;
    const std::uint32_t at = b.is_excluded() ? 2 : 1;
    return Content::newtype_variant(kName, at, kNames[at], std::move(*w));
  }
  static Result<engine::sql::Bound<T>> read(Content&& c, Ctx& ctx) {
    auto o = open_enum(std::move(c), kName, kNames);
    if (!o) return std::unexpected(std::move(o.error()));
    if (o->pos == 0) {
      auto u = unit_payload(std::move(*o), kName);
      if (!u) return std::unexpected(std::move(u.error()));
      return engine::sql::Bound<T>::unbounded();
    }
    const bool excluded = o->pos == 2;
    auto p = newtype_payload(std::move(*o), kName);
    if (!p) return std::unexpected(std::move(p.error()));
    auto v = content::read<T>(std::move(*p), ctx);
    if (!v) return std::unexpected(std::move(v.error()));
    return excluded ? engine::sql::Bound<T>::excluded(std::move(*v)) : engine::sql::Bound<T>::included(std::move(*v));
  }
};

}  // namespace sdk::content
