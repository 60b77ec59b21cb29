#pragma once
// The walks of the engine's types, instantiated one group per unit
// (walk_<group>.cpp, the stored form's groups) so that no unit compiles the
// whole statement tree at once. Include only in .cpp files.
#include "engine/rev/walks.h"
#include "engine/sql/statement/statement.h"
#include "sdk/content/walk.h"

namespace sdk::content {

namespace sql = engine::sql;

#define SDK_CONTENT_EXTERN_(T)                                 \
  extern template Result<Content> write<T>(const T&, bool); \
  extern template Result<T> read<T>(Content&&, Ctx&);
#define SDK_CONTENT_EXTERN_GROUP_(G) G(SDK_CONTENT_EXTERN_)
REV_GROUPS_(SDK_CONTENT_EXTERN_GROUP_)
#undef SDK_CONTENT_EXTERN_GROUP_
#undef SDK_CONTENT_EXTERN_

// A method part's name is plain text that refuses a NUL byte.
template <>
inline constexpr bool walk::kNulFreeText<sql::Part::Method> = true;

#define SDK_CONTENT_INSTANTIATE_(T)                     \
  template Result<Content> write<T>(const T&, bool); \
  template Result<T> read<T>(Content&&, Ctx&);

}  // namespace sdk::content
