#pragma once
// The claims of an access token: the payload written at issue, the strict
// reader of a presented payload, and the object queries see as $token.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/jwt/jwt.h"
#include "base/result.h"

namespace engine::sql {
class Value;
}

namespace engine::iam {

// The fixed prefix of the long claim names, "<prefix>ns" and "<prefix>namespace".
inline constexpr std::string_view kClaimPrefix = "https://zodadazor.com/";

// One text, or a list of texts in the order read.
struct Audience {
  std::variant<std::string, std::vector<std::string>> v;
  friend bool operator==(const Audience&, const Audience&) = default;
};

struct Claims {
  std::optional<std::int64_t> iat;
  std::optional<std::int64_t> nbf;
  std::optional<std::int64_t> exp;
  std::optional<std::string> iss;
  std::optional<std::string> sub;
  std::optional<Audience> aud;
  std::optional<std::string> jti;
  std::optional<std::string> ns;
  std::optional<std::string> db;
  std::optional<std::string> ac;
  std::optional<std::string> id;
  std::optional<std::vector<std::string>> rl;
  // Every other member: its value as compact JSON text, numbers as written.
  std::map<std::string, std::string> extra_claims;

  friend bool operator==(const Claims&, const Claims&) = default;

  // The payload: present fields in declared order under their written names
  // ("NS", never "ns"), then the extra claims.
  std::string serialize() const;
  // One JSON object with only blanks around it. Each engine claim may occur
  // once under any of its four names (null counts); times are integers of
  // signed 64 bits, texts are strings, "aud" a string or a list of strings,
  // "RL" a list of strings; a repeated extra name keeps the later value;
  // nesting beyond 128 levels fails. The failure's text is for logs only.
  static base::Result<Claims> deserialize(std::string_view payload);

  // The token object: one member per present claim; each extra claim read
  // with the query language's JSON reader, left out when that fails.
  sql::Value to_value() const;
  sql::Value into_value() &&;
};

// "typ" "JWT", "alg" "HS512": the header of every system user's token.
class SystemTokenHeader {
 public:
  const base::jwt::Header& get() const;
  operator const base::jwt::Header&() const { return get(); }
};
// Built on first use, once, safely across threads.
inline constexpr SystemTokenHeader SYSTEM_TOKEN_HEADER{};

struct UnverifiedClaims {
  base::jwt::Header header;
  Claims claims;
};

// A token's header and claims, its signature NOT checked: three base64url
// parts, a header naming a known algorithm, claims as `deserialize` reads
// them with an integer "exp" from 0 to 2^63-1. No time is compared. Only to
// find the key that must then verify the token.
base::Result<UnverifiedClaims> read_unverified(std::string_view token);

}  // namespace engine::iam
