#pragma once
// The walks of the stored types, instantiated one group per unit
// (stored_<group>.cpp, the groups of engine/sql/groups.h) so that no unit
// compiles the whole tree at once: a walk that meets a type of another group
// stops at its declaration here.
// A group stays small enough that its unit compiles in well under a
// gigabyte. Include only in .cpp files, after value_codec.h.
#include "engine/rev/value_codec.h"
#include "engine/sql/groups.h"
// Query and INFO read their older forms by hand (statement_codec.cpp).
#include "engine/rev/statement_codec.h"
#include "engine/sql/statement/statement.h"

namespace engine::rev {

#define REV_EXTERN_(T)                                     \
  extern template Written write<sql::T>(Out&, const sql::T&); \
  extern template Read<sql::T> read<sql::T>(Input&);
#define REV_EXTERN_GROUP_(G) G(REV_EXTERN_)
PINEBOX_GROUPS_(REV_EXTERN_GROUP_)
#undef REV_EXTERN_GROUP_
#undef REV_EXTERN_

#define REV_INSTANTIATE_(T)                         \
  template Written write<sql::T>(Out&, const sql::T&); \
  template Read<sql::T> read<sql::T>(Input&);

}  // namespace engine::rev
