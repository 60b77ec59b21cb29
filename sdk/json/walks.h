#pragma once
// What the group units (write_<group>.cpp) need to instantiate the walks of
// their types: every engine type complete. Include only in those units.
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"
#include "sdk/json/write.h"

#define SDK_JSON_INSTANTIATE_(T)                                         \
  template bool text<engine::sql::T>(std::string&, const engine::sql::T&); \
  template bool tree<engine::sql::T>(Json&, const engine::sql::T&);
