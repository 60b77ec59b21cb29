#pragma once
// Bearer keys: "<prefix>-<grant id>-<secret>", 14 + 1 + 12 + 1 + 24 bytes.
// The catalogue keeps only a key's SHA-256 digest; a stored key that still
// starts with the prefix is the key text itself.
#include <string>
#include <string_view>

#include "base/time/time.h"
#include "engine/err/error.h"

namespace engine::sql {
struct AccessGrant;
struct GrantBearer;
struct Object;
}  // namespace engine::sql

namespace engine::iam {

inline constexpr std::string_view kBearerPrefix = "zodadaz-bearer";
inline constexpr std::size_t kBearerKeyLength = 52;

// 64 lower-case hexadecimal digits of the SHA-256 of the key's bytes.
std::string bearer_digest(std::string_view key);
// Whether `key` is the grant's key: compared with a text-form stored key,
// or through its digest with a digest; in constant time either way.
bool bearer_matches(const sql::GrantBearer& grant, std::string_view key);

struct BearerKey {
  std::string id;   // the grant id, characters 16 to 27
  std::string key;  // the whole key
};
// The "key" member of sign-in credentials. AccessBearerMissingKey without
// one; AccessGrantBearerInvalid unless 52 bytes, the prefix and a 12-byte id.
// The separators are left to the key comparison.
Result<BearerKey> parse_bearer_key(sql::Object credentials);

// InvalidAuth for a revoked grant, one that expired before `now`, one of
// another kind, and a key that is not the grant's.
Result<void> check_bearer_grant(const sql::AccessGrant& grant, std::string key, const base::time::DateTime& now);
Result<void> check_bearer_grant(const sql::AccessGrant& grant, std::string key);

}  // namespace engine::iam
