/*
 * Expands SDK_JSON_INSTANTIATE_ through the session group macro, inside sdk::json::detail.
 */
#include "sdk/json/walks.h"

namespace sdk::json::detail {

PINEBOX_GROUP_SESSION_(SDK_JSON_INSTANTIATE_)

}  // namespace sdk::json::detail
