#pragma once
// Decimals and durations for the number and value tests.
#include <string_view>

#include "engine/sql/value.h"

namespace engine::sql::fixture {

// The text must be a valid decimal.
inline Decimal dec(std::string_view s) { return *Decimal::parse(s); }
// s seconds and n nanoseconds.
inline Duration dur(std::uint64_t s, std::uint32_t n = 0) {
  return *Duration::from_nanos_u128(static_cast<unsigned __int128>(s) * 1'000'000'000 + n);
}

}  // namespace engine::sql::fixture
