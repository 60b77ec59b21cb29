#pragma once
// JSON Web Tokens in compact serialisation, signed with HMAC, RSA (PKCS#1 v1.5
// and PSS), ECDSA or Ed25519. Claims travel as JSON object text; the caller
// reads them with its own rules.
//
// Every key serves exactly one algorithm, fixed when it is made: a token whose
// header names another algorithm never verifies with it.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base::jwt {

enum class Algorithm : std::uint8_t {
  HS256, HS384, HS512,
  RS256, RS384, RS512,
  PS256, PS384, PS512,
  ES256, ES384, ES512,  // on P-256, P-384 and P-521
  EdDSA,                // Ed25519
};

// "HS256" ... "EdDSA", the names a token header carries.
std::string_view algorithm_name(Algorithm alg);
// Exact, case-sensitive; nullopt for any other name ("none" included).
std::optional<Algorithm> algorithm_from_name(std::string_view name);

struct Header {
  Algorithm alg = Algorithm::HS256;
  std::optional<std::string> typ = "JWT";
  std::optional<std::string> kid;
};

namespace detail {
struct KeyData;
struct KeyAccess;
}  // namespace detail

// A key that signs. PEM: PKCS#8 "PRIVATE KEY", PKCS#1 "RSA PRIVATE KEY" and
// SEC1 "EC PRIVATE KEY" (encrypted PEM is refused). JWK: one key object of kty
// "oct", "RSA", "EC" or "OKP" with its private members. Each factory checks
// that the key suits `alg` (family, curve, RSA of at least 2048 bits) and fails
// with a text saying why not.
class EncodingKey {
 public:
  // HMAC algorithms only; the secret is taken byte for byte and must not be empty.
  static base::Result<EncodingKey> from_secret(Algorithm alg, std::string_view secret);
  static base::Result<EncodingKey> from_pem(Algorithm alg, std::string_view pem);
  static base::Result<EncodingKey> from_jwk(Algorithm alg, std::string_view jwk);
  Algorithm algorithm() const;

 private:
  explicit EncodingKey(std::shared_ptr<const detail::KeyData> d) : data_(std::move(d)) {}
  friend struct detail::KeyAccess;
  std::shared_ptr<const detail::KeyData> data_;
};

// A key that verifies. PEM: SPKI "PUBLIC KEY" and, for RSA, PKCS#1 "RSA PUBLIC
// KEY"; private-key PEM is refused. JWK: the public members (private ones are
// ignored). Same suitability checks as EncodingKey.
class DecodingKey {
 public:
  static base::Result<DecodingKey> from_secret(Algorithm alg, std::string_view secret);
  static base::Result<DecodingKey> from_pem(Algorithm alg, std::string_view pem);
  static base::Result<DecodingKey> from_jwk(Algorithm alg, std::string_view jwk);
  // The inert key of unverified reads: HS256 with an empty secret. `decode`
  // refuses it, and `read_unverified` accepts nothing else.
  static DecodingKey claims_reader();
  Algorithm algorithm() const;

 private:
  explicit DecodingKey(std::shared_ptr<const detail::KeyData> d) : data_(std::move(d)) {}
  friend struct detail::KeyAccess;
  std::shared_ptr<const detail::KeyData> data_;
};

struct Validation {
  // Header algorithms accepted by `decode`; the key's own must be among them.
  std::vector<Algorithm> algorithms;
  // Seconds of clock skew allowed to the "exp" and "nbf" checks.
  std::uint64_t leeway = 60;
  // Claims that must be present and not null; "exp", "nbf" and "iat" must
  // moreover be integers from 0 to 2^63-1.
  std::vector<std::string> required_claims{"exp"};
  // A claim that is absent passes these two unless it is required.
  bool validate_exp = true;   // expired when exp < now - leeway
  bool validate_nbf = false;  // not yet valid when nbf > now + leeway
  // When on, a token's "aud" must share a value with `audience`; with an empty
  // `audience` a token carrying "aud" is refused.
  bool validate_aud = true;
  std::vector<std::string> audience;
  // When not empty, "iss" must be one of these.
  std::vector<std::string> issuer;
  // Only unverified reads run with this off; `decode` refuses such settings.
  bool validate_signature = true;
};

// The header and the claims of a token whose signature verified.
struct Token {
  Header header;
  std::string claims;  // the payload's JSON object text, as sent
};

// The header and the claims of a token nobody vouches for.
struct UnverifiedToken {
  Header header;
  std::string claims;
};

enum class DecodeFailure : std::uint8_t {
  Malformed,          // structure, base64url, JSON, header members
  Misuse,             // a key or settings that cannot serve this call
  AlgorithmMismatch,  // header algorithm not accepted or not the key's
  InvalidSignature,
  MissingClaim,
  InvalidClaim,       // a registered claim of the wrong type
  Expired,
  NotYetValid,
  InvalidAudience,
  InvalidIssuer,
};

struct DecodeError {
  DecodeFailure failure;
  std::string message;
};

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

// Signs `claims_json` (a JSON object, written as given) under `header`, whose
// algorithm must be the key's. Fails on claims that are not a JSON object.
base::Result<std::string> encode(const Header& header, std::string_view claims_json, const EncodingKey& key);

// Verifies the signature with `key`, then checks the claims by `validation`
// against the current time.
DecodeResult<Token> decode(std::string_view token, const DecodingKey& key, const Validation& validation);

// Reads a token without checking its signature or comparing its algorithm
// with anything; the claim checks of `validation` still apply. Only for
// finding out which key should verify the token: the result proves nothing.
// `key` must be DecodingKey::claims_reader().
DecodeResult<UnverifiedToken> read_unverified(std::string_view token, const DecodingKey& key,
                                              const Validation& validation);

}  // namespace base::jwt
