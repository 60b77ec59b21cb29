#include "engine/iam/bearer.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "engine/sql/statement/access.h"
#include "engine/sql/value.h"

namespace engine::iam {

std::string bearer_digest(std::string_view key) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * SHA256_DIGEST_LENGTH, '0');
  for (std::size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    out[2 * i] = kHex[md[i] >> 4];
    out[2 * i + 1] = kHex[md[i] & 15];
  }
  return out;
}

namespace {

bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool bearer_matches(const sql::GrantBearer& grant, std::string_view key) {
  if (grant.key.starts_with(kBearerPrefix)) return same(grant.key, key);
  return same(grant.key, bearer_digest(key));
}

Result<BearerKey> parse_bearer_key(sql::Object credentials) {
  auto it = credentials.find("key");
  if (it == credentials.end()) return fail(err::AccessBearerMissingKey());
  std::string key = std::move(it->second).as_raw_string();
  if (key.size() != kBearerKeyLength || !key.starts_with(kBearerPrefix)) return fail(err::AccessGrantBearerInvalid());
  std::string id = key.substr(kBearerPrefix.size() + 1, 12);
  // Twelve characters in twelve bytes: no byte of a longer UTF-8 sequence.
  for (unsigned char c : id)
    if (c >= 0x80) return fail(err::AccessGrantBearerInvalid());
  return BearerKey{std::move(id), std::move(key)};
}

Result<void> check_bearer_grant(const sql::AccessGrant& grant, std::string key, const base::time::DateTime& now) {
  if (grant.revocation) return fail(err::InvalidAuth());
  if (grant.expiration && *grant.expiration < now) return fail(err::InvalidAuth());
  const auto* bearer = std::get_if<sql::Grant::Bearer>(&grant.grant.v);
  if (!bearer || !bearer_matches(bearer->v, key)) return fail(err::InvalidAuth());
  return {};
}

Result<void> check_bearer_grant(const sql::AccessGrant& grant, std::string key) {
  return check_bearer_grant(grant, std::move(key), base::time::DateTime::now());
}

}  // namespace engine::iam
