// Feeds arbitrary bytes to the token reader, the key readers and base64url.
// Accepted base64url text must be the one canonical spelling of its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/jwt/base64url.h"
#include "base/jwt/jwt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace jwt = base::jwt;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto bytes = jwt::base64url_decode(input); bytes && jwt::base64url_encode(*bytes) != input) std::abort();

  static const jwt::DecodingKey hmac = *jwt::DecodingKey::from_secret(jwt::Algorithm::HS256, "secret");
  jwt::Validation v{.algorithms = {jwt::Algorithm::HS256}, .validate_nbf = true};
  (void)jwt::decode(input, hmac, v);
  v.validate_signature = false;
  (void)jwt::read_unverified(input, jwt::DecodingKey::claims_reader(), v);

  // A text that does not open an object is refused before the algorithm
  // matters: reading it for the other three would only repeat the refusal.
  const std::size_t lead = input.find_first_not_of(" \t\n\r");
  const bool object = lead != std::string_view::npos && input[lead] == '{';
  for (jwt::Algorithm alg : {jwt::Algorithm::HS256, jwt::Algorithm::RS256, jwt::Algorithm::ES512, jwt::Algorithm::EdDSA}) {
    (void)jwt::DecodingKey::from_jwk(alg, input);
    (void)jwt::EncodingKey::from_jwk(alg, input);
    if (!object) break;
  }
  (void)jwt::DecodingKey::from_pem(jwt::Algorithm::RS256, input);
  (void)jwt::EncodingKey::from_pem(jwt::Algorithm::ES256, input);
  return 0;
}
