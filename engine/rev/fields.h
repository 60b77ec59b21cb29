#pragma once
// Reading a few top-level fields of a stored record without building the
// rest of it.
#include <cstdint>
#include <span>
#include <string_view>

namespace engine::sql {
class Value;
}

namespace engine::rev {

// The fields `names` of the stored object at the front of `bytes`, each into
// the value `out` points to at its position (NONE where the object has no such
// field; of a repeated field, the last). The other fields are read through
// without being built. False when the bytes hold no object or any part of
// them does not read as a whole read would: only a whole read then says
// what they hold. A string slot is refilled in place. At most 64 names.
bool read_fields(std::span<const std::uint8_t> bytes, std::span<const std::string_view> names,
                 std::span<sql::Value* const> out);
// As above; `rest_plain` tells whether every field read through is data
// throughout (no code, no record id of a composite key) and holds its lists
// and objects within `depth` levels of nesting, the record's own level the
// first.
bool read_fields(std::span<const std::uint8_t> bytes, std::span<const std::string_view> names,
                 std::span<sql::Value* const> out, std::uint32_t depth, bool& rest_plain);

}  // namespace engine::rev
