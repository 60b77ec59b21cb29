/*
 * Builds the key and settings for reading claims on first use and reads a token through them,
 * handing on the token or just the text of the failure.
 */
#include "engine/cnf/claims.h"

namespace engine::cnf {

const base::jwt::DecodingKey& ClaimsReadKey::get() const {
  // Initialising a function-local static is thread-safe, and the reference handed out stays valid
  // for later callers.
  static const base::jwt::DecodingKey key = base::jwt::DecodingKey::claims_reader();
  return key;
}

const base::jwt::Validation& ClaimsReadValidation::get() const {
  static const base::jwt::Validation validation{
      .algorithms = {base::jwt::Algorithm::HS256},
      .leeway = 60,
      .required_claims = {"exp"},
      .validate_exp = false,
      .validate_nbf = false,
      .validate_aud = false,
      .validate_signature = false,
  };
  return validation;
}

base::Result<base::jwt::UnverifiedToken> read_unverified_claims(std::string_view token) {
  auto read = base::jwt::read_unverified(token, CLAIMS_READ_KEY.get(), CLAIMS_READ_VALIDATION.get());
  if (!read) return base::fail(std::move(read.error().message));
  return std::move(*read);
}

}  // namespace engine::cnf
