// The instances of the code group: geometry, paths, kinds, statements and
// everything else a value can hold, by the generic walk.
#include "engine/sql/statement/statement.h"
#include "sdk/json/read_walk.h"

namespace sdk::json {

SDK_JSON_READ_CODE_(SDK_JSON_READ_INSTANTIATE_)

}  // namespace sdk::json
