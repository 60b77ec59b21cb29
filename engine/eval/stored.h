#pragma once
// Record ids and values in the byte form the store holds them in: the
// versioned stored form, with no framing of its own. Reading is given an
// error result: only a damaged or foreign store yields bytes that fail.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/sql/value.h"

namespace engine::eval {

// Exactly the stored form of `t`; equal ids give equal bytes.
Result<std::vector<std::uint8_t>> encode_revisioned(const sql::Thing& t);
// The record id or value at the front of `bytes` (what follows is ignored);
// `Revision` when the bytes do not read.
Result<sql::Thing> thing_from_stored(std::span<const std::uint8_t> bytes);
Result<sql::Value> value_from_stored(std::span<const std::uint8_t> bytes);

}  // namespace engine::eval
