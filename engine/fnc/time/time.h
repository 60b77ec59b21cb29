#pragma once
// Taking datetimes apart, moving them to boundaries, printing them, and
// building them from the timestamps inside UUIDs and ULIDs.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/sql/value.h"

namespace engine::fnc::time {

// The datetime in the strftime-like format language (UTC, English names),
// or the byte offset of the first conversion the language lacks.
std::expected<std::string, std::size_t> format(const sql::Datetime& t, std::string_view fmt);

// Multiples of `span` counted from the Unix epoch. nullopt when the span or
// the datetime has no signed 64-bit nanosecond count (a zero span returns
// the datetime as it is).
enum class Bound : std::uint8_t { Floor, Ceil, Round };
std::optional<sql::Datetime> bound(Bound b, const sql::Datetime& t, const sql::Duration& span);

// The start of the datetime's "year", "month", "day", "hour", "minute" or
// "second"; nullopt for any other unit.
std::optional<sql::Datetime> group(const sql::Datetime& t, std::string_view unit);

// The embedded timestamp of a version 1, 6 or 7 UUID; nullopt for the other
// versions, Unreachable when the datetime cannot hold it.
Result<std::optional<sql::Datetime>> from_uuid(const sql::Uuid& u);
// The timestamp of a ULID text; nullopt when the text is no ULID.
std::optional<sql::Datetime> from_ulid(std::string_view text);

// An offset east of UTC as +HH:MM, with :SS only when it has seconds.
std::string offset_text(std::int32_t secs);
// The host's current UTC offset (TZ when set, else the system zone).
std::string local_offset();

}  // namespace engine::fnc::time
