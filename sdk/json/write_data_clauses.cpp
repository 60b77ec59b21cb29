/*
 * Expands SDK_JSON_INSTANTIATE_ through the data clauses group macro, inside sdk::json::detail.
 */
#include "sdk/json/walks.h"

namespace sdk::json::detail {

PINEBOX_GROUP_DATA_CLAUSES_(SDK_JSON_INSTANTIATE_)

}  // namespace sdk::json::detail
