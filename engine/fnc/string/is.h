#pragma once
// The `string::is::*` predicates. Each looks at the whole text: no trimming,
// and a text that merely contains a valid form is not accepted.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/sql/value.h"

namespace engine::fnc::string {

bool is_alpha(std::string_view s);
bool is_alphanum(std::string_view s);
bool is_ascii(std::string_view s);
bool is_numeric(std::string_view s);
bool is_hexadecimal(std::string_view s);
bool is_latitude(std::string_view s);
bool is_longitude(std::string_view s);
bool is_ip(std::string_view s);
bool is_ipv4(std::string_view s);
bool is_ipv6(std::string_view s);
bool is_domain(std::string_view s);
bool is_email(std::string_view s);
// An absolute URL by the WHATWG URL Standard.
bool is_url(std::string_view s);
bool is_uuid(std::string_view s);
bool is_ulid(std::string_view s);
bool is_semver(std::string_view s);
// In the query language's datetime syntax, or in the strftime-style format
// when one is given (which must yield a whole date and time of day).
bool is_datetime(std::string_view s, std::optional<std::string_view> format);
// A record id, of the given table when a Strand or Table is given; any
// other second argument fails once the text has parsed.
Result<bool> is_record(std::string_view s, const std::optional<sql::Value>& table);

// Strict address forms: dotted quad without leading zeros; RFC 4291 text
// (an embedded IPv4 in the last two groups allowed, no zone, no prefix).
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view s);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s);
// The compressed text form (RFC 5952), IPv4-mapped addresses in dotted form.
std::string ipv6_text(const std::array<std::uint16_t, 8>& a);

// An e-mail address cut into its user part and host, when valid.
struct EmailParts {
  std::string_view user, host;
};
std::optional<EmailParts> split_email(std::string_view s);

}  // namespace engine::fnc::string
