#pragma once
// The engine's types whose content walk is instantiated in the sdk's walk
// units (content_walks.h), declared so: walk.h reads this, so that no unit
// that sees the walk, nor its unity batch, compiles these again.
#include "engine/sql/groups.h"
#include "engine/sql/statement/statement.h"
#include "sdk/content/read_write.h"

namespace sdk::content {

namespace sql = engine::sql;

#define SDK_CONTENT_EXTERN_(T)                                           \
  extern template Result<Content> write<sql::T>(const sql::T&, bool); \
  extern template Result<sql::T> read<sql::T>(Content&&, Ctx&);
#define SDK_CONTENT_EXTERN_GROUP_(G) G(SDK_CONTENT_EXTERN_)
PINEBOX_GROUPS_(SDK_CONTENT_EXTERN_GROUP_)
PINEBOX_PARTS_VALUES_(SDK_CONTENT_EXTERN_)
PINEBOX_PARTS_STATEMENTS_(SDK_CONTENT_EXTERN_)
#undef SDK_CONTENT_EXTERN_GROUP_
#undef SDK_CONTENT_EXTERN_

}  // namespace sdk::content
