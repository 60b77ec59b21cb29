/*
 * Applies `SDK_JSON_INSTANTIATE_` to the `SDK_JSON_GROUP_WRITES_` group, inside
 * `sdk::json::detail`.
 */
#include "sdk/json/walks.h"

namespace sdk::json::detail {

SDK_JSON_GROUP_WRITES_(SDK_JSON_INSTANTIATE_)

}  // namespace sdk::json::detail
