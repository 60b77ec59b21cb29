/*
 * Instantiates read<T> for the engine types of the statement group.
 */
#include "engine/sql/statement/statement.h"
#include "sdk/json/read_walk.h"

namespace sdk::json {

PINEBOX_GROUP_STATEMENT_(SDK_JSON_READ_INSTANTIATE_SQL_)

}  // namespace sdk::json
