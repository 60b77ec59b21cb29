// Line-oriented bridge for the differential test: one JSON request per line
// on stdin, one JSON answer per line on stdout.
//   {"op":"encode","alg":..,"form":"pem|jwk|secret","key":..,"claims":..,"kid":..}
//     -> {"token":..} | {"error":..}
//   {"op":"decode","alg":..,"form":..,"key":..,"token":..,"validation":{..}}
//     -> {"header":{..},"claims":..} | {"error":..,"failure":..}
//   "op":"read_unverified" as decode, without key.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/jwt/jwt.h"

using nlohmann::json;
namespace jwt = base::jwt;

namespace {

// With no default label, a compiler's switch warning can point out an enumerator added later. The
// "?" is reached only by a value outside the listed ones.
const char* failure_name(jwt::DecodeFailure f) {
  switch (f) {
    case jwt::DecodeFailure::Malformed: return "Malformed";
    case jwt::DecodeFailure::Misuse: return "Misuse";
    case jwt::DecodeFailure::AlgorithmMismatch: return "AlgorithmMismatch";
    case jwt::DecodeFailure::InvalidSignature: return "InvalidSignature";
    case jwt::DecodeFailure::MissingClaim: return "MissingClaim";
    case jwt::DecodeFailure::InvalidClaim: return "InvalidClaim";
    case jwt::DecodeFailure::Expired: return "Expired";
    case jwt::DecodeFailure::NotYetValid: return "NotYetValid";
    case jwt::DecodeFailure::InvalidAudience: return "InvalidAudience";
    case jwt::DecodeFailure::InvalidIssuer: return "InvalidIssuer";
  }
  return "?";
}

// Works for both key classes because each offers the same three factories. Any form other than
// "pem" or "jwk" is read as a secret. A missing or non-string field throws, and main answers that
// as a bad request.
template <class Key>
base::Result<Key> make_key(jwt::Algorithm alg, const json& req) {
  std::string form = req.at("form"), text = req.at("key");
  if (form == "pem") return Key::from_pem(alg, text);
  if (form == "jwk") return Key::from_jwk(alg, text);
  return Key::from_secret(alg, text);
}

// Without "algorithms" only the request's own algorithm is accepted. With it the list replaces
// that one, and names algorithm_from_name does not know are skipped, so a list of only such names
// leaves none.
jwt::Validation validation(jwt::Algorithm alg, const json& v) {
  jwt::Validation out;
  out.algorithms = {alg};
  if (v.contains("algorithms")) {
    out.algorithms.clear();
    for (const auto& a : v["algorithms"])
      if (auto x = jwt::algorithm_from_name(a.get<std::string>())) out.algorithms.push_back(*x);
  }
  // Each setting passes its current value as the fallback, so a key absent from the request keeps
  // the library's default.
  out.leeway = v.value("leeway", out.leeway);
  out.required_claims = v.value("required", out.required_claims);
  out.validate_exp = v.value("exp", out.validate_exp);
  out.validate_nbf = v.value("nbf", out.validate_nbf);
  out.validate_aud = v.value("aud", out.validate_aud);
  out.audience = v.value("audience", out.audience);
  out.issuer = v.value("issuer", out.issuer);
  return out;
}

// Shared by the checked and the unverified read. "typ" and "kid" are written only when the header
// has them, so an absent one stays distinct from an empty one.
template <class T>
json answer(const jwt::DecodeResult<T>& r) {
  if (!r) return {{"error", r.error().message}, {"failure", failure_name(r.error().failure)}};
  json h{{"alg", jwt::algorithm_name(r->header.alg)}};
  if (r->header.typ) h["typ"] = *r->header.typ;
  if (r->header.kid) h["kid"] = *r->header.kid;
  return {{"header", h}, {"claims", r->claims}};
}

// The algorithm is resolved before the operation is looked at, so every request needs a known
// "alg", read_unverified included. An operation that is neither encode nor read_unverified is
// handled as decode.
json handle(const json& req) {
  std::string op = req.at("op");
  auto alg = jwt::algorithm_from_name(req.at("alg").get<std::string>());
  if (!alg) return {{"error", "unknown algorithm"}};
  if (op == "encode") {
    auto key = make_key<jwt::EncodingKey>(*alg, req);
    if (!key) return {{"error", key.error()}};
    jwt::Header h{.alg = *alg};
    if (req.contains("kid")) h.kid = req["kid"].get<std::string>();
    // Claims travel as a JSON string holding text, not as a nested object, so they are not parsed
    // and written again here.
    auto token = jwt::encode(h, req.at("claims").get<std::string>(), *key);
    if (!token) return {{"error", token.error()}};
    return {{"token", *token}};
  }
  // The fallback has to be an object, since value() throws on a null json.
  json v = req.value("validation", json::object());
  if (op == "read_unverified")
    return answer(jwt::read_unverified(req.at("token").get<std::string>(), jwt::DecodingKey::claims_reader(),
                                       validation(*alg, v)));
  auto key = make_key<jwt::DecodingKey>(*alg, req);
  // "Key" is not among the names of failure_name, so the reader can tell a key that could not be
  // built from a token that was turned down.
  if (!key) return {{"error", key.error()}, {"failure", "Key"}};
  return answer(jwt::decode(req.at("token").get<std::string>(), *key, validation(*alg, v)));
}

}  // namespace

// Exceptions are caught per request, so a bad or empty line still gets its answer and the loop
// goes on. The flush after each answer matters to a peer that waits for it before sending more.
int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    json out;
    try {
      out = handle(json::parse(line));
    } catch (const std::exception& e) {
      out = {{"error", std::string("bad request: ") + e.what()}};
    }
    std::cout << out.dump() << std::endl;
  }
}
