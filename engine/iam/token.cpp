/*
 * Makes signing and checking keys from an access method's algorithm and key text, checks tokens
 * with them and computes expiry times. Both key functions go through read_key and report an
 * unreadable key as InvalidAuth. verification_key also fixes the settings that check_token later
 * hands to the decoder. The expiry functions are independent of the keys.
 */
#include "engine/iam/token.h"

#include "engine/iam/claims.h"
#include "engine/sql/statement/access.h"

namespace engine::iam {

namespace {

namespace jwt = base::jwt;

// In seconds: a token 30 s past its "exp" still passes, one 61 s past is expired.
constexpr std::uint64_t kLeeway = 60;

bool is_hmac(sql::Algorithm a) {
  return a == sql::Algorithm::Hs256 || a == sql::Algorithm::Hs384 || a == sql::Algorithm::Hs512;
}

jwt::Algorithm token_algorithm(sql::Algorithm a) {
  switch (a) {
    case sql::Algorithm::EdDSA: return jwt::Algorithm::EdDSA;
    case sql::Algorithm::Es256: return jwt::Algorithm::ES256;
    case sql::Algorithm::Es384: return jwt::Algorithm::ES384;
    case sql::Algorithm::Es512: return jwt::Algorithm::ES512;
    case sql::Algorithm::Hs256: return jwt::Algorithm::HS256;
    case sql::Algorithm::Hs384: return jwt::Algorithm::HS384;
    case sql::Algorithm::Hs512: return jwt::Algorithm::HS512;
    case sql::Algorithm::Ps256: return jwt::Algorithm::PS256;
    case sql::Algorithm::Ps384: return jwt::Algorithm::PS384;
    case sql::Algorithm::Ps512: return jwt::Algorithm::PS512;
    case sql::Algorithm::Rs256: return jwt::Algorithm::RS256;
    case sql::Algorithm::Rs384: return jwt::Algorithm::RS384;
    case sql::Algorithm::Rs512: return jwt::Algorithm::RS512;
  }
  // Reached only by a value that matches no case above.
  return jwt::Algorithm::HS512;
}

// ES384 is the only algorithm a P-384 key can serve, so an `Es512` method
// holding one works as ES384 (stored methods may rely on that), while one
// holding a P-521 key works as ES512.
template <class Key>
base::Result<Key> read_key(sql::Algorithm a, std::string_view text) {
  if (is_hmac(a)) return Key::from_secret(token_algorithm(a), text);
  auto key = Key::from_pem(token_algorithm(a), text);
  // The second attempt yields a key that reports ES384, so later code must ask the key for its
  // algorithm, not the access method.
  if (!key && a == sql::Algorithm::Es512) return Key::from_pem(jwt::Algorithm::ES384, text);
  return key;
}

}  // namespace

Result<jwt::EncodingKey> signing_key(sql::Algorithm alg, std::string_view key) {
  auto k = read_key<jwt::EncodingKey>(alg, key);
  if (!k) return fail(err::InvalidAuth());
  return std::move(*k);
}

Result<VerificationKey> verification_key(sql::Algorithm alg, std::string_view key) {
  auto k = read_key<jwt::DecodingKey>(alg, key);
  if (!k) return fail(err::InvalidAuth());
  // The algorithm comes from the key because an Es512 method may hold an ES384 key; naming alg
  // here would refuse that key's own tokens.
  jwt::Validation v{
      .algorithms = {k->algorithm()},
      .leeway = kLeeway,
      .required_claims = {"exp"},
      .validate_exp = true,
      .validate_nbf = false,
      .validate_aud = false,
  };
  // Moves the key out of k, so v must have read its algorithm before this.
  return VerificationKey{std::move(*k), std::move(v)};
}

Result<void> check_token(std::string_view token, const VerificationKey& key) {
  auto decoded = jwt::decode(token, key.key, key.validation);
  if (!decoded) {
    // Expiry is the one cause told apart; all other decoding failures look alike to the caller.
    if (decoded.error().failure == jwt::DecodeFailure::Expired) return fail(err::ExpiredToken());
    return fail(err::InvalidAuth());
  }
  // The decoder accepts claims that Claims refuses, such as "ns" together with "NS", so the
  // payload is parsed again and the result dropped.
  if (!Claims::deserialize(decoded->claims)) return fail(err::InvalidAuth());
  return {};
}

Result<std::optional<std::int64_t>> token_expiry(const std::optional<base::time::Duration>& d,
                                                 const base::time::DateTime& now) {
  if (!d) return std::optional<std::int64_t>();
  // 2^63 - 1 milliseconds.
  constexpr std::uint64_t kMaxSecs = 9'223'372'036'854'775;
  // The limit of 9223372036854775807 ms is 9223372036854775 s and 807 ms. Nanoseconds count only
  // when the seconds are equal, so one nanosecond more is already refused.
  constexpr std::uint32_t kMaxNanos = 807'000'000;
  if (d->secs() > kMaxSecs || (d->secs() == kMaxSecs && d->subsec_nanos() > kMaxNanos))
    return fail(err::AccessInvalidDuration());
  // A duration within the limit can still end past the last date: the limit itself does, at some
  // 292 million years.
  auto end = now.checked_add(*d);
  if (!end) return fail(err::AccessInvalidExpiration());
  // The fraction is dropped: 12:00:00.9 plus an hour gives 13:00:00.
  return std::optional<std::int64_t>(end->unix_secs());
}

Result<std::optional<std::int64_t>> token_expiry(const std::optional<base::time::Duration>& d) {
  return token_expiry(d, base::time::DateTime::now());
}

}  // namespace engine::iam
