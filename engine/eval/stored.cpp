/*
 * Encodes and reads record ids and values by handing each call to rev's stored form and returning
 * its result, errors included, as is.
 */
#include "engine/eval/stored.h"

#include "engine/rev/stored.h"

namespace engine::eval {

Result<std::vector<std::uint8_t>> encode_revisioned(const sql::Thing& t) { return rev::to_stored_value(t); }

Result<sql::Thing> thing_from_stored(std::span<const std::uint8_t> bytes) {
  return rev::from_stored_value<sql::Thing>(bytes);
}

Result<sql::Value> value_from_stored(std::span<const std::uint8_t> bytes) {
  return rev::from_stored_value<sql::Value>(bytes);
}

}  // namespace engine::eval
