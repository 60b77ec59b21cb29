#pragma once
// Reading a presented token's claims BEFORE it is verified. The claims tell
// which access method or user holds the key that must then verify the token;
// nothing read here is trustworthy until that verification succeeds.
//
// The key and settings below cannot verify anything: base::jwt::decode
// refuses both, and base::jwt::read_unverified accepts no other key.
#include <string_view>

#include "base/jwt/jwt.h"
#include "base/result.h"

namespace engine::cnf {

// HMAC with an empty secret; inert by construction.
class ClaimsReadKey {
 public:
  const base::jwt::DecodingKey& get() const;
  operator const base::jwt::DecodingKey&() const { return get(); }
};

// HS256 only, leeway 60 s, "exp" required; expiry, not-before, audience and
// signature checks all off.
class ClaimsReadValidation {
 public:
  const base::jwt::Validation& get() const;
  operator const base::jwt::Validation&() const { return get(); }
};

// Built on first use, once, safely across threads.
inline constexpr ClaimsReadKey CLAIMS_READ_KEY{};
inline constexpr ClaimsReadValidation CLAIMS_READ_VALIDATION{};

// The header and claims JSON of `token`, signature NOT checked: fails unless
// the token has three base64url parts, a header naming a known algorithm and
// a claims object whose "exp" is an integer from 0 to 2^63-1. No time is
// compared. The text of a failure is for logs, not for clients.
base::Result<base::jwt::UnverifiedToken> read_unverified_claims(std::string_view token);

}  // namespace engine::cnf
