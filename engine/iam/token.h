#pragma once
// The engine's side of token signing and checking: which key an access
// method's algorithm and key text make, the settings a token is checked
// under, and the expiry a duration gives.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/jwt/jwt.h"
#include "base/time/time.h"
#include "engine/err/error.h"

namespace engine::sql {
enum class Algorithm : std::uint8_t;
}

namespace engine::iam {

// A key that checks tokens, with the settings it checks them under: only
// its own algorithm, "exp" required with 60 s of leeway, no not-before,
// audience, issuer or subject check.
struct VerificationKey {
  base::jwt::DecodingKey key;
  base::jwt::Validation validation;
};

// HMAC algorithms take the key text's bytes as the secret; the others read
// a private key from PEM. An `Es512` key on P-521 signs ES512, one on P-384
// signs ES384. InvalidAuth for any key that cannot be read as required.
Result<base::jwt::EncodingKey> signing_key(sql::Algorithm alg, std::string_view key);
// The same for checking, with public keys. InvalidAuth when unreadable.
Result<VerificationKey> verification_key(sql::Algorithm alg, std::string_view key);

// Decodes and checks `token` (signature, algorithm, "exp", claims readable);
// the claims are dropped. ExpiredToken when "exp" lies more than the leeway
// in the past, InvalidAuth for every other failure.
Result<void> check_token(std::string_view token, const VerificationKey& key);

// The expiry, in whole seconds since the epoch, of something lasting `d`
// from `now`; nullopt without a duration. AccessInvalidDuration past 2^63-1
// milliseconds, AccessInvalidExpiration when the end lies outside the
// date-time range.
Result<std::optional<std::int64_t>> token_expiry(const std::optional<base::time::Duration>& d,
                                                 const base::time::DateTime& now);
// The same from the current time.
Result<std::optional<std::int64_t>> token_expiry(const std::optional<base::time::Duration>& d);

}  // namespace engine::iam
