#pragma once
// The walks of the engine's types, instantiated one group per unit
// (walk_<group>.cpp, the groups of engine/sql/groups.h) so that no unit compiles the
// whole statement tree at once. Include only in the units that instantiate
// the walk; the others read read_write.h. The instantiations' declarations
// are in walk_externs.h, which walk.h reads.
#include "engine/sql/groups.h"
#include "engine/sql/statement/statement.h"
#include "sdk/content/walk.h"

namespace sdk::content {

namespace sql = engine::sql;

// A method part's name is plain text that refuses a NUL byte.
template <>
inline constexpr bool walk::kNulFreeText<sql::Part::Method> = true;

#define SDK_CONTENT_INSTANTIATE_(T)                               \
  template Result<Content> write<sql::T>(const sql::T&, bool); \
  template Result<sql::T> read<sql::T>(Content&&, Ctx&);

}  // namespace sdk::content
